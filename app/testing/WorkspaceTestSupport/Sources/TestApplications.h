#pragma once
// Test helpers for code that opens applications: installs a tiny real
// application (built with the tests) as a bundle in a folder, reads what it
// reports once started, and ends it.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::testing {

// Writes `<bundle>/Contents/Info.plist` with the given XML dictionary body.
void writeInfoPlist(const std::filesystem::path& bundle, std::string_view dictionaryBody);

// The XML of one string entry of a dictionary, escaped.
std::string infoPlistString(std::string_view key, std::string_view value);

// Installs `<folder>/<name>.app` whose program is the test application,
// naming the identifier when given. Returns the bundle folder.
std::filesystem::path installTestApplication(const std::filesystem::path& folder, std::string_view name,
                                             std::optional<std::string> bundleIdentifier);

// What a started test application reports about itself.
struct TestApplicationLaunch {
    pid_t processIdentifier = 0;
    pid_t sessionIdentifier = 0;
    std::vector<int> openDescriptors;
};

// Waits (bounded) until the test application of the bundle has started and
// reported itself; none when it did not.
std::optional<TestApplicationLaunch> awaitTestApplicationLaunch(const std::filesystem::path& bundle);

// Kills the process and waits (bounded) until it has left the process table,
// that is, until its parent has reaped it. False when it stays a zombie.
bool killAndAwaitReaping(pid_t pid);

}  // namespace tolvane::testing
