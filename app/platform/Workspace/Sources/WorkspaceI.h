#pragma once
// Stand-in for the desktop workspace service: which applications run, where an
// application is installed, and starting one without bringing it forward.
//
// An application is a bundle: a folder `<Name>.<ext>` holding
// `Contents/Info.plist` and its program in `Contents/MacOS/<exe>`.
//
// All implementations are safe for concurrent use from any thread without
// external synchronization.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// One running process as the workspace sees it.
struct RunningApplication {
    pid_t processIdentifier = 0;
    // The identifier of the bundle the process runs from; none when it runs
    // from outside a bundle or its bundle names no identifier.
    std::optional<std::string> bundleIdentifier;
    // The bundle folder the program lives in, when it lives in one.
    std::optional<std::filesystem::path> bundlePath;
    std::filesystem::path executablePath;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

class WorkspaceI {
public:
    WorkspaceI() = default;
    virtual ~WorkspaceI() = default;
    WorkspaceI(const WorkspaceI&) = delete;
    WorkspaceI& operator=(const WorkspaceI&) = delete;

    // The processes of the current user, in process-identifier order.
    virtual std::vector<RunningApplication> runningApplications() const = 0;

    // The installed bundle whose Info.plist names this identifier, or none.
    virtual std::optional<std::filesystem::path> applicationLocation(std::string_view bundleIdentifier) const = 0;

    // Starts the application of the bundle at `bundlePath` in the background
    // and returns at once, without waiting for it to start. The caller is not
    // told whether the start worked.
    virtual void openApplicationInBackground(const std::filesystem::path& bundlePath) = 0;
};

}  // namespace tolvane
