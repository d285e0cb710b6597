// The stored places of the settings: what a load makes of them and what a
// persist writes, in the host app and elsewhere.
#include "SettingsStoreTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace tolvane {
namespace {

using namespace tolvane::testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

constexpr std::string_view kAnthropicItem = "kiv-keychain-key-ANTHROPIC_API_KEY";
constexpr std::string_view kOpenAIItem = "kiv-keychain-key-OPENAI_API_KEY";

class SettingsStorageTest : public SettingsStoreTest {};

TEST_F(SettingsStorageTest, FirstStartWithNothingStoredUsesTheDefaultsAndWritesNothing) {
    actAsHostApp();
    ScopedLogCapture capture;
    auto store = makeStore();

    EXPECT_EQ(store->values(), defaultSettings());
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"[Log] No settings found. Starting with default values."});
    EXPECT_FALSE(fs::exists(settingsFile().parent_path()));
    EXPECT_EQ(suite_->object(SettingsStorageKeys::internalSettings), std::nullopt);
    EXPECT_EQ(suite_->object(SettingsStorageKeys::externalSettingsForSandboxedProcesses), std::nullopt);
}

TEST_F(SettingsStorageTest, FirstPersistWritesTheNonDefaultsTheCopyTheInternalPartAndTheMirrors) {
    actAsHostApp();
    auto store = makeStore();
    Settings changed = store->values();
    changed.enableCodeCompletion = true;
    changed.enabledModels = {"openai/gpt-5"};
    changed.pointReleaseXcodeExtensionToDebugApp = true;
    changed.defaultLogLevel = LogLevel::debug;
    changed.enableDiskLogging = true;
    changed.codeCompletionDebounceMs = 100;
    store->update(changed);  // on the main thread: persisted when it returns

    EXPECT_EQ(settingsFileContent(), "{\n"
                                     "  \"enableCodeCompletion\" : true,\n"
                                     "  \"enabledModels\" : [\n"
                                     "    \"openai\\/gpt-5\"\n"
                                     "  ]\n"
                                     "}");
    // The copy for the other processes: the file's bytes, which read as the record.
    EXPECT_EQ(suiteBytes(SettingsStorageKeys::externalSettingsForSandboxedProcesses), settingsFileContent());
    EXPECT_EQ(JSONDecoder().decode<ExternalSettings>(*suiteBytes(SettingsStorageKeys::externalSettingsForSandboxedProcesses)),
              ExternalSettings::from(changed));
    EXPECT_EQ(suiteBytes(SettingsStorageKeys::internalSettings),
              R"({"codeCompletionDebounceMs":100,"defaultLogLevel":"debug","enableDiskLogging":true,)"
              R"("knownToolReferenceIds":[],"pointReleaseXcodeExtensionToDebugApp":true})");
    EXPECT_TRUE(suite_->boolValue("pointReleaseXcodeExtensionToDebugApp"));
    EXPECT_EQ(suite_->string("defaultLogLevel"), "debug");
    EXPECT_TRUE(suite_->boolValue("enableDiskLogging"));

    // Both hold tokens of MCP servers: readable by the user alone.
    EXPECT_EQ(permissions(settingsFile().parent_path()), fs::perms::owner_all);
    EXPECT_EQ(permissions(settingsFile()), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(permissions(UserDefaults::folder() / (std::string(kSharedSuite) + ".plist")),
              fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_EQ(makeStore()->values(), changed);
}

TEST_F(SettingsStorageTest, MergeKeepsUnknownMembersAndWritesDefaultsOnlyWhereTheFileHadThem) {
    writeSettingsFile(R"({"enableCodeCompletion": true, "allowAnonymousAnalytics": true, "futureFeature": {"a": 1}})");
    actAsHostApp();
    auto store = makeStore();
    ASSERT_TRUE(store->value(&Settings::enableCodeCompletion));

    store->update(&Settings::enableCodeCompletion, false);

    EXPECT_EQ(settingsFileContent(), "{\n"
                                     "  \"allowAnonymousAnalytics\" : true,\n"
                                     "  \"enableCodeCompletion\" : false,\n"
                                     "  \"futureFeature\" : {\n"
                                     "    \"a\" : 1\n"
                                     "  }\n"
                                     "}");
    EXPECT_EQ(settingsFolderEntries(), std::vector<std::string>{"settings.json"}) << "a clean file needs no copy";
}

// The merge never deleted a member, so clearing every configuration came back
// on the next load.
TEST_F(SettingsStorageTest, ClearingEveryChatModeConfigurationIsSaved) {
    writeSettingsFile(R"({"chatModeConfigurations": {"agent": {"customInstructions": "Be brief."}}})");
    actAsHostApp();
    auto store = makeStore();
    ASSERT_EQ(store->value(&Settings::chatModeConfigurations).size(), 1u);

    store->update(&Settings::chatModeConfigurations, std::map<std::string, ChatModeConfiguration>{});

    EXPECT_THAT(*settingsFileContent(), Not(HasSubstr("chatModeConfigurations")));
    EXPECT_TRUE(makeStore()->value(&Settings::chatModeConfigurations).empty());
}

TEST_F(SettingsStorageTest, ApiKeysLiveInTheKeychainAndTheStoredFormsHoldTheItemName) {
    actAsHostApp();
    auto store = makeStore();
    store->update(SettingsKeyPaths::llmProviderSettings(),
                  Settings::ProviderSettings{{AIProvider::anthropic(), providerWithKey("sk-ant-secret", 1)}});

    EXPECT_EQ(keychainItem(AIProvider::anthropic()), "sk-ant-secret");
    for (const auto& stored :
         {*settingsFileContent(), *suiteBytes(SettingsStorageKeys::externalSettingsForSandboxedProcesses)}) {
        EXPECT_THAT(stored, HasSubstr(R"("apiKey")"));
        EXPECT_THAT(stored, HasSubstr(std::string(kAnthropicItem)));
        EXPECT_THAT(stored, Not(HasSubstr("sk-ant-secret")));
    }
    EXPECT_EQ(store->values().llmProviderSettings().at(AIProvider::anthropic()).apiKey, "sk-ant-secret")
        << "memory keeps the key itself";
    EXPECT_EQ(makeStore()->values().llmProviderSettings().at(AIProvider::anthropic()).apiKey, "sk-ant-secret");

    // Dropping the key is the one way to remove its item.
    store->update(SettingsKeyPaths::llmProviderSettings(),
                  Settings::ProviderSettings{{AIProvider::anthropic(), providerWithKey(std::nullopt, 1)}});
    EXPECT_EQ(keychainItem(AIProvider::anthropic()), std::nullopt);
}

TEST_F(SettingsStorageTest, ProviderWhoseItemIsMissingIsDroppedWithItsPreferences) {
    writeSettingsFile(R"({"llmProviderSettings": {"anthropic": {"apiKey": "kiv-keychain-key-ANTHROPIC_API_KEY",)"
                      R"( "createdOrder": 1}, "ollama": {"apiKey": "local-token", "createdOrder": 2}},)"
                      R"( "preferedProviders": {"chat": "anthropic", "local": "ollama"}})");
    actAsHostApp();
    auto settings = makeStore()->values();
    EXPECT_FALSE(settings.llmProviderSettings().contains(AIProvider::anthropic()));
    EXPECT_EQ(settings.preferedProviders, (std::map<std::string, AIProvider>{{"local", AIProvider::ollama()}}));
    // Without a keychain item there is nothing to look up: the entry stays.
    EXPECT_EQ(settings.llmProviderSettings().at(AIProvider::ollama()).apiKey, "local-token");
}

// A damaged provider entry empties the providers; the next save of anything
// used to remove every key from the keychain for good.
TEST_F(SettingsStorageTest, DamagedProviderEntryDoesNotWipeTheKeychain) {
    storeKeychainItem(AIProvider::anthropic(), "sk-ant");
    storeKeychainItem(AIProvider::openAI(), "sk-oai");
    writeSettingsFile(R"({"llmProviderSettings": {)"
                      R"("anthropic": {"apiKey": "kiv-keychain-key-ANTHROPIC_API_KEY", "createdOrder": 1},)"
                      R"("openai": {"apiKey": "kiv-keychain-key-OPENAI_API_KEY", "createdOrder": "second"}}})");
    actAsHostApp();
    auto store = makeStore();
    ASSERT_TRUE(store->values().llmProviderSettings().empty());

    store->update(&Settings::enableCodeCompletion, true);

    EXPECT_EQ(keychainItem(AIProvider::anthropic()), "sk-ant");
    EXPECT_EQ(keychainItem(AIProvider::openAI()), "sk-oai");
}

// A locked or unavailable keychain at load used to drop every provider, and
// the next save removed their keys.
TEST_F(SettingsStorageTest, KeyThatCouldNotBeReadIsKeptAsUnknown) {
    storeKeychainItem(AIProvider::anthropic(), "sk-ant");
    writeSettingsFile(R"({"llmProviderSettings": {"anthropic": {"apiKey": "kiv-keychain-key-ANTHROPIC_API_KEY",)"
                      R"( "createdOrder": 1, "baseUrl": "https://proxy.example"}}})");
    actAsHostApp();
    secrets_->setAvailable(false);
    auto store = makeStore();
    const auto providers = store->values().llmProviderSettings();
    ASSERT_TRUE(providers.contains(AIProvider::anthropic()));
    EXPECT_TRUE(isSecuredValuePlaceholder(*providers.at(AIProvider::anthropic()).apiKey))
        << "never taken for a key, never stored as one";

    secrets_->setAvailable(true);
    store->update(&Settings::enableCodeCompletion, true);

    EXPECT_EQ(keychainItem(AIProvider::anthropic()), "sk-ant");
    EXPECT_THAT(*settingsFileContent(), HasSubstr(std::string(kAnthropicItem)));
    EXPECT_THAT(*settingsFileContent(), HasSubstr("proxy.example"));
    EXPECT_EQ(makeStore()->values().llmProviderSettings().at(AIProvider::anthropic()).apiKey, "sk-ant");
}

// A failed keychain save passed as success, and the reload then dropped the
// provider.
TEST_F(SettingsStorageTest, FailedKeychainSaveFailsThePersistAndKeepsTheValue) {
    actAsHostApp();
    auto store = makeStore();
    secrets_->setAvailable(false);
    ScopedLogCapture capture;
    const Settings::ProviderSettings providers{{AIProvider::openAI(), providerWithKey("sk-oai", 1)}};

    store->update(SettingsKeyPaths::llmProviderSettings(), providers);

    const auto lines = messages(capture);
    EXPECT_THAT(lines, Contains("[Error] Failed to save secured value for " + std::string(kOpenAIItem)));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[Error] Failed to persist settings"), 1);
    EXPECT_EQ(store->values().llmProviderSettings(), providers);
    EXPECT_FALSE(fs::exists(settingsFile())) << "a failed persist writes no file";
    EXPECT_EQ(suite_->object(SettingsStorageKeys::internalSettings), std::nullopt);
    for (const auto& line : capture.texts()) EXPECT_THAT(line, Not(HasSubstr("sk-oai")));

    secrets_->setAvailable(true);
    store->update(&Settings::enableCodeCompletion, true);
    EXPECT_EQ(keychainItem(AIProvider::openAI()), "sk-oai");
    EXPECT_EQ(makeStore()->values().llmProviderSettings(), providers);
}

// A provider without a keychain item used to have its key written in clear
// text, and its entry dropped at the next load.
TEST_F(SettingsStorageTest, ProviderWithoutKeychainItemNeverHasItsKeyWrittenAndKeepsItsEntry) {
    actAsHostApp();
    auto store = makeStore();
    store->update(SettingsKeyPaths::llmProviderSettings(),
                  Settings::ProviderSettings{
                      {AIProvider::ollama(), providerWithKey("ollama-secret", 1, "http://localhost:11434")}});

    for (const auto& stored :
         {*settingsFileContent(), *suiteBytes(SettingsStorageKeys::externalSettingsForSandboxedProcesses)}) {
        EXPECT_THAT(stored, HasSubstr("localhost:11434"));
        EXPECT_THAT(stored, Not(HasSubstr("ollama-secret")));
    }
    EXPECT_EQ(secrets_->itemCount(), 0u);
    EXPECT_EQ(makeStore()->values().llmProviderSettings(),
              (Settings::ProviderSettings{
                  {AIProvider::ollama(), providerWithKey(std::nullopt, 1, "http://localhost:11434")}}));
}

// A persist outside the host app used to write "internalSettings" and then
// fail at the file.
TEST_F(SettingsStorageTest, OutsideTheHostAppAPersistWritesNothing) {
    setSuiteBytes(SettingsStorageKeys::externalSettingsForSandboxedProcesses, R"({"enableCodeCompletion": true})");
    actAsExtension();
    auto store = makeStore();
    ASSERT_TRUE(store->value(&Settings::enableCodeCompletion));
    ScopedLogCapture capture;

    store->update(&Settings::codeCompletionDebounceMs, std::int64_t{100});

    EXPECT_THAT(messages(capture), ElementsAre("[Error] Could not find where to save settings.",
                                               "[Error] Failed to persist settings"));
    EXPECT_EQ(store->value(&Settings::codeCompletionDebounceMs), 100) << "kept in memory";
    EXPECT_EQ(suite_->object(SettingsStorageKeys::internalSettings), std::nullopt);
    EXPECT_FALSE(fs::exists(settingsFile()));
}

TEST_F(SettingsStorageTest, TheExtensionReadsTheCopyThePlaceholderAndTheMirror) {
    setSuiteBytes(SettingsStorageKeys::externalSettingsForSandboxedProcesses,
                  R"({"llmProviderSettings": {"anthropic": {"apiKey": "kiv-keychain-key-ANTHROPIC_API_KEY",)"
                  R"( "createdOrder": 1}}})");
    setSuiteBytes(SettingsStorageKeys::internalSettings, R"({"pointReleaseXcodeExtensionToDebugApp": false})");
    suite_->set(true, "pointReleaseXcodeExtensionToDebugApp");
    writeSettingsFile(R"({"enableCodeCompletion": true})");
    actAsExtension();
    auto settings = makeStore()->values();

    EXPECT_EQ(settings.llmProviderSettings().at(AIProvider::anthropic()).apiKey,
              "<cannot load secured value for kiv-keychain-key-ANTHROPIC_API_KEY>");
    EXPECT_TRUE(settings.pointReleaseXcodeExtensionToDebugApp) << "the mirror wins";
    EXPECT_FALSE(settings.enableCodeCompletion) << "the file is the host app's";
}

// Everything is encoded and merged before the first write, so a value that
// cannot be stored leaves every place as it was (it used to reach the keychain
// and "internalSettings" first).
TEST_F(SettingsStorageTest, PersistThatCannotEncodeLeavesStorageAsItWas) {
    actAsHostApp();
    auto store = makeStore();
    Settings first = store->values();
    first.setLlmProviderSettings({{AIProvider::anthropic(), providerWithKey("sk-1", 1)}});
    store->update(first);
    const auto file = settingsFileContent();
    const auto internal = suiteBytes(SettingsStorageKeys::internalSettings);

    Settings second = store->values();
    second.setLlmProviderSettings({{AIProvider::anthropic(), providerWithKey("sk-2", 1)}});
    second.codeCompletionDebounceMs = 50;
    second.enabledModels = {"not UTF-8 \xff"};
    ScopedLogCapture capture;
    store->update(second);

    EXPECT_THAT(messages(capture), Contains("[Error] Failed to persist settings"));
    EXPECT_EQ(keychainItem(AIProvider::anthropic()), "sk-1");
    EXPECT_EQ(suiteBytes(SettingsStorageKeys::internalSettings), internal);
    EXPECT_EQ(settingsFileContent(), file);
    EXPECT_EQ(store->values(), second);
}

// The file used to be written in place, so a crash mid-write truncated it.
TEST_F(SettingsStorageTest, TheFileIsReplacedNeverRewrittenInPlace) {
    const std::string original = R"({"enableCodeCompletion": true})";
    writeSettingsFile(original);
    const fs::path link = settingsFile().parent_path() / "old-settings.json";
    fs::create_hard_link(settingsFile(), link);
    actAsHostApp();
    auto store = makeStore();

    store->update(&Settings::enableCodeCompletion, false);

    EXPECT_EQ(readFile(link), original) << "the old file was left whole";
    EXPECT_THAT(*settingsFileContent(), HasSubstr("false"));
    EXPECT_EQ(settingsFolderEntries(), (std::vector<std::string>{"old-settings.json", "settings.json"}));
}

// An unreadable file used to be silently overwritten by the first save.
TEST_F(SettingsStorageTest, FileThatCouldNotBeReadInFullIsCopiedBeforeTheFirstSave) {
    struct Case {
        const char* name;
        std::string content;
        const char* loadLine;
    } cases[] = {
        {"not JSON", "{ \"enableCodeCompletion\": tru", "[Error] Failed to decode external settings"},
        {"an array", "[1, 2]", "[Error] Failed to decode external settings"},
        {"a damaged member", R"({"allowAnonymousAnalytics": "yes", "enableCodeCompletion": true})",
         "[Error] Failed to decode Bool for key allowAnonymousAnalytics at []"},
    };
    actAsHostApp();
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        fs::remove_all(settingsFile().parent_path());
        writeSettingsFile(testCase.content);
        ScopedLogCapture capture;
        auto store = makeStore();
        EXPECT_THAT(messages(capture), Contains(testCase.loadLine));
        EXPECT_EQ(suiteBytes(SettingsStorageKeys::externalSettingsForSandboxedProcesses), testCase.content)
            << "the other processes still get the file's bytes";

        store->update(&Settings::automaticallyUpdateXcodeSettings, true);

        auto entries = settingsFolderEntries();
        ASSERT_EQ(entries.size(), 2u);
        ASSERT_THAT(entries[1], ::testing::StartsWith("settings.json.unreadable-"));
        const fs::path copy = settingsFile().parent_path() / entries[1];
        EXPECT_EQ(readFile(copy), testCase.content);
        EXPECT_EQ(permissions(copy), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_THAT(capture.texts(),
                    Contains("[Error] The settings file could not be read in full; kept a copy of it at " +
                             copy.string()));
        EXPECT_THAT(*settingsFileContent(), HasSubstr("automaticallyUpdateXcodeSettings"));

        store->update(&Settings::automaticallyUpdateXcodeSettings, false);
        EXPECT_EQ(settingsFolderEntries().size(), 2u) << "one copy, before the first save only";
    }
}

TEST_F(SettingsStorageTest, FileThatCannotBeReadIsNeverReplaced) {
    fs::create_directories(settingsFile());  // a folder where the file should be
    actAsHostApp();
    auto store = makeStore();
    ScopedLogCapture capture;

    store->update(&Settings::enableCodeCompletion, true);

    EXPECT_THAT(messages(capture), Contains("[Error] Failed to persist settings"));
    EXPECT_TRUE(fs::is_directory(settingsFile()));
    EXPECT_EQ(suite_->object(SettingsStorageKeys::internalSettings), std::nullopt);
}

TEST_F(SettingsStorageTest, UnreadableInternalPartFallsBackToItsDefaults) {
    setSuiteBytes(SettingsStorageKeys::internalSettings, "[]");
    writeSettingsFile(R"({"enableCodeCompletion": true})");
    actAsHostApp();
    ScopedLogCapture capture;
    auto settings = makeStore()->values();
    EXPECT_THAT(messages(capture), ElementsAre("[Error] Failed to decode internal settings"));
    EXPECT_EQ(settings.codeCompletionDebounceMs, 250);
    EXPECT_TRUE(settings.enableCodeCompletion);
}

// ---- The legacy record ----

std::string legacyRecord(bool enableCodeCompletion) {
    Settings settings = defaultSettings();
    settings.enableCodeCompletion = enableCodeCompletion;
    settings.enabledModels = {"legacy-model"};
    settings.setLlmProviderSettings(
        {{AIProvider::anthropic(), AIProviderSettings(std::string(kAnthropicItem), std::nullopt, std::nullopt, 1)}});
    return JSONEncoder().encode(settings);
}

TEST_F(SettingsStorageTest, LegacyRecordIsLoadedThenMovedToItsNewPlaces) {
    storeKeychainItem(AIProvider::anthropic(), "sk-legacy");
    setSuiteBytes(SettingsStorageKeys::appWideSettings, legacyRecord(true));
    writeSettingsFile(R"({"enableCodeCompletion": false})");
    actAsHostApp();
    ScopedLogCapture capture;
    auto store = makeStore();

    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"[Log] Starting to migrate settings to the new location",
                                                         "[Log] Loaded from legacy storage"}));
    EXPECT_TRUE(store->value(&Settings::enableCodeCompletion)) << "the legacy record, not the file";
    EXPECT_EQ(store->values().llmProviderSettings().at(AIProvider::anthropic()).apiKey, "sk-legacy");

    MainQueue::main().pump();  // the migration runs on the main queue

    EXPECT_EQ(suite_->object(SettingsStorageKeys::appWideSettings), std::nullopt);
    EXPECT_THAT(*settingsFileContent(), HasSubstr("legacy-model"));
    EXPECT_THAT(*settingsFileContent(), HasSubstr(R"("enableCodeCompletion" : true)"));
    EXPECT_EQ(keychainItem(AIProvider::anthropic()), "sk-legacy");
    EXPECT_EQ(makeStore()->value(&Settings::enabledModels), std::vector<std::string>{"legacy-model"});
}

