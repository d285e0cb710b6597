/*
 * Carries calls and replies between two processes as frames over a connected Unix-domain stream
 * socket. A connection starts suspended; `resume` either connects as a client, accepting the
 * listener only when it runs as the same user, or uses an adopted socket, and then starts a
 * detached reader thread that holds a strong reference. Each outgoing call gets the next id and
 * waits in `pending` until one of three things happens: its reply arrives, its time-out drops it,
 * or invalidation fails it. Incoming calls are checked against the exported interface before they
 * reach the exported object. Malformed input and failed reads or writes end the connection through
 * `invalidate`, which takes effect once and calls handlers outside the lock.
 */
#include "XPCConnection.h"

#include "Dispatch.h"
#include "XPCErrors.h"
#include "XPCServiceAddress.h"
#include "internal/XPCFrames.h"
#include "internal/XPCSockets.h"

#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace tolvane {

namespace {

// Moves only forward: suspended to resumed or straight to invalidated, and resumed to invalidated;
// invalidated is final.
enum class Phase { suspended, resumed, invalidated };

struct PendingCall {
    // The reply kinds are copied from the method, so a reply can be checked without the interface.
    std::vector<XPCValueKind> replyKinds;
    XPCInterface::Reply reply;
    XPCRemoteObject::ErrorHandler errorHandler;
    TimerHandle timeout;
};

}  // namespace

// `mutex` guards every field except `writeMutex`, which serialises whole frames so that two
// writers never interleave their bytes on the socket.
struct XPCConnection::State {
    std::mutex mutex;
    Phase phase = Phase::suspended;
    std::string invalidationReason;
    // Set once, before the reader starts; closed only by the destructor, so
    // no thread ever uses a number the kernel has handed out again.
    int socket = -1;
    std::optional<XPCPeerCredentials> peer;
    std::optional<XPCInterface> exportedInterface;
    std::shared_ptr<XPCObject> exportedObject;
    std::optional<XPCInterface> remoteInterface;
    Handler invalidationHandler;
    Handler interruptionHandler;
    std::map<std::uint64_t, PendingCall> pending;
    // Incremented before each use, so the first call gets id 1 and no id repeats within a
    // connection.
    std::uint64_t lastCallId = 0;

    std::mutex writeMutex;
};

void XPCRemoteObject::send(const XPCMethod& method, std::vector<XPCValue> arguments, XPCInterface::Reply reply) const {
    connection_->send(method, std::move(arguments), std::move(reply), errorHandler_, replyTimeout_);
}

// A socket of -1 marks a client that connects in `resume`; an adopted socket has its peer's
// credentials read at once.
XPCConnection::XPCConnection(Token, std::string serviceName, int socket)
    : serviceName_(std::move(serviceName)), state_(std::make_unique<State>()) {
    state_->socket = socket;
    if (socket >= 0) {
        state_->peer = xpc::peerCredentialsOf(socket);
        xpc::limitWriteStalls(socket);
    }
}

XPCConnection::~XPCConnection() {
    if (state_->socket >= 0) ::close(state_->socket);
}

std::shared_ptr<XPCConnection> XPCConnection::create(std::string serviceName) {
    return std::make_shared<XPCConnection>(Token{}, std::move(serviceName), -1);
}

std::shared_ptr<XPCConnection> XPCConnection::adopt(int socket, std::string serviceName) {
    return std::make_shared<XPCConnection>(Token{}, std::move(serviceName), socket);
}

// Both ends are adopted and start suspended; a socket pair that cannot be made throws instead of
// returning an invalidated pair.
std::pair<std::shared_ptr<XPCConnection>, std::shared_ptr<XPCConnection>> XPCConnection::makeConnectedPair(
    std::string serviceName) {
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        throw XPCServiceError(XPCServiceError::Code::socketFailure,
                              fmt::format("Could not make a socket pair: {}", std::strerror(errno)));
    }
    return {adopt(sockets[0], serviceName), adopt(sockets[1], serviceName)};
}

void XPCConnection::setExportedInterface(XPCInterface interface) {
    std::lock_guard lock(state_->mutex);
    state_->exportedInterface = std::move(interface);
}

void XPCConnection::setExportedObject(std::shared_ptr<XPCObject> object) {
    std::lock_guard lock(state_->mutex);
    // After invalidation the object and handlers are no longer accepted, so what `invalidate`
    // released is not held again.
    if (state_->phase != Phase::invalidated) state_->exportedObject = std::move(object);
}

