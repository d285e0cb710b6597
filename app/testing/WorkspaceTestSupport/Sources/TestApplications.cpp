#include "TestApplications.h"

#include "TestSupport.h"

#include <signal.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tolvane::testing {

namespace fs = std::filesystem;

namespace {

// Replaces &, < and > with their XML entities and passes every other character through, so "a<b"
// becomes "a&lt;b".
std::string escaped(std::string_view text) {
    std::string result;
    for (char c : text) {
        switch (c) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        default: result += c;
        }
    }
    return result;
}

}  // namespace

std::string infoPlistString(std::string_view key, std::string_view value) {
    return "<key>" + escaped(key) + "</key><string>" + escaped(value) + "</string>";
}

void writeInfoPlist(const fs::path& bundle, std::string_view dictionaryBody) {
    fs::create_directories(bundle / "Contents");
    std::ofstream file(bundle / "Contents" / "Info.plist", std::ios::trunc);
    file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>" << dictionaryBody
         << "</dict>\n</plist>\n";
    // The stream's state records both a failed open and a failed write, so one check after the
    // whole document catches either.
    if (!file) throw std::runtime_error("Could not write the Info.plist of " + bundle.string());
}

fs::path installTestApplication(const fs::path& folder, std::string_view name,
                                std::optional<std::string> bundleIdentifier) {
    fs::path bundle = folder / (std::string(name) + ".app");
    // Also creates `folder` when it is missing; an existing bundle of the same name is reused and
    // its program and Info.plist overwritten.
    fs::create_directories(bundle / "Contents" / "MacOS");
    // A copy, not a link: the running program's path must lie inside the bundle.
    fs::copy_file(KIV_WORKSPACE_TEST_APPLICATION, bundle / "Contents" / "MacOS" / name,
                  fs::copy_options::overwrite_existing);
    std::string body = infoPlistString("CFBundleExecutable", name);
    if (bundleIdentifier) body += infoPlistString("CFBundleIdentifier", *bundleIdentifier);
    writeInfoPlist(bundle, body);
    return bundle;
}

std::optional<TestApplicationLaunch> awaitTestApplicationLaunch(const fs::path& bundle) {
    fs::path marker = bundle / "launched";
    // The program writes "launched.partial" and renames it, so once "launched" exists its line is
    // complete.
    if (!waitUntil([&] { return fs::exists(marker); })) return std::nullopt;
    std::ifstream file(marker);
    TestApplicationLaunch launch;
    file >> launch.processIdentifier >> launch.sessionIdentifier;
    // Reads integers until extraction fails; "4321 4321 0 1 2" gives process and session 4321 and
    // descriptors {0, 1, 2}.
    for (int descriptor; file >> descriptor;) launch.openDescriptors.push_back(descriptor);
    return launch;
}

bool killAndAwaitReaping(pid_t pid) {
    ::kill(pid, SIGKILL);
    // A killed process keeps its /proc entry as a zombie until reaped, so this waits for reaping,
    // not just death.
    return waitUntil([&] { return !fs::exists("/proc/" + std::to_string(pid)); });
}

}  // namespace tolvane::testing
