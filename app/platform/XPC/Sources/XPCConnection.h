#pragma once
// Stand-in for an XPC connection: one end of a Unix-domain stream socket that
// carries calls and replies both ways.
//
// Wire: each message is one frame, a 4-byte big-endian length followed by
// that many bytes of JSON, at most `maximumFrameSize`. A call is
// {"id":<n>,"call":"<selector>","arguments":[...]}, its answer
// {"id":<n>,"reply":[...]}. Each side numbers its own calls.
//
// Each end exports one object (`setExportedInterface`/`setExportedObject`)
// whose methods the peer calls, and talks to the peer's object through
// proxies made from the remote interface (`remoteObjectProxy`). Calls wait in
// a table of pending replies until their reply arrives.
//
// Lifecycle: suspended -> resumed -> invalidated, each at most once. `resume`
// starts the connection's reader: one thread that is the connection's queue.
// Calls of the peer run the exported object's methods on it, and replies run
// their reply handlers on it. The reader keeps the connection alive while it
// is open, as the platform does. The connection is invalidated, once, when
// the peer closes it, when a frame is over the size cap (the announced size is
// never allocated), is not JSON or is not a call or reply of the interfaces,
// when a write fails or stalls for 10 s, or by `invalidate()`. Then every
// pending call's error handler runs once with an `XPCConnectionError`, the
// invalidation handler runs, and the exported object and handlers are
// released. A reply that arrives after its call's time-out, or for no call,
// is ignored. A Unix socket cannot be re-established, so this stand-in never
// interrupts a connection; the interruption handler is kept for the API's
// sake.
//
// Writes take a lock of their own, so calls and replies may be sent from any
// thread; every member is safe to call from any thread.
#include "Errors.h"
#include "XPCInterface.h"
#include "XPCPeer.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tolvane {

class XPCConnection;

// The sending end behind a proxy: the connection, the error handler given
// with the proxy and the proxy's reply time-out.
class XPCRemoteObject {
public:
    using ErrorHandler = std::function<void(const AnyError& error)>;

    // Sends a call of `method` and waits for its reply in the connection's
    // table. `reply` runs on the connection's queue when the reply comes;
    // when the connection ends first the error handler runs instead (inline,
    // before `send` returns, when it has ended already). After the time-out
    // the call is dropped without a word: neither runs.
    void send(const XPCMethod& method, std::vector<XPCValue> arguments, XPCInterface::Reply reply) const;

private:
    friend class XPCConnection;
    XPCRemoteObject(std::shared_ptr<XPCConnection> connection, ErrorHandler errorHandler,
                    std::optional<std::chrono::nanoseconds> replyTimeout)
        : connection_(std::move(connection)),
          errorHandler_(std::move(errorHandler)),
          replyTimeout_(replyTimeout) {}

    std::shared_ptr<XPCConnection> connection_;
    ErrorHandler errorHandler_;
    std::optional<std::chrono::nanoseconds> replyTimeout_;
};

class XPCConnection : public std::enable_shared_from_this<XPCConnection> {
    struct Token {};

public:
    using Handler = std::function<void()>;

    static constexpr std::size_t maximumFrameSize = std::size_t{1} << 20;

    // A connection to the listener of the service; it connects on `resume`
    // (a listener that is not there invalidates it). Before connecting it
    // checks that the service's folder is private and, once connected, that
    // the listener runs as this user.
    static std::shared_ptr<XPCConnection> create(std::string serviceName);

    // Takes over a connected stream socket (closed when the connection goes);
    // the peer's credentials are read from it. Used by the listener, and by
    // tests that play the peer on the other end of a socket pair.
    static std::shared_ptr<XPCConnection> adopt(int socket, std::string serviceName);

    // Two connected ends over a socket pair, neither resumed: for tests and
    // benchmarks. Each reports this process as its peer.
    static std::pair<std::shared_ptr<XPCConnection>, std::shared_ptr<XPCConnection>> makeConnectedPair(
        std::string serviceName);

    XPCConnection(Token, std::string serviceName, int socket);
    ~XPCConnection();
    XPCConnection(const XPCConnection&) = delete;
    XPCConnection& operator=(const XPCConnection&) = delete;

    const std::string& serviceName() const { return serviceName_; }

    // Configuration; set before `resume`.
    void setExportedInterface(XPCInterface interface);
    void setExportedObject(std::shared_ptr<XPCObject> object);
    void setRemoteObjectInterface(XPCInterface interface);
    void setInvalidationHandler(Handler handler);
    void setInterruptionHandler(Handler handler);

    // Starts the reader. Resuming twice, or after invalidation, does nothing.
    void resume();
    // Ends the connection as described above; later calls do nothing.
    void invalidate();
    bool isInvalidated() const;

    // A proxy of the peer's object made by the remote interface; a plain
    // `XPCObject`, which conforms to no protocol, when none is set. The error
    // handler runs once for each of its calls that the connection's end
    // fails. A call still unanswered after `replyTimeout` is dropped.
    std::shared_ptr<XPCObject> remoteObjectProxy(XPCRemoteObject::ErrorHandler errorHandler,
                                                 std::optional<std::chrono::nanoseconds> replyTimeout = std::nullopt);

    // The peer's user and process, taken when the connection was made; none
    // for a client connection not yet connected.
    std::optional<XPCPeerCredentials> peerCredentials() const;

private:
    struct State;
    friend class XPCRemoteObject;

    void send(const XPCMethod& method, std::vector<XPCValue> arguments, XPCInterface::Reply reply,
              const XPCRemoteObject::ErrorHandler& errorHandler, std::optional<std::chrono::nanoseconds> timeout);
    void dropCall(std::uint64_t id);
    void readLoop(int socket);
    // Handles one frame; false (with the reason) when it breaks the protocol.
    bool handleFrame(std::string_view frame, std::string& reason);
    void sendReply(std::uint64_t id, std::vector<XPCValue> values);
    // Writes one frame; the reason when it failed.
    std::optional<std::string> writeFrame(const std::string& frame);
    void invalidate(std::string reason);

    const std::string serviceName_;
    std::unique_ptr<State> state_;
};

}  // namespace tolvane
