#pragma once
// The extension's principal class, which the editor creates when it starts
// the extension (its Info.plist names "_kiv.SourceEditorExtension"), and the
// command list it hands the editor: a command for each of the user's
// shortcuts whose slot is 0 to 9, in the settings' order (a slot outside is
// skipped with "Invalid xcode command index <i> for shortcut '<name>'"),
// then the internal command "Kiv". The list is built anew, from the settings
// as they are, every time the editor asks; the editor asks when it starts
// the extension, which is why a reload ends the process.
#include "CommandType.h"
#include "UserDefinedXcodeShortcutCommands.h"

#include "EditorKit.h"

#include <array>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace tolvane {

class SourceEditorExtension final : public XCSourceEditorExtension {
    struct Token {};

public:
    static std::shared_ptr<SourceEditorExtension> create();
    explicit SourceEditorExtension(Token) {}

    // Does nothing: the extension's scope is made on first use.
    void extensionDidFinishLaunching() override {}
    // Logs "creating commandDefinitions"; identifiers begin with the main
    // bundle's identifier (empty when it has none).
    std::vector<XCSourceEditorCommandDefinition> commandDefinitions() override;

private:
    std::vector<std::shared_ptr<CommandType>> makeUserDefinedCommands() const;
};

// The shortcut command classes by slot: position i makes slot i's command.
using UserDefinedCommandClass = std::function<std::shared_ptr<BaseUserDefinedXcodeShortcutCommand>()>;
const std::array<UserDefinedCommandClass, 10>& userDefinedCommandClasses();

// The module whose name prefixes the runtime names of its classes.
inline constexpr std::string_view kivModuleName = "_kiv";

// Registers the principal class and every command class under
// "_kiv.<class name>" with the runtime, as the program does at start.
void registerKivClasses();

}  // namespace tolvane
