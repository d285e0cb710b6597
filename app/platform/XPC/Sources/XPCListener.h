#pragma once
// Stand-in for an XPC listener: accepts connections for a named service on
// the Unix-domain socket `xpcSocketPath(serviceName)`.
//
// `resume` makes the socket and starts one accepting thread, the listener's
// queue. It first takes a lock file beside the socket for the listener's
// life, so two listeners of one service never race. A socket file left
// behind is probed: when a listener answers on it, `resume` throws
// `alreadyListening`; otherwise the stale file is removed.
//
// For each connection the listener reads the peer's credentials and asks its
// delegate, on its queue and before a single byte is read, whether to accept
// it. An accepted connection is the delegate's to configure and resume; a
// refused one is closed at once.
//
// The listener is held by `std::shared_ptr` and made by `create`. Dropping it
// (or `invalidate`) stops accepting, joins its thread and removes its socket;
// connections already accepted live on. Safe to call from any thread, except
// that the delegate must not drop the last reference to its listener.
#include "XPCConnection.h"

#include <filesystem>
#include <memory>
#include <string>

namespace tolvane {

class XPCListener;

class XPCListenerDelegate {
public:
    virtual ~XPCListenerDelegate() = default;
    // True to accept; the delegate then configures and resumes the connection.
    virtual bool shouldAcceptNewConnection(XPCListener& listener,
                                           const std::shared_ptr<XPCConnection>& connection) = 0;
};

class XPCListener {
    struct Token {};

public:
    static std::shared_ptr<XPCListener> create(std::string machServiceName);

    XPCListener(Token, std::string machServiceName);
    ~XPCListener();
    XPCListener(const XPCListener&) = delete;
    XPCListener& operator=(const XPCListener&) = delete;

    const std::string& serviceName() const { return serviceName_; }

    // Kept by the listener. Set before `resume`.
    void setDelegate(std::shared_ptr<XPCListenerDelegate> delegate);

    // Starts listening. Throws `XPCServiceError`: `runtimeFolderUnsafe`,
    // `invalidServiceName`, `alreadyListening` or `socketFailure`. Resuming
    // again does nothing.
    void resume();

    // Stops accepting and removes the socket; later calls do nothing.
    void invalidate();

    // The socket it listens on, once resumed.
    std::filesystem::path socketPath() const;

private:
    struct State;
    const std::string serviceName_;
    std::shared_ptr<State> state_;
};

}  // namespace tolvane
