#pragma once
// Values both sides of the extension protocol agree on. Plain constants.
#include <cstdint>

namespace tolvane {

namespace ExtensionTimeout {
// Seconds the host app allows for applying one file change.
inline constexpr double applyFileChangeTimeout = 2.0;
}  // namespace ExtensionTimeout

namespace UserDefinedXcodeShortcutLimits {
// One shortcut per command slot, 0 to 9.
inline constexpr std::int64_t maxShortcuts = 10;
}  // namespace UserDefinedXcodeShortcutLimits

}  // namespace tolvane
