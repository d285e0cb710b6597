/*
 * Decides whether a peer's kernel credentials meet a requirement: the same user, a positive pid,
 * and a process bundle whose identifier and team value match. The system inspector finds that
 * bundle from the process's executable.
 */
#include "XPCPeer.h"

namespace tolvane {

namespace {

class SystemPeerInspector final : public XPCPeerInspector {
public:
    // A missing executable, as when the process has exited, yields no bundle.
    std::optional<Bundle> bundleOfProcess(pid_t pid) const override {
        auto executable = executableOfProcess(pid);
        if (!executable) return std::nullopt;
        return Bundle::containingExecutable(*executable);
    }
};

}  // namespace

const XPCPeerInspector& XPCPeerInspector::system() {
    // A function-local static, built once on first use and shared by every caller.
    static const SystemPeerInspector inspector;
    return inspector;
}

bool XPCPeerRequirement::isSatisfiedBy(const XPCPeerCredentials& peer, const XPCPeerInspector& inspector) const {
    // The cheap checks run first: no expected team, or a pid of zero or below, fails before the
    // process is inspected.
    if (peer.userIdentifier != userIdentifier || !teamIdentifier || peer.processIdentifier <= 0) return false;
    auto bundle = inspector.bundleOfProcess(peer.processIdentifier);
    return bundle && bundle->bundleIdentifier() == bundleIdentifier &&
           bundle->string(teamIdentifierKey) == *teamIdentifier;
}

}  // namespace tolvane
