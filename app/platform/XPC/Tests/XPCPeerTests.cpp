// The peer check with given credentials and bundles.
#include "XPC.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

namespace tolvane {
namespace {

// Replaces the system inspector with a fixed map from pid to bundle; a pid that is not in the map
// has no bundle.
class GivenBundles final : public XPCPeerInspector {
public:
    std::map<pid_t, Bundle> bundles;

    std::optional<Bundle> bundleOfProcess(pid_t pid) const override {
        auto found = bundles.find(pid);
        if (found == bundles.end()) return std::nullopt;
        return found->second;
    }
};

// The Info dictionary holds only the keys given, so a missing identifier or team is absent, not
// empty.
Bundle bundleWith(std::optional<std::string> identifier, std::optional<std::string> team) {
    InfoDictionary info;
    if (identifier) info.emplace("CFBundleIdentifier", PropertyListValue(*identifier));
    if (team) info.emplace(std::string(XPCPeerRequirement::teamIdentifierKey), PropertyListValue(*team));
    return Bundle::withInfoDictionary(std::move(info));
}

// Each bundle differs from pid 10's in one respect, and only the exact match is accepted:
// identifier and team compared case by case, the peer's uid equal to the required user, and a
// bundle found for the pid.
TEST(XPCPeerRequirement, AcceptsOnlyTheExpectedApplicationOfTheTeamAndUser) {
    const uid_t user = 1000;
    const XPCPeerRequirement requirement{"dev.quorin.tolvane", "ZK4Q8RWM3T", user};

    GivenBundles inspector;
    inspector.bundles.emplace(10, bundleWith("dev.quorin.tolvane", "ZK4Q8RWM3T"));
    inspector.bundles.emplace(11, bundleWith("dev.quorin.other", "ZK4Q8RWM3T"));
    inspector.bundles.emplace(12, bundleWith("dev.quorin.tolvane", "OTHERTEAM1"));
    inspector.bundles.emplace(13, bundleWith("dev.quorin.tolvane", std::nullopt));
    inspector.bundles.emplace(14, bundleWith(std::nullopt, "ZK4Q8RWM3T"));
    inspector.bundles.emplace(15, bundleWith("DEV.QUORIN.TOLVANE", "ZK4Q8RWM3T"));
    inspector.bundles.emplace(16, bundleWith("dev.quorin.tolvane", "zk4q8rwm3t"));

    struct Case {
        const char* name;
        XPCPeerCredentials peer;
        bool accepted;
    } cases[] = {
        {"the host app of the team", {10, user, 1000}, true},
        {"another identifier", {11, user, 1000}, false},
        {"another team", {12, user, 1000}, false},
        {"no team", {13, user, 1000}, false},
        {"no identifier", {14, user, 1000}, false},
        {"the identifier in another case", {15, user, 1000}, false},
        {"the team in another case", {16, user, 1000}, false},
        {"another user", {10, user + 1, 1000}, false},
        {"a process outside a bundle", {99, user, 1000}, false},
        {"no process", {0, user, 1000}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(requirement.isSatisfiedBy(c.peer, inspector), c.accepted) << c.name;
    }

    // A program that does not know its own team accepts nobody.
    const XPCPeerRequirement withoutTeam{"dev.quorin.tolvane", std::nullopt, user};
    EXPECT_FALSE(withoutTeam.isSatisfiedBy({10, user, 1000}, inspector));
}

// The test program runs outside any bundle, and a pid this large is expected to have no process,
// so the system inspector finds no bundle for either.
TEST(XPCPeerRequirement, TheSystemInspectorFindsNoBundleAroundATestProgram) {
    EXPECT_FALSE(XPCPeerInspector::system().bundleOfProcess(::getpid()).has_value());
    EXPECT_FALSE(XPCPeerInspector::system().bundleOfProcess(0x7ffffff0).has_value());
}

}  // namespace
}  // namespace tolvane
