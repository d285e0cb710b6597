#pragma once
// The commands of the user's shortcuts: one fixed class per command slot, 0
// to 9, because the editor lists only classes the extension has. When made,
// a command takes the first shortcut of its slot from the settings (name and
// shell command); when run, it asks the host app to run that shell command
// ("executeUserDefinedShortcut" with "user_defined_shortcut_<slot>"), or
// only logs "<class name>: No shell command configured" when its slot has no
// shortcut. It has 10 s. A later change of the settings does not reach a
// command already made.
#include "CommandType.h"

#include <memory>
#include <optional>
#include <string>

namespace tolvane {

class BaseUserDefinedXcodeShortcutCommand : public CommandType {
protected:
    struct Token {};

public:
    // The base class on its own serves the slot -1, which no shortcut should
    // have; the command list never makes it.
    static std::shared_ptr<BaseUserDefinedXcodeShortcutCommand> create();

    // Logs "<className>: Initializing with index <slot>" and reads the
    // settings.
    BaseUserDefinedXcodeShortcutCommand(Token, int shortcutIndex, std::string_view className);

    // The shortcut's name, else `fallbackName`.
    std::string name() const override;
    double timeout() const override { return 10.0; }
    void execute(const XCSourceEditorCommandInvocation& invocation, std::stop_token stop) override;

    // "User Defined Shortcut <slot>".
    std::string fallbackName() const;
    // "user_defined_shortcut_<slot>".
    std::string shortcutId() const;

    int shortcutIndex() const { return shortcutIndex_; }
    const std::optional<std::string>& userDefinedShortcutName() const { return userDefinedShortcutName_; }
    const std::optional<std::string>& shellCommand() const { return shellCommand_; }

private:
    std::optional<std::string> userDefinedShortcutName_;
    std::optional<std::string> shellCommand_;
    int shortcutIndex_;
    std::string className_;
};

// The command class of one slot.
template <int Slot>
class UserDefinedXcodeShortcutSlotCommand final : public BaseUserDefinedXcodeShortcutCommand {
public:
    static std::shared_ptr<UserDefinedXcodeShortcutSlotCommand> create() {
        return std::make_shared<UserDefinedXcodeShortcutSlotCommand>(Token{});
    }
    explicit UserDefinedXcodeShortcutSlotCommand(Token token)
        : BaseUserDefinedXcodeShortcutCommand(token, Slot,
                                              "UserDefinedXcodeShortcut" + std::to_string(Slot) + "Command") {}
};

using UserDefinedXcodeShortcut0Command = UserDefinedXcodeShortcutSlotCommand<0>;
using UserDefinedXcodeShortcut1Command = UserDefinedXcodeShortcutSlotCommand<1>;
using UserDefinedXcodeShortcut2Command = UserDefinedXcodeShortcutSlotCommand<2>;
using UserDefinedXcodeShortcut3Command = UserDefinedXcodeShortcutSlotCommand<3>;
using UserDefinedXcodeShortcut4Command = UserDefinedXcodeShortcutSlotCommand<4>;
using UserDefinedXcodeShortcut5Command = UserDefinedXcodeShortcutSlotCommand<5>;
using UserDefinedXcodeShortcut6Command = UserDefinedXcodeShortcutSlotCommand<6>;
using UserDefinedXcodeShortcut7Command = UserDefinedXcodeShortcutSlotCommand<7>;
using UserDefinedXcodeShortcut8Command = UserDefinedXcodeShortcutSlotCommand<8>;
using UserDefinedXcodeShortcut9Command = UserDefinedXcodeShortcutSlotCommand<9>;

}  // namespace tolvane