// A change made before the migration ran used to be overwritten by it (the
// save's reload read the legacy record again).
TEST_F(SettingsStorageTest, ChangeMadeBeforeTheMigrationRunsIsKept) {
    setSuiteBytes(SettingsStorageKeys::appWideSettings, legacyRecord(true));
    actAsHostApp();
    auto store = makeStore();

    store->update(&Settings::enableCodeCompletion, false);
    MainQueue::main().pump();

    EXPECT_FALSE(store->value(&Settings::enableCodeCompletion));
    EXPECT_EQ(store->value(&Settings::enabledModels), std::vector<std::string>{"legacy-model"});
    EXPECT_EQ(suite_->object(SettingsStorageKeys::appWideSettings), std::nullopt);
    EXPECT_FALSE(makeStore()->value(&Settings::enableCodeCompletion));
}

TEST_F(SettingsStorageTest, UndecodableLegacyRecordIsLeftAndTheOtherSourcesAreRead) {
    setSuiteBytes(SettingsStorageKeys::appWideSettings, "not a record");
    writeSettingsFile(R"({"enableCodeCompletion": true})");
    actAsHostApp();
    for (int load = 0; load < 2; ++load) {
        ScopedLogCapture capture;
        auto store = makeStore();
        MainQueue::main().pump();
        EXPECT_THAT(messages(capture), ElementsAre("[Log] Starting to migrate settings to the new location",
                                                   "[Error] Failed to migrate settings"));
        EXPECT_TRUE(store->value(&Settings::enableCodeCompletion));
    }
    EXPECT_EQ(suiteBytes(SettingsStorageKeys::appWideSettings), "not a record");
}

// Only the host app moves the legacy record; elsewhere it is just read.
TEST_F(SettingsStorageTest, TheExtensionReadsTheLegacyRecordWithoutMovingIt) {
    setSuiteBytes(SettingsStorageKeys::appWideSettings, legacyRecord(true));
    actAsExtension();
    ScopedLogCapture capture;
    auto store = makeStore();
    MainQueue::main().pump();

    EXPECT_TRUE(store->value(&Settings::enableCodeCompletion));
    EXPECT_THAT(messages(capture), Not(Contains("[Error] Could not find where to save settings.")));
    EXPECT_EQ(suiteBytes(SettingsStorageKeys::appWideSettings), legacyRecord(true));
    EXPECT_EQ(suite_->object(SettingsStorageKeys::internalSettings), std::nullopt);
}

}  // namespace
}  // namespace tolvane
