#pragma once
// The host app's side of a user-defined shortcut, for tests that run one
// across processes. Its local server on 127.0.0.1 takes each POST of the
// extension's envelope, hands it to the app's handlers as an
// `ExecuteExtensionRequestEvent`, and answers in the host app's wrapper. Its
// one handler takes "executeUserDefinedShortcut" and runs the shortcut with
// `execute` over the observer and shell service it was given:
//   - done: {"type":"success","data":{}};
//   - the shortcut failed: status 500, {"type":"error","error":<message>};
//   - a request no handler takes: 404; a body that is no envelope: 400.
// Every execution is recorded with its outcome.
//
// Safe to use from any thread; requests are served each on a thread of its
// own, and the observer and shell service must allow that.
#include "ExtensionEventsInterface.h"
#include "HostAppPeer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::testing {

class ShortcutHostApp {
public:
    struct Execution {
        UserDefinedXcodeShortcutExecutionInput input;
        // The error's text; none when the shortcut ran to a status of 0.
        std::optional<std::string> error;
    };

    ShortcutHostApp(std::shared_ptr<XcodeObserver> xcodeObserver, std::shared_ptr<ShellService> shellService);

    std::uint16_t port() const { return server_.port(); }
    // Stores the port under "localServerPort" in the suite (by name).
    void publishPort(std::string_view suiteName) const { HostAppPeer::publishPort(suiteName, port()); }

    std::vector<LoopbackCaptureServer::Request> requests() const { return server_.requests(); }
    std::vector<Execution> executions() const;
    // Waits (generously) until `count` shortcuts have run to their end.
    bool waitForExecutions(std::size_t count) const;

private:
    LoopbackCaptureServer::Reply respond(const LoopbackCaptureServer::Request& request);
    void record(Execution execution);

    std::shared_ptr<AppEventHandlerRegistry> registry_;
    mutable std::mutex mutex_;
    std::vector<Execution> executions_;
    std::uint64_t requestCount_ = 0;
    LoopbackCaptureServer server_;  // last: it calls `respond` until it is gone
};

}  // namespace tolvane::testing
