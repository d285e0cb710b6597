#include "SettingsService.h"

#include "SystemLog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tolvane {
namespace {

std::string fixture(const std::string& name) {
    std::ifstream file(std::string(KIV_TEST_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// What both readers make of the damaged file, field by field.
void expectFieldsOfDamagedFixture(const Settings& settings) {
    struct Field {
        const char* name;
        bool holds;
    } fields[] = {
        {"allowAnonymousAnalytics falls back to true", settings.allowAnonymousAnalytics},
        {"automaticallyCheckForUpdates is read", !settings.automaticallyCheckForUpdates},
        {"fileEditMode is read", settings.fileEditMode == FileEditMode::xcodeExtension},
        {"only the known provider is kept",
         settings.llmProviderSettings() ==
             Settings::ProviderSettings{{AIProvider::anthropic(),
                                         AIProviderSettings("kiv-keychain-key-ANTHROPIC_API_KEY", std::nullopt,
                                                            std::nullopt, 1)}}},
        {"only the configured preferred provider is kept",
         settings.preferedProviders == std::map<std::string, AIProvider>{{"chat", AIProvider::anthropic()}}},
        {"enabledModels is read", settings.enabledModels == std::vector<std::string>{"anthropic/claude-sonnet-4.5"}},
        {"one bad tool preference empties the list", settings.toolPreferences.empty()},
        {"the shortcut is read with a new id",
         settings.userDefinedXcodeShortcuts.size() == 1 &&
             settings.userDefinedXcodeShortcuts[0].id().uuidString() != "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" &&
             settings.userDefinedXcodeShortcuts[0].command == "swift-format -i ." &&
             settings.userDefinedXcodeShortcuts[0].xcodeCommandIndex() == 2},
        {"an empty key empties the keyboard shortcuts", settings.keyboardShortcuts.empty()},
        {"one bad server empties the MCP servers", settings.mcpServers().empty()},
        {"a null provider id is absent", !settings.codeCompletionProviderId},
        {"enableCodeCompletion is read", settings.enableCodeCompletion},
        {"the log level is never taken from this file", settings.defaultLogLevel == LogLevel::info},
        {"disk logging is never taken from this file", !settings.enableDiskLogging},
        {"the debounce falls back to 250", settings.codeCompletionDebounceMs == 250},
        {"the display mode keeps its default",
         settings.multiLineCodeCompletionDisplayMode ==
             MultiLineCodeCompletionDisplayMode::expandCompletionOverExistingCodeWhenTriggered},
        {"queueing keeps its default", settings.queueMessagesWhileStreaming},
    };
    for (const auto& field : fields) EXPECT_TRUE(field.holds) << field.name;
}

const std::vector<std::string> logLinesOfExternalMembers = {
    "[Error] Failed to decode Bool for key allowAnonymousAnalytics at []: Error at coding path: "
    "'.allowAnonymousAnalytics': Expected to decode Bool but found a string instead.",
    "[Error] Failed to decode Array<ToolPreference> for key toolPreferences at []: Error at coding path: "
    "'.toolPreferences[1]': No value associated with key \"toolId\".",
    "[Error] Failed to decode Dictionary<KeyboardShortcutKey, KeyboardShortcut> for key keyboardShortcuts at []: "
    "Error at coding path: '.keyboardShortcuts.dismissChat.key': A key equivalent must be exactly one character.",
    "[Error] Failed to decode MCPServerConfigurations for key mcpServers at []: Error at coding path: "
    "'.mcpServers.github.env.PORT': Expected to decode String but found a number instead.",
};

TEST(DamagedSettings, TheSettingsFileLosesOnlyItsDamagedMembersAndLogsEachOnce) {
    ScopedLogCapture capture;
    auto external = JSONDecoder().decode<ExternalSettings>(fixture("damaged-settings.json"));
    expectFieldsOfDamagedFixture(makeSettings(external, InternalSettings::defaultValue()));
    EXPECT_EQ(capture.texts(), logLinesOfExternalMembers);
    // The server's environment holds a token: the line names the key, never the value.
    for (const auto& line : capture.texts()) EXPECT_EQ(line.find("ghp_doNotLogMe"), std::string::npos) << line;
}

TEST(DamagedSettings, TheLegacyRecordFormReadsTheSameAndAlsoLogsItsOwnMembers) {
    ScopedLogCapture capture;
    auto settings = JSONDecoder().decode<Settings>(fixture("damaged-settings.json"));
    expectFieldsOfDamagedFixture(settings);
    auto expected = logLinesOfExternalMembers;
    expected.push_back(
        "[Error] Failed to decode Int for key codeCompletionDebounceMs at []: Error at coding path: "
        "'.codeCompletionDebounceMs': Expected to decode Int but found a string instead.");
    EXPECT_EQ(capture.texts(), expected);
}

}  // namespace
}  // namespace tolvane
