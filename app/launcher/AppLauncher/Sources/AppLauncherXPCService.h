#pragma once
// The launcher's XPC service and the listener's delegate.
//
// `AppLauncherXPCService` is the one object every accepted connection
// exports. It answers the host app's version check (and, when the versions
// match, pings the host app back once over the newest connection, in a task
// of its own), its pings, and its request to end the launcher. Requests run
// on their connection's queue; the service's only state is the newest
// connection, kept weakly under a lock.
//
// `ServiceDelegate` admits only the host app: a process of this user whose
// bundle carries the host app's identifier and the launcher's own team
// identifier. It configures and resumes each admitted connection.
#include "Logger.h"
#include "XPCServiceInterface.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace tolvane {

// An exit keeps only the low 8 bits of a status, so 256 would end the
// process with 0: a status outside 0 to 255 ends it with 1.
int terminationExitStatus(std::int32_t statusCode);

class AppLauncherXPCService final : public AppLauncherXPCServer,
                                    public std::enable_shared_from_this<AppLauncherXPCService> {
    struct Token {};

public:
    // Ends the process at once with the status; the default is `_exit`.
    using Terminate = std::function<void(int exitStatus)>;

    static constexpr std::chrono::nanoseconds pingTimeout = std::chrono::seconds(1);

    static std::shared_ptr<AppLauncherXPCService> create(Terminate terminate = {});
    AppLauncherXPCService(Token, Terminate terminate);

    void checkVersion(std::string version, std::function<void(bool)> reply) override;
    // Replies true, then ends the process from this thread: no line, no
    // clean-up; the reply is in the socket before the process ends.
    void terminateWithStatusCode(std::int32_t statusCode, std::function<void(bool)> reply) override;
    void pingWithId(std::string identifier, std::function<void(std::string)> reply) override;

    // The newest accepted connection; empty once it has been released.
    std::shared_ptr<XPCConnection> clientConnection() const;
    void setClientConnection(const std::shared_ptr<XPCConnection>& connection);

private:
    void pingHost();

    Atomic<std::weak_ptr<XPCConnection>> clientConnection_;
    std::shared_ptr<Logger> logger_;
    Terminate terminate_;
};

// The peer the launcher serves: the host app named in the launcher's bundle,
// of the team named there, run by this user.
XPCPeerRequirement hostAppPeerRequirement(const Bundle& launcherBundle);

class ServiceDelegate final : public XPCListenerDelegate {
public:
    explicit ServiceDelegate(std::shared_ptr<AppLauncherXPCService> xpcService,
                             XPCPeerRequirement hostApp = hostAppPeerRequirement(Bundle::main()),
                             const XPCPeerInspector& inspector = XPCPeerInspector::system());

    bool shouldAcceptNewConnection(XPCListener& listener, const std::shared_ptr<XPCConnection>& connection) override;

private:
    std::shared_ptr<AppLauncherXPCService> xpcService_;
    XPCPeerRequirement hostApp_;
    const XPCPeerInspector& inspector_;
};

}  // namespace tolvane
