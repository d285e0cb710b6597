#pragma once
// Who is on the other end of a connection, and whether that is who we expect:
// the stand-in for the platform's code-signing check of a peer.
//
// The kernel gives the peer's user and process (`SO_PEERCRED`, taken when the
// connection is made). A requirement holds when the user is the expected one
// and the program behind `/proc/<pid>/exe` sits in a bundle whose Info.plist
// names the expected bundle identifier and team identifier. The team travels
// under `teamIdentifierKey`, written into each bundle's Info.plist by the
// build. This keeps other users out and any program not installed as the
// expected application; it cannot tell a same-user process that copies such
// a bundle, which a user's own processes can do anyway.
//
// Requirements and the system inspector are safe to use from any thread.
#include "Bundles.h"

#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

struct XPCPeerCredentials {
    pid_t processIdentifier = 0;
    uid_t userIdentifier = 0;
    gid_t groupIdentifier = 0;

    friend bool operator==(const XPCPeerCredentials&, const XPCPeerCredentials&) = default;
};

// Finds the bundle a process runs from. Tests give their own.
class XPCPeerInspector {
public:
    virtual ~XPCPeerInspector() = default;
    // The bundle around the process's program, or none when the process is
    // gone, unreadable or not in a bundle.
    virtual std::optional<Bundle> bundleOfProcess(pid_t pid) const = 0;

    // Reads `/proc/<pid>/exe`.
    static const XPCPeerInspector& system();
};

struct XPCPeerRequirement {
    // The Info.plist key of the team identifier.
    static constexpr std::string_view teamIdentifierKey = "TEAM_IDENTIFIER";

    std::string bundleIdentifier;
    // None matches no peer: a program that does not know its own team
    // accepts nobody.
    std::optional<std::string> teamIdentifier;
    uid_t userIdentifier = ::geteuid();

    // Exact comparisons throughout.
    bool isSatisfiedBy(const XPCPeerCredentials& peer, const XPCPeerInspector& inspector) const;
};

}  // namespace tolvane
