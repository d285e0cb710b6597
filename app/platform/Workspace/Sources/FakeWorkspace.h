#pragma once
// A workspace for tests: it reports the running applications and installed
// locations it is given and records what it is asked, starting nothing.
//
// Safe to call from any thread.
#include "WorkspaceI.h"

#include <map>
#include <mutex>

namespace tolvane {

class FakeWorkspace final : public WorkspaceI {
public:
    void setRunningApplications(std::vector<RunningApplication> applications);
    void setApplicationLocation(std::string bundleIdentifier, std::filesystem::path bundlePath);

    std::vector<RunningApplication> runningApplications() const override;
    std::optional<std::filesystem::path> applicationLocation(std::string_view bundleIdentifier) const override;
    void openApplicationInBackground(const std::filesystem::path& bundlePath) override;

    // The identifiers `applicationLocation` was asked for, in order.
    std::vector<std::string> locationRequests() const;
    // The bundles `openApplicationInBackground` was asked to open, in order.
    std::vector<std::filesystem::path> openedInBackground() const;

private:
    mutable std::mutex mutex_;
    std::vector<RunningApplication> running_;
    std::map<std::string, std::filesystem::path, std::less<>> locations_;
    mutable std::vector<std::string> locationRequests_;
    std::vector<std::filesystem::path> opened_;
};

}  // namespace tolvane
