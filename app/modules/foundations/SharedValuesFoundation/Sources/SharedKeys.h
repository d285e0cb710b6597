#pragma once
// Keys of the shared suite that the extension's own code and the settings
// store agree on. Plain constants.
#include <string_view>

namespace tolvane::SharedKeys {

// Boolean: a release build of the Xcode extension talks to the debug build of
// the host app. The settings store reads it at every load and writes it in
// the host app after every save.
inline constexpr std::string_view pointReleaseXcodeExtensionToDebugApp = "pointReleaseXcodeExtensionToDebugApp";

}  // namespace tolvane::SharedKeys