void XPCConnection::setRemoteObjectInterface(XPCInterface interface) {
    std::lock_guard lock(state_->mutex);
    state_->remoteInterface = std::move(interface);
}

void XPCConnection::setInvalidationHandler(Handler handler) {
    std::lock_guard lock(state_->mutex);
    if (state_->phase != Phase::invalidated) state_->invalidationHandler = std::move(handler);
}

void XPCConnection::setInterruptionHandler(Handler handler) {
    std::lock_guard lock(state_->mutex);
    if (state_->phase != Phase::invalidated) state_->interruptionHandler = std::move(handler);
}

void XPCConnection::resume() {
    std::unique_lock lock(state_->mutex);
    // Only a suspended connection resumes; repeating `resume` or resuming after `invalidate` does
    // nothing.
    if (state_->phase != Phase::suspended) return;
    if (state_->socket < 0) {
        // A client: connect outside the lock, then look again.
        lock.unlock();
        std::string reason;
        int socket = -1;
        try {
            auto connected = xpc::connectToSocketFile(xpcSocketPath(serviceName_).string());
            if (connected) {
                socket = *connected;
            } else {
                reason = "could not connect: " + connected.error();
            }
        } catch (const XPCServiceError& error) {
            reason = error.localizedDescription();
        }
        auto peer = socket >= 0 ? xpc::peerCredentialsOf(socket) : std::nullopt;
        // Credentials that cannot be read count as another user, and the socket is closed before
        // the connection goes further.
        if (socket >= 0 && (!peer || peer->userIdentifier != ::geteuid())) {
            ::close(socket);
            socket = -1;
            reason = "the listener runs as another user";
        }
        lock.lock();
        // Another caller has already resumed or invalidated the connection while it was unlocked,
        // so the socket just made is closed and this call ends.
        if (state_->phase != Phase::suspended || state_->socket >= 0) {
            if (socket >= 0) ::close(socket);
            return;
        }
        // `invalidate` takes the mutex itself, so the failure is reported after unlocking.
        if (socket < 0) {
            lock.unlock();
            invalidate(std::move(reason));
            return;
        }
        xpc::limitWriteStalls(socket);
        state_->socket = socket;
        state_->peer = peer;
    }
    state_->phase = Phase::resumed;
    // The socket is captured by value so that the reader never reads `state_` without the lock.
    const int socket = state_->socket;
    // The reader keeps the connection alive until it ends.
    std::thread([self = shared_from_this(), socket] { self->readLoop(socket); }).detach();
}

void XPCConnection::invalidate() { invalidate("it was invalidated by this process"); }

bool XPCConnection::isInvalidated() const {
    std::lock_guard lock(state_->mutex);
    return state_->phase == Phase::invalidated;
}

std::shared_ptr<XPCObject> XPCConnection::remoteObjectProxy(XPCRemoteObject::ErrorHandler errorHandler,
                                                            std::optional<std::chrono::nanoseconds> replyTimeout) {
    std::optional<XPCInterface> remote;
    {
        std::lock_guard lock(state_->mutex);
        remote = state_->remoteInterface;
    }
    // Without a remote interface the caller gets a plain object rather than a proxy.
    if (!remote) return std::make_shared<XPCObject>();
    return remote->makeProxy(XPCRemoteObject(shared_from_this(), std::move(errorHandler), replyTimeout));
}

std::optional<XPCPeerCredentials> XPCConnection::peerCredentials() const {
    std::lock_guard lock(state_->mutex);
    return state_->peer;
}

