/*
 * Implements the workspace from /proc, the application folders and detached process starts.
 * Listing scans the numeric /proc entries owned by the effective user and resolves each through
 * `runningApplicationOfProcess`. A location lookup walks the folders in order, trying each
 * folder's subfolders that have an extension, sorted by path. Opening resolves the bundle's
 * executable and logs any failure instead of throwing.
 */
#include "SystemWorkspace.h"

#include "Bundles.h"
#include "Process.h"
#include "SystemLog.h"
#include "internal/ProcessApplication.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <system_error>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> bundleIdentifierAt(const fs::path& folder) {
    auto bundle = Bundle::atPath(folder);
    return bundle ? bundle->bundleIdentifier() : std::nullopt;
}

// ---- /proc ------------------------------------------------------------------

std::optional<pid_t> processIdentifier(std::string_view name) {
    pid_t pid = 0;
    // `from_chars` must consume the whole name and give a positive value, so entries such as
    // "self" or "12a" are skipped.
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
    return pid;
}

// ---- opening -----------------------------------------------------------------

LogChannel workspaceChannel() {
    // Uses a fixed subsystem name when the main bundle names no identifier.
    return LogChannel(Bundle::main().bundleIdentifier().value_or("dev.quorin.tolvane"), "Workspace");
}

}  // namespace

std::vector<fs::path> SystemWorkspace::defaultApplicationFolders() {
    std::vector<fs::path> folders;
    // An unset or empty HOME just drops the user folder; "/opt" is always searched.
    if (const char* home = std::getenv("HOME"); home && *home) folders.push_back(fs::path(home) / "Applications");
    folders.push_back("/opt");
    return folders;
}

SystemWorkspace::SystemWorkspace(std::vector<fs::path> applicationFolders)
    : applicationFolders_(std::move(applicationFolders)) {}

std::vector<RunningApplication> SystemWorkspace::runningApplications() const {
    std::vector<RunningApplication> applications;
    std::error_code error;
    const uid_t user = ::geteuid();
    // A /proc that cannot be opened leaves the list empty instead of throwing.
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        auto pid = processIdentifier(entry.path().filename().native());
        if (!pid) continue;
        struct stat info {};
        // Ownership is read from the /proc entry; a process that exits meanwhile fails `stat` and
        // is skipped.
        if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != user) continue;
        if (auto application = runningApplicationOfProcess(*pid)) applications.push_back(std::move(*application));
    }
    // Sorted by process identifier, as WorkspaceI promises.
    std::ranges::sort(applications, {}, &RunningApplication::processIdentifier);
    return applications;
}

std::optional<fs::path> SystemWorkspace::applicationLocation(std::string_view bundleIdentifier) const {
    for (const fs::path& folder : applicationFolders_) {
        std::error_code error;
        std::vector<fs::path> candidates;
        // A missing or unreadable folder yields no entries, and the search moves on to the next
        // folder.
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (entry.path().has_extension() && entry.is_directory(error)) candidates.push_back(entry.path());
        }
        // Sorting makes the first match independent of directory order.
        std::ranges::sort(candidates);
        for (const fs::path& candidate : candidates) {
            if (bundleIdentifierAt(candidate) == bundleIdentifier) return candidate;
        }
    }
    return std::nullopt;
}

void SystemWorkspace::openApplicationInBackground(const fs::path& bundlePath) {
    auto bundle = Bundle::atPath(bundlePath);
    auto executable = bundle ? bundle->executablePath() : std::nullopt;
    if (!executable) {
        workspaceChannel().write(LogEntryType::error,
                                 fmt::format("Could not open {}: it names no program to run", bundlePath.string()));
        return;
    }
    try {
        // A ProcessError is only logged, so the caller learns nothing either way.
        startDetachedProcess({.program = executable->string(), .workingFolder = fs::path("/")});
    } catch (const ProcessError& error) {
        workspaceChannel().write(LogEntryType::error,
                                 fmt::format("Could not open {}: {}", bundlePath.string(), error.reason()));
    }
}

WorkspaceI& sharedWorkspace() {
    static auto* workspace = new SystemWorkspace();
    return *workspace;
}

}  // namespace tolvane
