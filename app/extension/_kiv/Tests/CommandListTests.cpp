// The command list built from the settings, and the shortcut commands: which
// shortcuts become commands, their definitions and log lines, and what a
// shortcut command asks the host app.
#include "KivTestSupport.h"

#include "Bundles.h"

#include <gmock/gmock.h>

namespace tolvane {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The bundle identifier that the expected definitions below assume by default, so identifiers read
// "<bundle>-kiv.<class name>".
constexpr std::string_view bundleId = "dev.quorin.tolvane.Extension";

// A command definition built from its three key/value pairs, class name, identifier and name, in
// the form the extension's command list is compared against.
XCSourceEditorCommandDefinition definition(const std::string& className, const std::string& identifier,
                                           const std::string& name) {
    return {{std::string(XCSourceEditorCommandClassNameKey), className},
            {std::string(XCSourceEditorCommandIdentifierKey), identifier},
            {std::string(XCSourceEditorCommandNameKey), name}};
}

// The definition expected for shortcut slot `index`: for slot 3 the class is
// "_kiv.UserDefinedXcodeShortcut3Command" and the identifier is
// "<bundle>-kiv.UserDefinedXcodeShortcut3Command", with the shortcut's own name.
XCSourceEditorCommandDefinition slot(int index, const std::string& name, std::string_view bundle = bundleId) {
    const std::string className = "UserDefinedXcodeShortcut" + std::to_string(index) + "Command";
    return definition("_kiv." + className, std::string(bundle) + "-kiv." + className, name);
}

// The internal command's definition, which each case expects at the end of the list.
XCSourceEditorCommandDefinition kiv(std::string_view bundle = bundleId) {
    return definition("_kiv.KivCommand", std::string(bundle) + "-kiv.KivCommand", "Kiv");
}

class CommandListTests : public testing::KivTest {};

// A slot outside 0 to 9 is logged as an error and gets no definition, yet it still counts in the
// "Found" line. A slot used twice gives two definitions, both named after its first shortcut.
TEST_F(CommandListTests, ListsTheShortcutsOfSlotsZeroToNineInTheSettingsOrderThenKiv) {
    const struct {
        std::string name;
        std::vector<UserDefinedXcodeShortcut> shortcuts;
        std::vector<XCSourceEditorCommandDefinition> definitions;
        std::vector<std::string> lines;  // after "Reading user defined Xcode shortcut commands"
    } cases[] = {
        {"no shortcuts", {}, {kiv()},
         {"[Log] Found 0 enabled user defined Xcode shortcuts", "[Log] Created 0 user defined Xcode shortcut commands"}},
        {"slots 3, 10 and -1",
         {{"Three", "make", 3}, {"Ten", "ls", 10}, {"Minus", "pwd", -1}},
         {slot(3, "Three"), kiv()},
         {"[Log] Found 3 enabled user defined Xcode shortcuts",
          "[Log] UserDefinedXcodeShortcut3Command: Initializing with index 3",
          "[Log] User defined Xcode shortcut: 'Three' mapped to command index 3",
          "[Error] Invalid xcode command index 10 for shortcut 'Ten'",
          "[Error] Invalid xcode command index -1 for shortcut 'Minus'",
          "[Log] Created 1 user defined Xcode shortcut commands"}},
        {"two shortcuts on one slot",
         {{"First", "a", 5}, {"Second", "b", 5}},
         {slot(5, "First"), slot(5, "First"), kiv()},
         {"[Log] Found 2 enabled user defined Xcode shortcuts",
          "[Log] UserDefinedXcodeShortcut5Command: Initializing with index 5",
          "[Log] User defined Xcode shortcut: 'First' mapped to command index 5",
          "[Log] UserDefinedXcodeShortcut5Command: Initializing with index 5",
          "[Log] User defined Xcode shortcut: 'Second' mapped to command index 5",
          "[Log] Created 2 user defined Xcode shortcut commands"}},
        {"the settings' order, not the slots'",
         {{"Nine", "x", 9}, {"Zero", "y", 0}},
         {slot(9, "Nine"), slot(0, "Zero"), kiv()},
         {"[Log] Found 2 enabled user defined Xcode shortcuts",
          "[Log] UserDefinedXcodeShortcut9Command: Initializing with index 9",
          "[Log] User defined Xcode shortcut: 'Nine' mapped to command index 9",
          "[Log] UserDefinedXcodeShortcut0Command: Initializing with index 0",
          "[Log] User defined Xcode shortcut: 'Zero' mapped to command index 0",
          "[Log] Created 2 user defined Xcode shortcut commands"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The shortcuts are stored before `start()`, so the started services see this case's
        // settings.
        storeShortcuts(c.shortcuts);
        start();
        // Clears the log written during start-up, so only the lines that `create()` and
        // `commandDefinitions()` write are compared.
        capture.sink().clear();
        EXPECT_EQ(SourceEditorExtension::create()->commandDefinitions(), c.definitions);
        auto expected = c.lines;
        // These two lines come before the lines each case lists, whatever the shortcuts are.
        expected.insert(expected.begin(), {"[Log] creating commandDefinitions",
                                           "[Log] Reading user defined Xcode shortcut commands"});
        EXPECT_EQ(loggedLines(), expected);
        // Resets the services, so the next case starts again from its own settings.
        services.reset();
    }
}

// With the identifier key erased from the main bundle's info dictionary, the bundle part is empty.
// Every identifier then starts with "-kiv.", for example "-kiv.KivCommand".
TEST_F(CommandListTests, ABundleWithoutIdentifierGivesIdentifiersThatBeginWithTheHyphen) {
    storeShortcuts({{"Build", "make", 2}});
    start();
    InfoDictionary info = testing::ExtensionTestEnvironment::extensionBundle().infoDictionary();
    info.erase("CFBundleIdentifier");
    // Swaps in the anonymous main bundle for this scope only, so `create()` below reads the
    // changed dictionary.
    ScopedMainBundle anonymous(Bundle::withInfoDictionary(info));
    EXPECT_THAT(SourceEditorExtension::create()->commandDefinitions(),
                ElementsAre(slot(2, "Build", ""), kiv("")));
}

// Slot 5 holds two shortcuts and serves the first, "Lint". Slot 8 has no shortcut, so it keeps its
// fallback name and sends nothing. Slot -1 is served by the base class.
TEST_F(CommandListTests, AShortcutCommandAsksTheHostAppToRunItsShellCommandOrOnlyLogs) {
    storeShortcuts({{"Build", "make -C app", 3}, {"Lint", "", 5}, {"Shadowed", "rm -rf /", 5}, {"Odd", "odd", -1}});
    start();
    const struct {
        std::shared_ptr<BaseUserDefinedXcodeShortcutCommand> command;
        std::string name;
        std::optional<std::string> request;
    } cases[] = {
        {UserDefinedXcodeShortcut3Command::create(), "Build",
         R"({"command":"executeUserDefinedShortcut","input":{"shortcutId":"user_defined_shortcut_3","shellCommand":"make -C app"}})"},
        // The first of the slot's shortcuts; an empty command is still sent.
        {UserDefinedXcodeShortcut5Command::create(), "Lint",
         R"({"command":"executeUserDefinedShortcut","input":{"shortcutId":"user_defined_shortcut_5","shellCommand":""}})"},
        {UserDefinedXcodeShortcut8Command::create(), "User Defined Shortcut 8", std::nullopt},
        // The base class alone serves the slot -1.
        {BaseUserDefinedXcodeShortcutCommand::create(), "Odd",
         R"({"command":"executeUserDefinedShortcut","input":{"shortcutId":"user_defined_shortcut_-1","shellCommand":"odd"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.command->name(), c.name);
        EXPECT_EQ(c.command->timeout(), 10.0);
        // The request bodies build up across the cases, so each case checks only the growth from
        // this count.
        const std::size_t before = requestBodies().size();
        capture.sink().clear();
        // The command runs on an empty buffer. The shortcut commands only send a request and never
        // read the text.
        run(c.command, std::make_shared<XCSourceTextBuffer>());
        const auto bodies = requestBodies();
        if (c.request) {
            ASSERT_EQ(bodies.size(), before + 1);
            EXPECT_EQ(bodies.back(), *c.request);
        } else {
            // A slot without a shell command logs one error and sends no request.
            EXPECT_EQ(bodies.size(), before);
            EXPECT_THAT(loggedLines(), ElementsAre("[Error] UserDefinedXcodeShortcut8Command: No shell command configured"));
        }
    }
    // The base class's identifier carries its slot number as it is, -1 included.
    EXPECT_EQ(BaseUserDefinedXcodeShortcutCommand::create()->shortcutId(), "user_defined_shortcut_-1");
    EXPECT_EQ(UserDefinedXcodeShortcut8Command::create()->fallbackName(), "User Defined Shortcut 8");
}

}  // namespace
}  // namespace tolvane