void XPCConnection::send(const XPCMethod& method, std::vector<XPCValue> arguments, XPCInterface::Reply reply,
                         const XPCRemoteObject::ErrorHandler& errorHandler,
                         std::optional<std::chrono::nanoseconds> timeout) {
    std::uint64_t id = 0;
    {
        std::unique_lock lock(state_->mutex);
        // A call on a connection that is not resumed goes straight to its error handler: "it has
        // not been resumed" while suspended, the stored reason once invalidated.
        if (state_->phase != Phase::resumed) {
            std::string reason = state_->phase == Phase::suspended ? "it has not been resumed"
                                                                   : state_->invalidationReason;
            lock.unlock();
            if (errorHandler) errorHandler(AnyError(XPCConnectionError(serviceName_, std::move(reason))));
            return;
        }
        id = ++state_->lastCallId;
        // The entry exists before the frame is written, so a reply cannot arrive for a call that
        // is not yet pending.
        state_->pending.emplace(id, PendingCall{method.reply, std::move(reply), errorHandler, {}});
    }
    if (timeout) {
        auto timer = after(*timeout, [drop = bindWeak(this, &XPCConnection::dropCall), id] { drop(id); });
        std::unique_lock lock(state_->mutex);
        auto found = state_->pending.find(id);
        // A reply or `invalidate` may have removed the call between the two locked sections; the
        // timer is then cancelled instead of stored.
        if (found != state_->pending.end()) {
            found->second.timeout = timer;
        } else {
            lock.unlock();
            timer.cancel();
        }
    }
    // A failed write invalidates the connection, and this call, still pending, gets its error
    // handler through that path.
    if (auto failure = writeFrame(xpc::encodeMessageFrame(xpc::CallMessage{id, method.selector, std::move(arguments)}))) {
        invalidate(std::move(*failure));
    }
}

void XPCConnection::dropCall(std::uint64_t id) {
    // A time-out removes the entry without calling either handler, and any later reply with that
    // id is ignored; an id that is already gone extracts an empty node.
    std::map<std::uint64_t, PendingCall>::node_type dropped;
    std::lock_guard lock(state_->mutex);
    dropped = state_->pending.extract(id);
    // `dropped` (and what its handlers hold) goes after the lock: it is
    // declared before the guard.
}

void XPCConnection::readLoop(int socket) {
    xpc::FrameReader reader(maximumFrameSize);
    std::vector<std::string> frames;
    // Reads up to 64 KiB at a time; the frame reader joins and splits those chunks into whole
    // frames.
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        const ssize_t length = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (length < 0 && errno == EINTR) continue;
        if (length == 0) {
            // End of file yields a reason that says whether a frame was left half read.
            invalidate(reader.hasPartialFrame() ? "the peer closed it in the middle of a frame" : "the peer closed it");
            return;
        }
        if (length < 0) {
            invalidate(fmt::format("reading failed: {}", std::strerror(errno)));
            return;
        }
        frames.clear();
        // `append` refuses a header that announces more than the cap, before anything of that size
        // is allocated.
        if (!reader.append(std::string_view(buffer.data(), static_cast<std::size_t>(length)), frames)) {
            std::string reason =
                fmt::format("the peer announced a frame over the cap of {} bytes", maximumFrameSize);
            xpc::logXPCError(fmt::format("Ending the connection to {}: {}", serviceName_, reason));
            invalidate(std::move(reason));
            return;
        }
        for (const std::string& frame : frames) {
            std::string reason;
            if (!handleFrame(frame, reason)) {
                xpc::logXPCError(fmt::format("Ending the connection to {}: {}", serviceName_, reason));
                invalidate(std::move(reason));
                return;
            }
            // A dispatched method can invalidate the connection, and frames after that point are
            // not handled.
            if (isInvalidated()) return;
        }
    }
}

// Returns false with a reason for anything that should end the connection, and true otherwise,
// including for replies that are ignored.
bool XPCConnection::handleFrame(std::string_view frame, std::string& reason) {
    auto message = xpc::decodeMessage(frame);
    if (!message) {
        reason = message.error();
        return false;
    }

    if (auto* reply = std::get_if<xpc::ReplyMessage>(&*message)) {
        PendingCall call;
        {
            std::lock_guard lock(state_->mutex);
            auto found = state_->pending.find(reply->id);
            if (found == state_->pending.end()) return true;  // after its time-out, or for no call: ignored
            // The mismatched call stays in `pending`, so the invalidation that follows fails it
            // through its error handler.
            if (!valuesMatch(found->second.replyKinds, reply->values)) {
                reason = "a reply does not match its method";
                return false;
            }
            // The call is moved out under the lock, and its reply handler runs after the lock is
            // released, so the handler can send again without deadlocking.
            call = std::move(found->second);
            state_->pending.erase(found);
        }
        call.timeout.cancel();
        if (call.reply) call.reply(std::move(reply->values));
        return true;
    }

    auto& call = std::get<xpc::CallMessage>(*message);
    std::optional<XPCInterface> interface;
    std::shared_ptr<XPCObject> object;
    {
        std::lock_guard lock(state_->mutex);
        interface = state_->exportedInterface;
        object = state_->exportedObject;
    }
    if (!interface || !object) {
        reason = fmt::format("the peer called {}, but nothing is exported", call.selector);
        return false;
    }
    // Each check below turns an unexpected call into the end of the connection instead of ignoring
    // it.
    const XPCMethod* method = interface->method(call.selector);
    if (!method) {
        reason = fmt::format("the peer called {}, which {} does not declare", call.selector, interface->name());
        return false;
    }
    if (!valuesMatch(method->arguments, call.arguments)) {
        reason = fmt::format("the arguments of {} do not match its declaration", call.selector);
        return false;
    }
    // The reply goes out once, from whichever thread calls it first.
    auto replied = std::make_shared<std::atomic<bool>>(false);
    XPCInterface::Reply reply = [send = bindWeak(this, &XPCConnection::sendReply), id = call.id,
                                 replied](std::vector<XPCValue> values) {
        // Only the first call of the reply sends; later calls, from any thread, return here.
        if (replied->exchange(true)) return;
        send(id, std::move(values));
    };
    try {
        // A method that throws also ends the connection, with the error's description as the
        // reason.
        if (!interface->dispatch(*object, *method, std::move(call.arguments), std::move(reply))) {
            reason = fmt::format("the exported object does not implement {}", interface->name());
            return false;
        }
    } catch (...) {
        reason = fmt::format("{} failed: {}", call.selector, AnyError::current().localizedDescription());
        return false;
    }
    return true;
}

