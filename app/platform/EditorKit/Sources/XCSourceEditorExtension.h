#pragma once
// The extension's principal object, which the editor creates when it starts
// the extension, and the command definitions it lists.
//
// A command definition tells the editor which class to create for a menu
// entry (by its runtime name, see `ClassRegistry`), the entry's identifier
// and its title, each under its key.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

inline constexpr std::string_view XCSourceEditorCommandClassNameKey = "XCSourceEditorCommandClassName";
inline constexpr std::string_view XCSourceEditorCommandIdentifierKey = "XCSourceEditorCommandIdentifier";
inline constexpr std::string_view XCSourceEditorCommandNameKey = "XCSourceEditorCommandName";

// A dictionary keyed by the command-definition keys.
using XCSourceEditorCommandDefinition = std::map<std::string, std::string, std::less<>>;

class XCSourceEditorExtension {
public:
    virtual ~XCSourceEditorExtension() = default;

    // Called once, after the editor created the object.
    virtual void extensionDidFinishLaunching() {}

    // The commands to list, in menu order; read when the extension starts.
    virtual std::vector<XCSourceEditorCommandDefinition> commandDefinitions() = 0;
};

}  // namespace tolvane
