/*
 * Registers the extension's classes with the runtime and builds the command list the editor asks
 * for. Ten slot classes exist at compile time, one per shortcut slot. A table of factories maps a
 * slot number to a new command of that slot's class. `commandDefinitions` turns the settings'
 * shortcuts into commands through that table, appends "Kiv", and asks each command for its
 * definition. `registerKivClasses` must run first, because a definition needs the class's
 * registered runtime name.
 */
#include "SourceEditorExtension.h"

#include "ExtensionServices.h"
#include "KivCommand.h"

#include "Bundles.h"
#include "LoggingServiceInterface.h"

#include <fmt/format.h>

#include <utility>

namespace tolvane {

namespace {

// The pack expansion makes one factory per slot, in slot order, each returning the slot command as
// its base type.
template <int... Slots>
std::array<UserDefinedCommandClass, sizeof...(Slots)> slotClasses(std::integer_sequence<int, Slots...>) {
    return {UserDefinedCommandClass([] {
        return std::shared_ptr<BaseUserDefinedXcodeShortcutCommand>(UserDefinedXcodeShortcutSlotCommand<Slots>::create());
    })...};
}

// The fold registers slot i as "_kiv.UserDefinedXcodeShortcut<i>Command", for example
// "_kiv.UserDefinedXcodeShortcut3Command" for slot 3.
template <int... Slots>
void registerSlotClasses(ClassRegistry& registry, std::integer_sequence<int, Slots...>) {
    (registry.registerCommandClass<UserDefinedXcodeShortcutSlotCommand<Slots>>(
         fmt::format("{}.UserDefinedXcodeShortcut{}Command", kivModuleName, Slots)),
     ...);
}

}  // namespace

const std::array<UserDefinedCommandClass, 10>& userDefinedCommandClasses() {
    // Built on the first call only; the language makes that initialization thread-safe.
    static const auto classes = slotClasses(std::make_integer_sequence<int, 10>());
    return classes;
}

void registerKivClasses() {
    ClassRegistry& registry = ClassRegistry::shared();
    registry.registerExtensionClass<SourceEditorExtension>(fmt::format("{}.SourceEditorExtension", kivModuleName));
    registry.registerCommandClass<KivCommand>(fmt::format("{}.KivCommand", kivModuleName));
    registry.registerCommandClass<BaseUserDefinedXcodeShortcutCommand>(
        fmt::format("{}.BaseUserDefinedXcodeShortcutCommand", kivModuleName));
    registerSlotClasses(registry, std::make_integer_sequence<int, 10>());
}

std::shared_ptr<SourceEditorExtension> SourceEditorExtension::create() {
    return std::make_shared<SourceEditorExtension>(Token{});
}

std::vector<XCSourceEditorCommandDefinition> SourceEditorExtension::commandDefinitions() {
    defaultLogger()->log("creating commandDefinitions");
    // A bundle without an identifier gives an empty prefix.
    const std::string bundleIdentifier = Bundle::main().bundleIdentifier().value_or("");
    auto commands = makeUserDefinedCommands();
    // Appended last, so "Kiv" always follows the shortcut commands.
    commands.push_back(KivCommand::create());
    std::vector<XCSourceEditorCommandDefinition> definitions;
    // Example: the class "_kiv.KivCommand" under bundle "<id>" gets the identifier
    // "<id>-kiv.KivCommand".
    for (const auto& command : commands) definitions.push_back(command->commandDefinition(bundleIdentifier));
    return definitions;
}

std::vector<std::shared_ptr<CommandType>> SourceEditorExtension::makeUserDefinedCommands() const {
    defaultLogger()->log("Reading user defined Xcode shortcut commands");
    // Only this list is read here; each command's constructor reads the settings again.
    const auto shortcuts = extensionServices().settingsService()->values().userDefinedXcodeShortcuts;
    defaultLogger()->log(fmt::format("Found {} enabled user defined Xcode shortcuts", shortcuts.size()));
    const auto& classes = userDefinedCommandClasses();
    std::vector<std::shared_ptr<CommandType>> commands;
    for (const UserDefinedXcodeShortcut& shortcut : shortcuts) {
        const std::int64_t index = shortcut.xcodeCommandIndex();
        if (index < 0 || index > 9) {
            defaultLogger()->error(
                fmt::format("Invalid xcode command index {} for shortcut '{}'", index, shortcut.name));
            continue;
        }
        if (static_cast<std::size_t>(index) >= classes.size()) {
            defaultLogger()->error(fmt::format("No command class available for index {}", index));
            continue;
        }
        // A new command for each shortcut. Two shortcuts in one slot yield two commands of the
        // same class, and both take the first shortcut of that slot.
        commands.push_back(classes[static_cast<std::size_t>(index)]());
        defaultLogger()->log(
            fmt::format("User defined Xcode shortcut: '{}' mapped to command index {}", shortcut.name, index));
    }
    defaultLogger()->log(fmt::format("Created {} user defined Xcode shortcut commands", commands.size()));
    return commands;
}

}  // namespace tolvane
