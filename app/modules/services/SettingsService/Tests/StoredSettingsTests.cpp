/*
 * Checks the stored forms of the settings record: the external form written to the settings file,
 * the internal form kept in the shared suite, and the record's own JSON form. Tests pin exact
 * bytes for the defaults and the formatting, round-trip a record with every field changed, and
 * trace how decoding falls back member by member, logs each failure, and counts unreadable members
 * per decoder. Two helpers build an external encoding with or without defaults left out, and a
 * record moved away from every default.
 */
#include "SettingsService.h"

#include "Dispatch.h"
#include "FoundationInterfaces.h"
#include "JSONDocument.h"
#include "SystemLog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// The formatting of the settings file as the tests expect it: indented, keys sorted at every
// level.
const JSONOutputFormatting prettySorted{.prettyPrinted = true, .sortedKeys = true};

// With doNotEncodeDefaultValues true, members at their defaults are left out, as in the settings
// file; with false, every member is written, as in the copy for sandboxed processes. The default
// formatting sorts keys without indenting, so the output can be compared byte for byte.
std::string encodeExternal(const ExternalSettings& settings, bool doNotEncodeDefaultValues,
                           JSONOutputFormatting formatting = {.sortedKeys = true}) {
    return externalSettingsEncoder(doNotEncodeDefaultValues, formatting).encode(settings);
}

// Every field away from its default.
Settings everythingChanged() {
    // Starting from the defaults and changing each field means a round trip that loses any field
    // shows up as a difference.
    Settings settings = defaultSettings();
    settings.allowAnonymousAnalytics = false;
    settings.pointReleaseXcodeExtensionToDebugApp = true;
    settings.automaticallyCheckForUpdates = false;
    settings.automaticallyUpdateXcodeSettings = true;
    settings.fileEditMode = FileEditMode::xcodeExtension;
    // The anthropic key is the same text that keychainAccount gives for that provider, as the last
    // test shows.
    settings.setLlmProviderSettings({{AIProvider::anthropic(), AIProviderSettings("kiv-keychain-key-ANTHROPIC_API_KEY",
                                                                                  std::nullopt, std::nullopt, 1)},
                                     {AIProvider::ollama(), AIProviderSettings(std::nullopt, "http://localhost:9/",
                                                                               std::nullopt, 2)}});
    settings.preferedProviders = {{"chat", AIProvider::anthropic()}, {"local", AIProvider::ollama()}};
    settings.reasoningModels = {{"anthropic/claude-sonnet-4.5", LLMReasoningSetting{true}}};
    // The list is deliberately unsorted, so a round trip that reordered it would fail the
    // equality.
    settings.enabledModels = {"b", "a"};
    settings.chatModeConfigurations = {{"agentChatMode", {"Be brief.", std::vector<std::string>{"edit", "read"}}}};
    settings.knownToolReferenceIds = {"read", "edit"};
    settings.toolPreferences = {ToolPreference("read", true)};
    settings.keyboardShortcuts = {{KeyboardShortcutKey::dismissChat, KeyboardShortcut(KeyEquivalent{"w"}, {KeyModifier::command})}};
    settings.setMcpServers(Settings::MCPServers{
        {"git", MCPServerStdioConfiguration{"git", "uvx", std::vector<std::string>{"mcp-server-git"},
                                            std::map<std::string, std::string>{{"A", "b"}}, false, std::nullopt}}});
    settings.codeCompletionProviderId = "inception";
    settings.enableCodeCompletion = true;
    settings.codeCompletionDebounceMs = 100;
    settings.multiLineCodeCompletionDisplayMode = MultiLineCodeCompletionDisplayMode::expandCompletionAddingSpaceInExistingCode;
    settings.queueMessagesWhileStreaming = false;
    settings.defaultLogLevel = LogLevel::trace;
    settings.enableDiskLogging = true;
    return settings;
}

