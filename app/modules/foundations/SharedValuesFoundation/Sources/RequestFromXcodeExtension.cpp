/*
 * Reads and writes the shortcut input as {"shortcutId", "shellCommand"}. Both keys are required
 * when read, and an empty command string is still accepted.
 */
#include "RequestFromXcodeExtension.h"

namespace tolvane {

UserDefinedXcodeShortcutExecutionInput UserDefinedXcodeShortcutExecutionInput::decode(const Decoder& decoder) {
    const auto members = decoder.container();
    return {members.decode<std::string>("shortcutId"), members.decode<std::string>("shellCommand")};
}

void UserDefinedXcodeShortcutExecutionInput::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("shortcutId", shortcutId);
    members.encode("shellCommand", shellCommand);
}

}  // namespace tolvane
