/*
 * Tracks whether Xcode is frontmost and launches the host app when Xcode turns from inactive to
 * active. startMonitoring seeds isXcodeActive_ from the frontmost application. It then registers
 * weakly bound handlers with the activation's notification center and keeps their tokens in
 * registrations_. An activation sets the flag; only when the flag was false does it check the user
 * default and call OpenHostApp. A deactivation clears the flag.
 */
#include "XcodeActivityMonitor.h"

#include "AppFoundation.h"
#include "Dispatch.h"
#include "LoggingServiceInterface.h"
#include "SharedUtilsFoundation.h"

namespace tolvane {

namespace {

bool isXcode(const WorkspaceNotification& notification) {
    // A notification without an application counts as not Xcode.
    return notification.application &&
           notification.application->bundleIdentifier == XcodeActivityMonitor::xcodeBundleIdentifier;
}

}  // namespace

std::shared_ptr<XcodeActivityMonitor> XcodeActivityMonitor::create(std::shared_ptr<UserDefaultsI> userDefaults,
                                                                   std::shared_ptr<ApplicationActivationI> activation,
                                                                   WorkspaceI& workspace) {
    return std::make_shared<XcodeActivityMonitor>(Token{}, std::move(userDefaults), std::move(activation), workspace);
}

XcodeActivityMonitor::XcodeActivityMonitor(Token, std::shared_ptr<UserDefaultsI> userDefaults,
                                           std::shared_ptr<ApplicationActivationI> activation, WorkspaceI& workspace)
    : userDefaults_(std::move(userDefaults)), activation_(std::move(activation)), workspace_(workspace) {}

void XcodeActivityMonitor::startMonitoring() {
    defaultLogger()->log("Starting Xcode activity monitoring");
    // Read before the observers are added, so the first notification is compared against the
    // current state.
    refreshActiveState();
    auto& center = activation_->notificationCenter();
    // Handlers are bound weakly to this monitor; the returned tokens are kept for the monitor's
    // lifetime in registrations_.
    registrations_.push_back(center.addObserver(WorkspaceNotification::Name::didActivateApplication,
                                                bindWeak(this, &XcodeActivityMonitor::handleDidActivateApplication)));
    registrations_.push_back(center.addObserver(WorkspaceNotification::Name::didDeactivateApplication,
                                                bindWeak(this, &XcodeActivityMonitor::handleDidDeactivateApplication)));
    defaultLogger()->log("Xcode activity monitoring started");
}

void XcodeActivityMonitor::refreshActiveState() {
    auto frontmost = activation_->frontmostApplication();
    // With no frontmost application, Xcode reads as inactive.
    isXcodeActive_ = frontmost && frontmost->bundleIdentifier == xcodeBundleIdentifier;
    defaultLogger()->log(std::string("Initial Xcode active state: ") + (isXcodeActive_ ? "true" : "false"));
}

void XcodeActivityMonitor::handleDidActivateApplication(const WorkspaceNotification& notification) {
    if (!isXcode(notification)) return;
    defaultLogger()->log("Xcode became active");
    // exchange sets the flag and returns its old value, so two activations with no deactivation
    // between them launch the host app once.
    const bool wasActive = std::exchange(isXcodeActive_, true);
    if (wasActive) return;
    defaultLogger()->log("Xcode transitioned from inactive to active");

    // Only a stored false skips the launch. Example: an unset key gives a null object and
    // launches; true launches; false skips.
    if (userDefaults_->object(launchHostAppWhenXcodeDidActivate) &&
        !userDefaults_->boolValue(launchHostAppWhenXcodeDidActivate)) {
        defaultLogger()->log("Skipping launching the host app as the setting is disabled");
        return;
    }
    try {
        // A failure is only logged; the flag stays true, so the next attempt needs a deactivation
        // followed by an activation.
        OpenHostApp::openHostApp([](const std::string& message) { return AnyError(AppError(message)); }, workspace_);
    } catch (...) {
        defaultLogger()->error("Failed to launch the host app", AnyError::current());
    }
}

void XcodeActivityMonitor::handleDidDeactivateApplication(const WorkspaceNotification& notification) {
    if (!isXcode(notification)) return;
    defaultLogger()->log("Xcode became inactive");
    // Cleared unconditionally, which re-arms the launch for the next activation.
    isXcodeActive_ = false;
}

}  // namespace tolvane
