#pragma once
// Starts the host app in the background whenever Xcode becomes active after
// being inactive, unless the user turned that off ("launchHostAppWhenXcode
// DidActivate" stored as false in the launcher's user defaults).
//
// Xcode is recognised by its bundle identifier alone. Whether it is active
// starts from the frontmost application and follows the workspace's
// activation notifications; other applications change nothing. A failed
// start is logged and the next transition tries again.
//
// Lives on the main thread: create, start and handle notifications there.
// Held by `std::shared_ptr`, made by `create`.
#include "FoundationInterfaces.h"
#include "Workspace.h"

#include <memory>
#include <string_view>
#include <vector>

namespace tolvane {

class XcodeActivityMonitor : public std::enable_shared_from_this<XcodeActivityMonitor> {
    struct Token {};

public:
    static constexpr std::string_view xcodeBundleIdentifier = "com.apple.dt.Xcode";

    // Xcode is recorded as inactive until `startMonitoring`.
    static std::shared_ptr<XcodeActivityMonitor> create(std::shared_ptr<UserDefaultsI> userDefaults,
                                                        std::shared_ptr<ApplicationActivationI> activation,
                                                        WorkspaceI& workspace = sharedWorkspace());

    XcodeActivityMonitor(Token, std::shared_ptr<UserDefaultsI> userDefaults,
                         std::shared_ptr<ApplicationActivationI> activation, WorkspaceI& workspace);

    // Records whether Xcode is in front and starts following the
    // notifications; once.
    void startMonitoring();

    void handleDidActivateApplication(const WorkspaceNotification& notification);
    void handleDidDeactivateApplication(const WorkspaceNotification& notification);

    bool isXcodeActive() const { return isXcodeActive_; }

private:
    void refreshActiveState();

    bool isXcodeActive_ = false;
    std::shared_ptr<UserDefaultsI> userDefaults_;
    std::shared_ptr<ApplicationActivationI> activation_;
    WorkspaceI& workspace_;
    std::vector<AnyCancellable> registrations_;
};

}  // namespace tolvane
