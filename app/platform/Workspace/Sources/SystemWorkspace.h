#pragma once
// The workspace of this machine.
//
// - Running applications come from /proc: every process of the current user
//   whose program can be read, matched to the bundle its program lives in.
// - An application's location is the first bundle, in the order of the
//   application folders and then by name, whose Info.plist names the
//   identifier. Only the folders' direct children are looked at.
// - Opening starts the bundle's program as a detached child (see
//   `startDetachedProcess`: a session of its own, standard input and output
//   on /dev/null, standard error inherited, no other descriptor, collected by
//   the reaper when it exits), with no arguments, the current environment and
//   "/" as working folder. A start that fails is written to the system log
//   (category "Workspace").
//
// Safe to call from any thread; the object keeps no state beyond its folder
// list.
#include "WorkspaceI.h"

#include <vector>

namespace tolvane {

class SystemWorkspace final : public WorkspaceI {
public:
    // The folders searched for installed applications, in order:
    // "$HOME/Applications" (the user's own) and "/opt" (applications
    // installed for every user).
    static std::vector<std::filesystem::path> defaultApplicationFolders();

    explicit SystemWorkspace(std::vector<std::filesystem::path> applicationFolders = defaultApplicationFolders());

    std::vector<RunningApplication> runningApplications() const override;
    std::optional<std::filesystem::path> applicationLocation(std::string_view bundleIdentifier) const override;
    void openApplicationInBackground(const std::filesystem::path& bundlePath) override;

    const std::vector<std::filesystem::path>& applicationFolders() const { return applicationFolders_; }

private:
    std::vector<std::filesystem::path> applicationFolders_;
};

// The workspace the system's code talks to: a `SystemWorkspace` with the
// default application folders, made on first use and never destroyed.
WorkspaceI& sharedWorkspace();

}  // namespace tolvane
