/*
 * Implements the launcher's XPC service object and the listener delegate that admits connections
 * to it. The delegate checks each new connection's peer credentials against the host-app
 * requirement. It then exports the single service object, records the connection on the service
 * and resumes it. After a matching version check the service spawns pingHost, which reads the
 * recorded connection and calls the host app's ping through a remote proxy bounded by pingTimeout.
 * The connection is held weakly, so once it is released no ping is sent over it.
 */
#include "AppLauncherXPCService.h"

#include "AppFoundation.h"
#include "Dispatch.h"
#include "LoggingServiceInterface.h"
#include "UUID.h"

#include <malloc.h>
#include <unistd.h>

#include <fmt/format.h>

namespace tolvane {

// Example: 3 gives 3, 255 gives 255, 300 gives 1, -1 gives 1.
int terminationExitStatus(std::int32_t statusCode) { return statusCode >= 0 && statusCode <= 255 ? statusCode : 1; }

std::shared_ptr<AppLauncherXPCService> AppLauncherXPCService::create(Terminate terminate) {
    // An empty Terminate falls back to _exit, which skips atexit handlers and static destructors.
    if (!terminate) terminate = [](int status) { ::_exit(status); };
    return std::make_shared<AppLauncherXPCService>(Token{}, std::move(terminate));
}

AppLauncherXPCService::AppLauncherXPCService(Token, Terminate terminate)
    : logger_(defaultLogger()->subLogger("xpc")), terminate_(std::move(terminate)) {}

std::shared_ptr<XPCConnection> AppLauncherXPCService::clientConnection() const {
    // lock() yields null once no owner keeps the connection, so callers must check the result.
    return clientConnection_.value().lock();
}

void AppLauncherXPCService::setClientConnection(const std::shared_ptr<XPCConnection>& connection) {
    // Each accepted connection replaces the previous one, and only the newest is pinged; the weak
    // pointer does not keep a connection alive.
    clientConnection_.set(std::weak_ptr<XPCConnection>(connection));
}

void AppLauncherXPCService::checkVersion(std::string version, std::function<void(bool)> reply) {
    const std::string launcherVersion = appLauncherVersion(Bundle::main());
    logger_->log(fmt::format("Received version check: host={}, service={}", version, launcherVersion));
    // An exact string comparison: "1.0" against "1.0.0" replies false, and no ping follows.
    if (version != launcherVersion) {
        logger_->log("Version mismatch");
        reply(false);
        return;
    }
    logger_->log("Version match");
    reply(true);
    // Its own task: the reply never waits for the ping.
    spawn(bindWeak(this, &AppLauncherXPCService::pingHost));
}

void AppLauncherXPCService::pingHost() {
    // A fresh identifier per ping lets the answer be matched to this request.
    const std::string identifier = UUID().uuidString();
    logger_->log("Sending ping " + identifier);
    auto connection = clientConnection();
    // With no connection yet, or one already released, the ping ends after only the send line is
    // logged.
    if (!connection) return;
    try {
        withRemoteProxy<HostAppXPCServer, std::monostate>(
            *connection, pingTimeout,
            [&](std::shared_ptr<HostAppXPCServer> host, RacedContinuation<std::monostate> continuation) {
                // The answer logger captures identifier by value and the service through bindWeak,
                // because the host's reply may arrive after this call has returned.
                auto logAnswer = bindWeak(this, [identifier](AppLauncherXPCService& self, const std::string& answer) {
                    if (answer == identifier) {
                        self.logger_->log("Received ping response " + answer);
                    } else {
                        self.logger_->error(
                            fmt::format("Received different ping response. Expected {}, got {}", identifier, answer));
                    }
                });
                // Logs the answer before resuming, so the answer line is written before the proxy
                // call completes.
                host->pingWithId(identifier, [logAnswer, continuation](std::string answer) {
                    logAnswer(answer);
                    continuation.resume();
                });
            });
    } catch (...) {
        // A time-out or an unusable proxy ends the attempt quietly; a
        // connection error was logged by withRemoteProxy.
    }
}

void AppLauncherXPCService::pingWithId(std::string identifier, std::function<void(std::string)> reply) {
    logger_->log("Received ping request " + identifier);
    // Echoes the identifier unchanged, the same equality check pingHost applies to its peer's
    // answer.
    reply(identifier);
    logger_->log("Responded to ping request " + identifier);
}

void AppLauncherXPCService::terminateWithStatusCode(std::int32_t statusCode, std::function<void(bool)> reply) {
    // Example: a status of 512 replies true and exits with 1, not 0.
    reply(true);
    terminate_(terminationExitStatus(statusCode));
}

XPCPeerRequirement hostAppPeerRequirement(const Bundle& launcherBundle) {
    // The effective user ID is part of the requirement, so a peer run by another user is refused
    // even when its bundle and team match.
    return XPCPeerRequirement{hostAppBundleId(launcherBundle),
                              launcherBundle.string(XPCPeerRequirement::teamIdentifierKey), ::geteuid()};
}

ServiceDelegate::ServiceDelegate(std::shared_ptr<AppLauncherXPCService> xpcService, XPCPeerRequirement hostApp,
                                 const XPCPeerInspector& inspector)
    : xpcService_(std::move(xpcService)), hostApp_(std::move(hostApp)), inspector_(inspector) {}

bool ServiceDelegate::shouldAcceptNewConnection(XPCListener&, const std::shared_ptr<XPCConnection>& connection) {
    defaultLogger()->log("Received new XPC connection request");
    // A connection without credentials is rejected before anything is exported on it.
    auto peer = connection->peerCredentials();
    if (!peer || !hostApp_.isSatisfiedBy(*peer, inspector_)) return false;

    // Interfaces and handlers are all set before resume, so the first message already finds the
    // exported object.
    connection->setExportedInterface(AppLauncherXPCServer::xpcInterface());
    connection->setExportedObject(xpcService_);
    connection->setRemoteObjectInterface(HostAppXPCServer::xpcInterface());
    connection->setInvalidationHandler([] {
        defaultLogger()->log("XPC connection invalidated");
        // A long-lived agent hands back the memory a connection's thread
        // freed; glibc keeps it in that thread's arena otherwise.
        ::malloc_trim(0);
    });
    connection->setInterruptionHandler([] { defaultLogger()->log("XPC connection interrupted"); });
    // Recorded before resume, so a version check arriving at once pings back over this connection.
    xpcService_->setClientConnection(connection);
    connection->resume();
    defaultLogger()->log("Accepted and resumed XPC connection");
    return true;
}

}  // namespace tolvane
