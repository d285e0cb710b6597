#pragma once
// A program's identity and its companions', read from a bundle's Info.plist
// (callers pass `Bundle::main()`).
//
// Each string accessor returns the key's value when it is a string; otherwise
// it writes its fixed message to the system log, on every call, and returns
// its fallback. The log channel is the accessors' own (subsystem: the main
// bundle's identifier, else "dev.quorin.tolvane"; category "AppFoundation"),
// never the process-wide logger. No accessor fails. Safe to call from any
// thread.
#include "Bundles.h"

#include <optional>
#include <string>

namespace tolvane {

// "XCODE_EXTENSION_PRODUCT_NAME" from its first alphanumeric character on
// (so "_kiv" gives "kiv"); the empty string, unlogged, when it has none.
// Fallback "kiv".
std::string xcodeExtensionName(const Bundle& bundle);
// "HOST_APP_BUNDLE_IDENTIFIER"; fallback "dev.quorin.tolvane".
std::string hostAppBundleId(const Bundle& bundle);
// "XCODE_EXTENSION_BUNDLE_IDENTIFIER"; fallback "dev.quorin.tolvane.Extension".
std::string xcodeExtensionBundleId(const Bundle& bundle);
// "LAUNCH_AGENT_BUNDLE_IDENTIFIER"; fallback "dev.quorin.tolvane.appLauncher".
std::string appLauncherBundleId(const Bundle& bundle);
// "CFBundleVersion"; fallback "Unknown".
std::string version(const Bundle& bundle);
// "CFBundleShortVersionString"; fallback "Unknown".
std::string shortVersion(const Bundle& bundle);
// "RELEASE_HOST_APP_BUNDLE_IDENTIFIER"; fallback "dev.quorin.tolvane".
std::string releaseHostAppBundleId(const Bundle& bundle);
// "APP_DISTRIBUTION_CHANNEL"; fallback "stable".
std::string appType(const Bundle& bundle);
// "AppLauncherVersion"; fallback "unknown" (lower case, unlike the versions).
std::string appLauncherVersion(const Bundle& bundle);
// "HOST_APP_PATH", or none; never logs.
std::optional<std::string> hostAppPath(const Bundle& bundle);

// The bundle's identifier equals its `hostAppBundleId` (which is read, and
// may log, even when the bundle has no identifier). Only the host app itself.
bool isHostApp(const Bundle& bundle);
// The bundle's identifier equals its `xcodeExtensionBundleId`.
bool isXcodeExtension(const Bundle& bundle);

}  // namespace tolvane