TEST(StoredSettings, DefaultEncodingsAreByteExact) {
    // Members left unset in the default internal record, such as codeCompletionDebounceMs, are
    // absent from this output; once set, they appear, as the option test below shows.
    EXPECT_EQ(JSONEncoder::sortingKeys().encode(InternalSettings::defaultValue()),
              R"({"defaultLogLevel":"info","enableDiskLogging":false,"knownToolReferenceIds":[],)"
              R"("pointReleaseXcodeExtensionToDebugApp":false})");
    // A new settings file holds only what differs from the defaults.
    EXPECT_EQ(encodeExternal(ExternalSettings::defaultValue(), true, prettySorted), "{\n\n}");
    // The copy for sandboxed processes has every member.
    EXPECT_EQ(encodeExternal(ExternalSettings::defaultValue(), false),
              R"({"allowAnonymousAnalytics":true,"automaticallyCheckForUpdates":true,)"
              R"("automaticallyUpdateXcodeSettings":false,"codeCompletionProviderId":null,)"
              R"("enableCodeCompletion":false,"enabledModels":[],"fileEditMode":"direct I\/O",)"
              R"("keyboardShortcuts":{},"llmProviderSettings":{},"mcpServers":{},"preferedProviders":{},)"
              R"("reasoningModels":{},"toolPreferences":[],"userDefinedXcodeShortcuts":[]})");
}

TEST(StoredSettings, ASettingsFileIsPrettyPrintedWithSortedKeysAtEveryLevel) {
    ExternalSettings external;
    external.fileEditMode = FileEditMode::xcodeExtension;
    external.mcpServers = Settings::MCPServers{
        {"docs", MCPServerHttpConfiguration{"docs", "https://h/mcp", std::nullopt, true, std::nullopt}}};
    // Nested objects are sorted too ("disabled", "type", "url"), and each slash in the URL is
    // written as "\/".
    EXPECT_EQ(encodeExternal(external, true, prettySorted),
              "{\n"
              "  \"fileEditMode\" : \"Xcode Extension\",\n"
              "  \"mcpServers\" : {\n"
              "    \"docs\" : {\n"
              "      \"disabled\" : true,\n"
              "      \"type\" : \"http\",\n"
              "      \"url\" : \"https:\\/\\/h\\/mcp\"\n"
              "    }\n"
              "  }\n"
              "}");
}

// The external form must decode back to the same value for all four combinations of the option and
// the formatting, and makeSettings must join the external and internal parts into the original
// record.
TEST(StoredSettings, EveryStoredFormRoundTrips) {
    const Settings settings = everythingChanged();
    const auto external = ExternalSettings::from(settings);
    const auto internal = InternalSettings::from(settings);
    ScopedLogCapture capture;
    for (bool doNotEncodeDefaultValues : {true, false}) {
        for (auto formatting : {JSONOutputFormatting{}, prettySorted}) {
            auto text = encodeExternal(external, doNotEncodeDefaultValues, formatting);
            EXPECT_EQ(JSONDecoder().decode<ExternalSettings>(text), external) << text;
        }
    }
    auto internalText = JSONEncoder::sortingKeys().encode(internal);
    EXPECT_EQ(JSONDecoder().decode<InternalSettings>(internalText), internal);
    EXPECT_EQ(makeSettings(external, internal), settings);

    // The record's own form keeps everything but the fields it leaves out.
    auto expected = settings;
    // The record's own JSON does not write knownToolReferenceIds, and on decoding it ignores the
    // two log fields, so after a round trip those three come back at their defaults: empty, info
    // and false.
    expected.knownToolReferenceIds.clear();
    expected.defaultLogLevel = LogLevel::info;
    expected.enableDiskLogging = false;
    EXPECT_EQ(JSONDecoder().decode<Settings>(JSONEncoder().encode(settings)), expected);
    // An empty log means no member failed to decode in any of the reads above.
    EXPECT_TRUE(capture.texts().empty());
}

// Decoding the same text twice gives two unequal values, so equality depends on something the text
// does not carry. Re-encoding the first still gives the original text, so that part is never
// written.
TEST(StoredSettings, UserDefinedShortcutsSurviveAsBytesButNotAsIdentifiers) {
    ExternalSettings external;
    external.userDefinedXcodeShortcuts = {UserDefinedXcodeShortcut("Lint", "swiftlint", 0)};
    auto text = encodeExternal(external, true);
    auto first = JSONDecoder().decode<ExternalSettings>(text);
    auto second = JSONDecoder().decode<ExternalSettings>(text);
    EXPECT_NE(first, second);
    EXPECT_EQ(encodeExternal(first, true), text);
}