void XPCConnection::sendReply(std::uint64_t id, std::vector<XPCValue> values) {
    {
        std::lock_guard lock(state_->mutex);
        // A reply made after the connection was invalidated, for example by a method that finishes
        // late, is dropped.
        if (state_->phase != Phase::resumed) return;
    }
    if (auto failure = writeFrame(xpc::encodeMessageFrame(xpc::ReplyMessage{id, std::move(values)}))) {
        invalidate(std::move(*failure));
    }
}

std::optional<std::string> XPCConnection::writeFrame(const std::string& frame) {
    // The first four bytes of a frame are not counted against the cap: the message size reported
    // is the frame size minus four, so a frame of cap + 5 bytes is refused.
    if (frame.size() > maximumFrameSize + 4) {
        return fmt::format("a message of {} bytes is over the cap of {} bytes", frame.size() - 4, maximumFrameSize);
    }
    std::lock_guard writeLock(state_->writeMutex);
    const int socket = state_->socket;  // fixed once the connection is resumed
    std::size_t written = 0;
    while (written < frame.size()) {
        // Partial sends loop until every byte is out; MSG_NOSIGNAL turns a closed peer into an
        // error return instead of a signal.
        const ssize_t length = ::send(socket, frame.data() + written, frame.size() - written, MSG_NOSIGNAL);
        if (length < 0) {
            if (errno == EINTR) continue;
            // A send that cannot proceed is reported as the peer having stopped reading, which
            // ends the connection.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return "the peer stopped reading";
            return fmt::format("writing failed: {}", std::strerror(errno));
        }
        written += static_cast<std::size_t>(length);
    }
    return std::nullopt;
}

void XPCConnection::invalidate(std::string reason) {
    std::map<std::uint64_t, PendingCall> pending;
    Handler invalidationHandler;
    Handler interruptionHandler;
    std::shared_ptr<XPCObject> exportedObject;
    int socket = -1;
    {
        std::lock_guard lock(state_->mutex);
        // Only the first caller gets past this check; later calls, including the reader's after a
        // local `invalidate`, return at once.
        if (state_->phase == Phase::invalidated) return;
        state_->phase = Phase::invalidated;
        state_->invalidationReason = reason;
        pending.swap(state_->pending);
        invalidationHandler = std::move(state_->invalidationHandler);
        // The interruption handler is released here without being called.
        interruptionHandler = std::move(state_->interruptionHandler);
        exportedObject = std::move(state_->exportedObject);
        socket = state_->socket;
    }
    // Wakes the reader and fails writes; the number stays ours until the
    // destructor closes it.
    if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
    // Every pending call's error handler receives the same error, and the invalidation handler
    // runs last; everything runs after the mutex is released.
    const AnyError error(XPCConnectionError(serviceName_, std::move(reason)));
    for (auto& [id, call] : pending) {
        call.timeout.cancel();
        if (call.errorHandler) call.errorHandler(error);
    }
    if (invalidationHandler) invalidationHandler();
}

}  // namespace tolvane
