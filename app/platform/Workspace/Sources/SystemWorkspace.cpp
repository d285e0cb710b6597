#include "SystemWorkspace.h"

#include "Bundles.h"
#include "ChildReaper.h"
#include "SystemLog.h"
#include "internal/ProcessApplication.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <expected>
#include <system_error>

extern char** environ;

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
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
    return pid;
}

// ---- spawning ----------------------------------------------------------------

LogChannel workspaceChannel() {
    return LogChannel(Bundle::main().bundleIdentifier().value_or("dev.quorin.tolvane"), "Workspace");
}

// Starts `executable` in a new session and returns its process identifier, or
// the error number of the failed start.
std::expected<pid_t, int> spawnInNewSession(const fs::path& executable) {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    if (int error = posix_spawnattr_init(&attributes)) return std::unexpected(error);
    if (int error = posix_spawn_file_actions_init(&actions)) {
        posix_spawnattr_destroy(&attributes);
        return std::unexpected(error);
    }

    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    int error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                          POSIX_SPAWN_SETSIGDEF);
    if (!error) error = posix_spawnattr_setsigmask(&attributes, &none);
    if (!error) error = posix_spawnattr_setsigdefault(&attributes, &all);
    if (!error) error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!error) error = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (!error) error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (!error) error = posix_spawn_file_actions_addchdir_np(&actions, "/");

    pid_t pid = 0;
    if (!error) {
        std::string program = executable.string();
        char* arguments[] = {program.data(), nullptr};
        error = posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments, environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error) return std::unexpected(error);
    return pid;
}

}  // namespace

std::vector<fs::path> SystemWorkspace::defaultApplicationFolders() {
    std::vector<fs::path> folders;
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
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        auto pid = processIdentifier(entry.path().filename().native());
        if (!pid) continue;
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != user) continue;
        if (auto application = runningApplicationOfProcess(*pid)) applications.push_back(std::move(*application));
    }
    std::ranges::sort(applications, {}, &RunningApplication::processIdentifier);
    return applications;
}

std::optional<fs::path> SystemWorkspace::applicationLocation(std::string_view bundleIdentifier) const {
    for (const fs::path& folder : applicationFolders_) {
        std::error_code error;
        std::vector<fs::path> candidates;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (entry.path().has_extension() && entry.is_directory(error)) candidates.push_back(entry.path());
        }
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
    auto pid = spawnInNewSession(*executable);
    if (!pid) {
        workspaceChannel().write(LogEntryType::error, fmt::format("Could not open {}: {}", bundlePath.string(),
                                                                  std::generic_category().message(pid.error())));
        return;
    }
    ChildReaper::shared().watch(*pid);
}

WorkspaceI& sharedWorkspace() {
    static auto* workspace = new SystemWorkspace();
    return *workspace;
}

}  // namespace tolvane
