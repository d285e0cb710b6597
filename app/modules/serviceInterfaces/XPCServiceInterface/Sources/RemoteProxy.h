#pragma once
// `withRemoteProxy`: one request to a peer's object over a connection, with a
// time-out.
//
// It hands the body a proxy of the requested protocol and a raced
// continuation, and blocks until the first of these settles it: the body's
// reply (resuming the continuation), the connection's error handler (the
// connection ended while the request was pending: logged once as
// "[XPC] Error getting remote proxy" with the error, then thrown), or the
// time-out (`TimeoutError`; the request is dropped and a late reply changes
// nothing). A connection whose remote interface is not the requested
// protocol throws `XPCError::invalidProxy()` without calling the body.
//
// Blocks its caller: call it from a task, never on the main thread. The
// reply and the error handler run on the connection's queue and the time-out
// on the timer thread; the continuation settles once, whoever comes first.
#include "ConcurrencyFoundation.h"
#include "LoggingServiceInterface.h"
#include "XPC.h"
#include "XPCError.h"

#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <utility>

namespace tolvane {

template <typename Interface, typename T, typename Body>
    requires std::derived_from<Interface, XPCObject> &&
             std::invocable<Body&, std::shared_ptr<Interface>, RacedContinuation<T>>
T withRemoteProxy(XPCConnection& connection, std::chrono::nanoseconds timeout, Body&& body) {
    return withRacedThrowingContinuation<T>([&](RacedContinuation<T> continuation) {
        continuation.timeout(timeout);
        auto proxy = connection.remoteObjectProxy(
            [continuation](const AnyError& error) {
                defaultLogger()->error("[XPC] Error getting remote proxy", error);
                continuation.resumeThrowing(error);
            },
            timeout);
        auto typed = std::dynamic_pointer_cast<Interface>(std::move(proxy));
        if (!typed) {
            continuation.resumeThrowing(AnyError(XPCError::invalidProxy()));
            return;
        }
        std::invoke(body, std::move(typed), continuation);
    });
}

// The same on a connection that may be missing: without one it throws
// `XPCError::notConnected()` at once and logs nothing.
template <typename Interface, typename T, typename Body>
    requires std::derived_from<Interface, XPCObject> &&
             std::invocable<Body&, std::shared_ptr<Interface>, RacedContinuation<T>>
T withRemoteProxy(const std::shared_ptr<XPCConnection>& connection, std::chrono::nanoseconds timeout, Body&& body) {
    if (!connection) throw XPCError::notConnected();
    return withRemoteProxy<Interface, T>(*connection, timeout, std::forward<Body>(body));
}

}  // namespace tolvane