TEST(StoredSettings, ChatModeConfigurationsFollowTheirOwnRule) {
    // Traced from the table: no configurations means the member is absent in both modes. One empty
    // configuration is left out when defaults are left out, and is written as {"a":{}} when every
    // member is written. With an empty and a filled one, only the filled one is written, in both
    // modes.
    const ChatModeConfiguration empty{}, filled{"x", std::nullopt};
    struct Case {
        std::map<std::string, ChatModeConfiguration> configurations;
        std::optional<std::string> withDefaultsLeftOut;
        std::optional<std::string> withEveryMember;
    } cases[] = {
        {{}, std::nullopt, std::nullopt},
        {{{"a", empty}}, std::nullopt, R"({"a":{}})"},
        {{{"a", empty}, {"b", filled}}, R"({"b":{"customInstructions":"x"}})", R"({"b":{"customInstructions":"x"}})"},
    };
    for (const auto& c : cases) {
        ExternalSettings external;
        external.chatModeConfigurations = c.configurations;
        for (bool option : {true, false}) {
            // encodeToJSON returns a document, so this one member can be checked apart from the
            // rest.
            auto document = externalSettingsEncoder(option).encodeToJSON(external);
            const auto& expected = option ? c.withDefaultsLeftOut : c.withEveryMember;
            if (expected) {
                ASSERT_TRUE(document.contains("chatModeConfigurations")) << option;
                EXPECT_EQ(writeJSON(document["chatModeConfigurations"], {.sortedKeys = true}), *expected);
            } else {
                EXPECT_FALSE(document.contains("chatModeConfigurations")) << option;
            }
        }
    }
}

TEST(StoredSettings, TheOptionDecidesTheExternalFormOnlyAndMissingOrNonBooleanMeansOff) {
    ExternalSettings external;
    EXPECT_EQ(encodeExternal(external, true), "{}");
    auto withoutOption = JSONEncoder::sortingKeys();
    // An encoder without the option writes every member, and so does the string "true": only a
    // boolean true turns the option on.
    EXPECT_EQ(withoutOption.encode(external), encodeExternal(external, false));
    withoutOption.userInfo.insert_or_assign("doNotEncodeDefaultValues", std::string("true"));
    EXPECT_EQ(withoutOption.encode(external), encodeExternal(external, false));
    // With every member written, an unset provider id appears as null rather than being left out.
    EXPECT_NE(encodeExternal(external, false).find(R"("codeCompletionProviderId":null)"), std::string::npos);

    InternalSettings internal;
    internal.codeCompletionDebounceMs = 300;
    auto withOption = externalSettingsEncoder(true, {.sortedKeys = true});
    // The internal form ignores the option: the debounce is written along with the four members
    // still at their defaults.
    EXPECT_EQ(withOption.encode(internal), JSONEncoder::sortingKeys().encode(internal));
    EXPECT_EQ(withOption.encode(internal),
              R"({"codeCompletionDebounceMs":300,"defaultLogLevel":"info","enableDiskLogging":false,)"
              R"("knownToolReferenceIds":[],"pointReleaseXcodeExtensionToDebugApp":false})");
}

TEST(StoredSettings, OnlyADocumentThatIsNotAnObjectFailsAsAWhole) {
    ScopedLogCapture capture;
    // An array, a string, null, a truncated object and empty input all throw DecodingError for
    // each of the three types. An empty object instead decodes to the defaults, and nothing is
    // logged in either case.
    for (std::string_view text : {"[]", "\"settings\"", "null", "{\"a\":", ""}) {
        EXPECT_THROW(JSONDecoder().decode<ExternalSettings>(text), DecodingError) << text;
        EXPECT_THROW(JSONDecoder().decode<InternalSettings>(text), DecodingError) << text;
        EXPECT_THROW(JSONDecoder().decode<Settings>(text), DecodingError) << text;
    }
    EXPECT_EQ(JSONDecoder().decode<ExternalSettings>("{}"), ExternalSettings::defaultValue());
    EXPECT_EQ(JSONDecoder().decode<InternalSettings>("{}"), InternalSettings::defaultValue());
    EXPECT_EQ(JSONDecoder().decode<Settings>("{}"), defaultSettings());
    EXPECT_TRUE(capture.texts().empty());
}

