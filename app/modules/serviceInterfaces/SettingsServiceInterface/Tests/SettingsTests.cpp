/*
 * Tests the settings record. Construction and every write of the provider settings keep only
 * preferred providers that are configured, while tool preferences are matched by exact name.
 * Equality includes the log fields and API keys. Copies share the MCP server map until one copy
 * changes it, and a throwing change leaves the map as it was. The record types AIProviderSettings,
 * ChatModeConfiguration, ToolPreference and LLMReasoningSetting have their JSON forms and failure
 * kinds checked.
 */
#include "SettingsServiceInterface.h"
#include "SettingsTestValues.h"

#include "CodingTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace tolvane {
namespace {

using namespace tolvane::testing;

// Only the two provider maps vary; the positional list must follow the constructor's field order.
Settings makeSettings(std::map<std::string, AIProvider> preferedProviders, Settings::ProviderSettings providers) {
    return Settings(false, true, true, false, FileEditMode::directIO, std::move(preferedProviders), std::move(providers),
                    {}, {}, {}, {}, {}, {}, {}, {}, LogLevel::info, false, std::nullopt, false, 250,
                    MultiLineCodeCompletionDisplayMode::expandCompletionOverExistingCodeWhenTriggered, true);
}

// The "completion" entry names a provider with no settings and is dropped. With no providers at
// all, every preferred entry is dropped.
TEST(Settings, ConstructionKeepsOnlyPreferredProvidersThatAreConfigured) {
    auto settings = makeSettings({{"chat", AIProvider::anthropic()}, {"completion", AIProvider::openAI()}},
                                 {{AIProvider::anthropic(), configured(1)}});
    EXPECT_EQ(settings.preferedProviders, (std::map<std::string, AIProvider>{{"chat", AIProvider::anthropic()}}));
    EXPECT_TRUE(makeSettings({{"chat", AIProvider::anthropic()}}, {}).preferedProviders.empty());
}

// Assigning the field directly skips the filter, so all 3 entries stay. A later provider change
// refilters: "chat" names an unconfigured provider, which leaves 2. Removing the last provider
// those entries name leaves 0.
TEST(Settings, EveryWriteOfTheProviderSettingsReappliesTheFilter) {
    auto settings = makeSettings({}, {{AIProvider::anthropic(), configured(1)}, {AIProvider::ollama(), configured(2)}});
    settings.preferedProviders = {{"chat", AIProvider::groq()}, {"a", AIProvider::anthropic()}, {"b", AIProvider::anthropic()}};
    EXPECT_EQ(settings.preferedProviders.size(), 3u) << "a plain write keeps the map";

    settings.modifyLlmProviderSettings(
        [](auto& providers) { providers.at(AIProvider::ollama()).baseUrl = "http://localhost:1"; });
    EXPECT_EQ(settings.preferedProviders.size(), 2u) << "an unrelated in-place change still filters";
    EXPECT_FALSE(settings.preferedProviders.contains("chat"));

    auto providers = settings.llmProviderSettings();
    providers.erase(AIProvider::anthropic());
    settings.setLlmProviderSettings(providers);
    EXPECT_TRUE(settings.preferedProviders.empty());
}

// setToolPreference updates only the first entry with the exact name, so the second "read" stays
// false, and it appends an unknown name at the end. Lookups are case-sensitive.
TEST(Settings, ToolPreferencesChangeOnlyTheFirstExactMatch) {
    auto settings = makeSettings({}, {});
    settings.toolPreferences = {ToolPreference("read", false), ToolPreference("edit", false), ToolPreference("read", false)};
    settings.setToolPreference("read", true);
    settings.setToolPreference("shell", true);
    EXPECT_EQ(settings.toolPreferences,
              (std::vector<ToolPreference>{ToolPreference("read", true), ToolPreference("edit", false),
                                           ToolPreference("read", false), ToolPreference("shell", true)}));
    EXPECT_TRUE(settings.shouldAlwaysApprove("read"));
    EXPECT_FALSE(settings.shouldAlwaysApprove("Read"));
    EXPECT_FALSE(settings.toolPreference("EDIT"));
    EXPECT_EQ(settings.toolPreference("edit"), ToolPreference("edit", false));
}

// Changing only the default log level, or only an API key, makes the records unequal.
TEST(Settings, EqualityCoversLogFieldsAndApiKeys) {
    auto a = makeSettings({}, {{AIProvider::openAI(), configured(1)}});
    auto b = a;
    EXPECT_EQ(a, b);
    b.defaultLogLevel = LogLevel::debug;
    EXPECT_NE(a, b);
    b = a;
    b.modifyLlmProviderSettings([](auto& providers) { providers.at(AIProvider::openAI()).apiKey = "k"; });
    EXPECT_NE(a, b);
}

// The command is the name plus "-mcp", so "git" runs "git-mcp".
MCPServerConfiguration stdioServer(std::string name) {
    std::string command = name + "-mcp";
    return MCPServerStdioConfiguration{std::move(name), std::move(command), std::nullopt, std::nullopt, false,
                                       std::nullopt};
}

Settings::MCPServers twoServers() { return {{"git", stdioServer("git")}, {"docs", stdioServer("docs")}}; }

// Copies of a record share one server map until one of them changes it.
TEST(Settings, ServersChangedInOneCopyStayAsTheyWereInTheOthers) {
    // Each change runs on a fresh copy. Both the source and a second copy taken before the change
    // must still hold the two servers, whether the change adds, edits, removes, replaces or goes
    // through the selector.
    auto original = makeSettings({}, {});
    original.setMcpServers(twoServers());
    const struct {
        const char* how;
        std::function<void(Settings&)> change;
    } changes[] = {
        {"a server added",
         [](Settings& s) { s.modifyMcpServers([](auto& m) { m.emplace("web", stdioServer("web")); }); }},
        {"a server's field changed",
         [](Settings& s) { s.modifyMcpServers([](auto& m) { m.at("git").setDisabled(true); }); }},
        {"a server removed", [](Settings& s) { s.modifyMcpServers([](auto& m) { m.erase("docs"); }); }},
        {"the map replaced", [](Settings& s) { s.setMcpServers(Settings::MCPServers{}); }},
        {"through the field selector",
         [](Settings& s) { SettingsKeyPaths::mcpServers().set(s, {{"web", stdioServer("web")}}); }},
    };
    for (const auto& [how, change] : changes) {
        Settings edited = original;
        const Settings other = original;
        change(edited);
        EXPECT_NE(edited, original) << how;
        EXPECT_EQ(original.mcpServers(), twoServers()) << how;
        EXPECT_EQ(other.mcpServers(), twoServers()) << how;
    }
}

// The closure empties the map and then throws. The record must still hold both servers, so a
// change takes effect only when the closure returns.
TEST(Settings, ServersChangeThatThrowsLeavesTheRecordAsItWas) {
    auto settings = makeSettings({}, {});
    settings.setMcpServers(twoServers());
    auto refused = [](Settings::MCPServers& m) {
        m.clear();
        throw std::runtime_error("refused");
    };
    EXPECT_THROW(settings.modifyMcpServers(refused), std::runtime_error);
    EXPECT_EQ(settings.mcpServers(), twoServers());
}

// Equality compares the servers, whether or not the two records share them.
TEST(Settings, EqualityComparesTheServersNotTheirSharing) {
    // Records built separately are equal, and a change that is undone restores equality. An
    // emptied map equals a record whose servers were never set.
    auto a = makeSettings({}, {});
    a.setMcpServers(twoServers());
    auto b = makeSettings({}, {});
    b.setMcpServers(twoServers());
    EXPECT_EQ(a, b) << "built apart";
    b.modifyMcpServers([](auto& m) { m.at("git").setDisabled(true); });
    EXPECT_NE(a, b);
    b.modifyMcpServers([](auto& m) { m.at("git").setDisabled(false); });
    EXPECT_EQ(a, b) << "changed and changed back";

    auto emptied = a;
    emptied.modifyMcpServers([](auto& m) { m.clear(); });
    EXPECT_EQ(emptied, makeSettings({}, {})) << "no servers, however it came about";
    EXPECT_TRUE(makeSettings({}, {}).mcpServers().empty());
}

// createdOrder is required and must be an integer: a string is typeMismatch and 1.5 is
// dataCorrupted. Absent members are not written, and a null apiKey reads as absent. Unsorted
// output starts with createdOrder, then apiKey, baseUrl and executable.
TEST(SettingsRecords, ProviderSettingsNeedAnIntegerCreatedOrder) {
    EXPECT_EQ(compactJSON(configured(3)), R"({"createdOrder":3})");
    EXPECT_EQ(fromJSON<AIProviderSettings>(R"({"createdOrder":3,"apiKey":null})"), configured(3));
    AIProviderSettings full("k", "https://h/", "/usr/bin/claude", -1);
    EXPECT_EQ(JSONEncoder().encode(full),
              R"({"createdOrder":-1,"apiKey":"k","baseUrl":"https:\/\/h\/","executable":"\/usr\/bin\/claude"})");
    EXPECT_EQ(fromJSON<AIProviderSettings>(JSONEncoder().encode(full)), full);
    EXPECT_EQ(decodingFailure<AIProviderSettings>(R"({"apiKey":"k"})"), keyNotFound);
    EXPECT_EQ(decodingFailure<AIProviderSettings>(R"({"createdOrder":"1"})"), typeMismatch);
    EXPECT_EQ(decodingFailure<AIProviderSettings>(R"({"createdOrder":1.5})"), dataCorrupted);
}

// Tools are written without duplicates and in sorted order, so b,a,b becomes a,b. An empty list is
// still written as [], and an absent one is left out. Reading keeps the order and duplicates as
// they stand, and a null customInstructions reads as absent.
TEST(SettingsRecords, ChatModeToolsAreWrittenDistinctAndSortedAndReadAsTheyStand) {
    struct Case {
        ChatModeConfiguration configuration;
        std::string_view json;
    } cases[] = {
        {{"Be brief.", std::vector<std::string>{"b", "a", "b"}}, R"({"customInstructions":"Be brief.","tools":["a","b"]})"},
        {{std::nullopt, std::vector<std::string>{}}, R"({"tools":[]})"},
        {{std::nullopt, std::nullopt}, "{}"},
    };
    for (const auto& c : cases) EXPECT_EQ(compactJSON(c.configuration), c.json);
    EXPECT_EQ(fromJSON<ChatModeConfiguration>(R"({"tools":["z","a","z"],"customInstructions":null})"),
              (ChatModeConfiguration{std::nullopt, std::vector<std::string>{"z", "a", "z"}}));
}

// The tool name is written under "toolId", and both it and "alwaysApprove" are required. A missing
// isEnabled reads as false, and a string value is typeMismatch.
TEST(SettingsRecords, ToolPreferencesTravelUnderToolIdAndReasoningDefaultsOff) {
    EXPECT_EQ(compactJSON(ToolPreference("read", true)), R"({"alwaysApprove":true,"toolId":"read"})");
    EXPECT_EQ(fromJSON<ToolPreference>(R"({"toolId":"read","alwaysApprove":false})"), ToolPreference("read", false));
    EXPECT_EQ(decodingFailure<ToolPreference>(R"({"toolReferenceId":"read","alwaysApprove":false})"), keyNotFound);
    EXPECT_EQ(decodingFailure<ToolPreference>(R"({"toolId":"read"})"), keyNotFound);

    EXPECT_EQ(compactJSON(LLMReasoningSetting{false}), R"({"isEnabled":false})");
    EXPECT_EQ(fromJSON<LLMReasoningSetting>("{}"), LLMReasoningSetting{false});
    EXPECT_EQ(fromJSON<LLMReasoningSetting>(R"({"isEnabled":true})"), LLMReasoningSetting{true});
    EXPECT_EQ(decodingFailure<LLMReasoningSetting>(R"({"isEnabled":"true"})"), typeMismatch);
}

}  // namespace
}  // namespace tolvane
