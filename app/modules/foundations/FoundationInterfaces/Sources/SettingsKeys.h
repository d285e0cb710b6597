#pragma once
// Names of the user-defaults keys that the settings, the loggers and the host
// app share. Plain constants; the stored value types belong to their users.
#include <string_view>

namespace tolvane {

struct SettingsKeys {
    // Host app only.
    static constexpr std::string_view hasCompletedOnboardingUserDefaultsKey = "hasCompletedOnboarding";
    static constexpr std::string_view alwaysShowOnboardingDefaultKey = "alwaysShowOnboarding";
    static constexpr std::string_view showInternalSettingsInRelease = "showInternalSettingsInRelease";
    static constexpr std::string_view defaultChatPositionIsInverted = "defaultChatPositionIsInverted";
    // The one key that differs from its constant's name.
    static constexpr std::string_view repeatLastLLMInteraction = "llmService.isRepeating";
    static constexpr std::string_view enableAnalyticsAndCrashReporting = "enableAnalyticsAndCrashReporting";
    static constexpr std::string_view enableNetworkProxy = "enableNetworkProxy";
    static constexpr std::string_view showToolInputCopyButtonInRelease = "showToolInputCopyButtonInRelease";
    // Read by the default logger; written by the settings store when it saves.
    static constexpr std::string_view defaultLogLevel = "defaultLogLevel";
    static constexpr std::string_view enableDiskLogging = "enableDiskLogging";
    // Host app only.
    static constexpr std::string_view overrideAutomaticallyUpdateXcodeSettings =
        "overrideAutomaticallyUpdateXcodeSettings";
};

}  // namespace tolvane
