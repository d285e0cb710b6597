/*
 * Gives each shortcut command its name and shell command when it is constructed, then forwards the
 * shell command to the host app when run. The constructor scans the settings once, so `name`,
 * `shortcutId` and `execute` work only from the fields it filled. Errors from the request
 * propagate to `CommandType`, which logs them.
 */
#include "UserDefinedXcodeShortcutCommands.h"

#include "ExtensionServices.h"

#include "LoggingServiceInterface.h"
#include "SharedValuesFoundation.h"

#include <fmt/format.h>

namespace tolvane {

std::shared_ptr<BaseUserDefinedXcodeShortcutCommand> BaseUserDefinedXcodeShortcutCommand::create() {
    // The slot is -1, so the constructor's scan matches no shortcut unless one has that index.
    return std::make_shared<BaseUserDefinedXcodeShortcutCommand>(Token{}, -1, "BaseUserDefinedXcodeShortcutCommand");
}

BaseUserDefinedXcodeShortcutCommand::BaseUserDefinedXcodeShortcutCommand(Token, int shortcutIndex,
                                                                         std::string_view className)
    : shortcutIndex_(shortcutIndex), className_(className) {
    defaultLogger()->log(fmt::format("{}: Initializing with index {}", className_, shortcutIndex_));
    const auto shortcuts = extensionServices().settingsService()->value(&Settings::userDefinedXcodeShortcuts);
    for (const UserDefinedXcodeShortcut& shortcut : shortcuts) {
        // The scan stops at the first shortcut of this slot, so later ones in the same slot are
        // ignored.
        if (shortcut.xcodeCommandIndex() != shortcutIndex_) continue;
        userDefinedShortcutName_ = shortcut.name;
        shellCommand_ = shortcut.command;
        break;
    }
}

std::string BaseUserDefinedXcodeShortcutCommand::name() const {
    // Without a matching shortcut the name is, for example, "User Defined Shortcut 4" for slot 4.
    return userDefinedShortcutName_.value_or(fallbackName());
}

std::string BaseUserDefinedXcodeShortcutCommand::fallbackName() const {
    return fmt::format("User Defined Shortcut {}", shortcutIndex_);
}

std::string BaseUserDefinedXcodeShortcutCommand::shortcutId() const {
    return fmt::format("user_defined_shortcut_{}", shortcutIndex_);
}

void BaseUserDefinedXcodeShortcutCommand::execute(const XCSourceEditorCommandInvocation&, std::stop_token stop) {
    // Nothing is sent when the slot had no shortcut at construction.
    if (!shellCommand_) {
        defaultLogger()->error(fmt::format("{}: No shell command configured", className_));
        return;
    }
    // Sent as "user_defined_shortcut_<slot>" with the stored command; the reply carries nothing,
    // and a failure throws to `CommandType`.
    LocalServer(extensionServices().localServer)
        .send<EmptyResponse>(RequestFromXcodeExtension(ExtensionCommandName::executeUserDefinedShortcut,
                                                       UserDefinedXcodeShortcutExecutionInput{shortcutId(), *shellCommand_}),
                             stop);
}

}  // namespace tolvane