TEST(StoredSettings, InternalMembersFallBackOneByOne) {
    ScopedLogCapture capture;
    // Two members hold unknown enum strings, and knownToolReferenceIds is null. Each of the three
    // falls back to its own default while the valid members are kept. Only the two enum failures
    // are logged, so the null falls back without a log line.
    auto internal = JSONDecoder().decode<InternalSettings>(
        R"({"defaultLogLevel":"warning","enableDiskLogging":true,"knownToolReferenceIds":null,)"
        R"("multiLineCodeCompletionDisplayMode":"Expand","codeCompletionDebounceMs":9})");
    InternalSettings expected;
    expected.enableDiskLogging = true;
    expected.codeCompletionDebounceMs = 9;
    EXPECT_EQ(internal, expected);
    EXPECT_EQ(capture.texts(),
              (std::vector<std::string>{
                  "[Error] Failed to decode LogLevel for key defaultLogLevel at []: Error at coding path: "
                  "'.defaultLogLevel': Cannot initialize LogLevel from invalid String value.",
                  "[Error] Failed to decode MultiLineCodeCompletionDisplayMode for key multiLineCodeCompletionDisplayMode "
                  "at []: Error at coding path: '.multiLineCodeCompletionDisplayMode': Cannot initialize "
                  "MultiLineCodeCompletionDisplayMode from invalid String value."}));
}

TEST(StoredSettings, UnreadableMembersAreCountedForTheDecoderThatReadThem) {
    ScopedLogCapture capture;
    const std::string damaged = R"({"defaultLogLevel":"warning","multiLineCodeCompletionDisplayMode":"Expand"})";
    JSONDecoder counting;
    UnreadableMemberCounter unreadableMembers(counting);
    JSONDecoder other;
    UnreadableMemberCounter otherMembers(other);
    // Read on a worker thread: the count goes with the decoder, not the thread.
    spawn([&] { return counting.decode<InternalSettings>(damaged); }).value();
    other.decode<InternalSettings>("{}");
    JSONDecoder().decode<InternalSettings>(damaged);  // no counter: logged only
    EXPECT_EQ(unreadableMembers.count(), 2);
    EXPECT_EQ(otherMembers.count(), 0);
    // Four lines: the two invalid members are logged once by the counted decode and once by the
    // decode without a counter.
    EXPECT_EQ(capture.texts().size(), 4u);
}

TEST(StoredSettings, TheRecordFormWritesWhatItMustAndIgnoresTheLogFields) {
    ScopedLogCapture capture;
    // Decoding the record's own form ignores the log fields ("error" and true give info and false)
    // but keeps knownToolReferenceIds. The shortcut stored under "closeChat" is dropped, with one
    // log line.
    auto settings = JSONDecoder().decode<Settings>(
        R"({"defaultLogLevel":"error","enableDiskLogging":true,"knownToolReferenceIds":["x"],)"
        R"("keyboardShortcuts":{"closeChat":{"key":"w","modifiers":[]}}})");
    EXPECT_EQ(settings.defaultLogLevel, LogLevel::info);
    EXPECT_FALSE(settings.enableDiskLogging);
    EXPECT_EQ(settings.knownToolReferenceIds, std::vector<std::string>{"x"});
    EXPECT_TRUE(settings.keyboardShortcuts.empty());
    EXPECT_EQ(capture.texts().size(), 1u);

    // Encoding writes null for the unset provider id rather than leaving it out, omits the five
    // members checked below, and writes the other 17.
    auto document = JSONEncoder().encodeToJSON(settings);
    EXPECT_TRUE(document.at("codeCompletionProviderId").is_null());
    for (const char* absent : {"knownToolReferenceIds", "defaultLogLevel", "enableDiskLogging",
                               "multiLineCodeCompletionDisplayMode", "queueMessagesWhileStreaming"}) {
        EXPECT_FALSE(document.contains(absent)) << absent;
    }
    EXPECT_EQ(document.size(), 17u);
    // The null written above decodes back to an empty optional.
    EXPECT_FALSE(JSONDecoder().decodeFromJSON<Settings>(document).codeCompletionProviderId);
}

TEST(StoredSettings, KeychainAccountsAndTheSettingsFileLocation) {
    // Each account name is a shared prefix followed by a name for that provider.
    EXPECT_EQ(keychainAccount(AIProvider::anthropic()), "kiv-keychain-key-ANTHROPIC_API_KEY");
    EXPECT_EQ(keychainAccount(AIProvider::claudeCode()), "kiv-keychain-key-CLAUDE_CODE_PATH");
    EXPECT_EQ(keychainAccount(AIProvider::ollama()), "kiv-keychain-key-OLLAMA_API_KEY") << "as the others are named";

    // TemporaryHome changes the home folder for the test, so the expected location is built from
    // its path.
    testing::TemporaryHome home;
    auto fileManager = FileManager::create();
    EXPECT_EQ(settingsFileLocation(*fileManager), home.path() / ".kiv" / "settings.json");
}

}  // namespace
}  // namespace tolvane
