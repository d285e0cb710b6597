// The stored places of the settings: what a load makes of them and what a
// persist writes, in the host app and elsewhere.
#include "SettingsStoreTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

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
    // The copy for the other processes: the compact encoding of every member.
    EXPECT_EQ(suiteBytes(SettingsStorageKeys::externalSettingsForSandboxedProcesses),
              externalSettingsEncoder(false).encode(ExternalSettings::from(changed)));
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
    // The copy held the file's pretty bytes with its foreign members (a 50 MB
    // file made a 75 MB suite); it is the compact form of the known settings,
    // also after the reload that followed the save.
    const auto copy = *suiteBytes(SettingsStorageKeys::externalSettingsForSandboxedProcesses);
    EXPECT_EQ(copy, externalSettingsEncoder(false).encode(ExternalSettings::from(store->values())));
    EXPECT_THAT(copy, Not(HasSubstr("futureFeature")));
}

// The merge never deleted a member, so clearing every configuration came back
// on the next load.
// After each save the store holds what its file and suite give back, read
// afresh: values the file cannot hold as they are (a server filed under
// another name than its own, an empty chat-mode configuration beside a full
// one) come back as the file has them, also when a later save changes
// something else, and members the store does not know stay in the file.
// A server run as a program, with a token in its environment.
MCPServerConfiguration stdioServer(std::string name, std::string token) {
    return MCPServerConfiguration::MCPServerStdioConfiguration{
        name, name + "-mcp", std::vector<std::string>{"--stdio"},
        std::map<std::string, std::string>{{"TOKEN", std::move(token)}}, false, std::nullopt};
}

// One server of each kind.
Settings::MCPServers twoServers() {
    return {{"github", stdioServer("github", "ghp_1")},
            {"docs", MCPServerConfiguration::MCPServerHttpConfiguration{
                         "docs", "https://docs.example/sse",
                         std::map<std::string, std::string>{{"Authorization", "x"}}, true,
                         std::vector<std::string>{"delete"}}}};
}

TEST_F(SettingsStorageTest, AfterEachSaveTheRecordIsWhatAFreshLoadOfTheFileGives) {
    writeSettingsFile(R"({"futureFeature": {"a": [1, 2.5]}, "enableCodeCompletion": true})");
    storeKeychainItem(AIProvider::anthropic(), "sk-ant");
    actAsHostApp();
    auto store = makeStore();
    const Settings::MCPServers servers = twoServers();
    struct Step {
        std::string what;
        std::function<void(Settings&)> change;
    } steps[] = {
        {"a rich record", [&](Settings& s) {
             s.setLlmProviderSettings({{AIProvider::anthropic(), providerWithKey("sk-ant", 1)},
                                       {AIProvider::openAI(), providerWithKey("sk-openai", 2, "https://proxy.example")}});
             s.preferedProviders = {{"claude", AIProvider::anthropic()}, {"gpt", AIProvider::openAI()}};
             s.setMcpServers(servers);
             s.enabledModels = {"anthropic/claude", "openai/gpt"};
             s.toolPreferences = {ToolPreference("read", true), ToolPreference("write", false)};
             s.reasoningModels = {{"anthropic/claude", LLMReasoningSetting{true}}};
             s.codeCompletionProviderId = "anthropic";
         }},
        {"one member changed", [](Settings& s) { s.enableCodeCompletion = !s.enableCodeCompletion; }},
        {"back again", [](Settings& s) { s.enableCodeCompletion = !s.enableCodeCompletion; }},
        {"a server filed under another name",
         [&](Settings& s) {
             s.modifyMcpServers([&](Settings::MCPServers& m) { m.insert_or_assign("renamed", servers.at("github")); });
         }},
        {"something else, after it", [](Settings& s) { s.allowAnonymousAnalytics = !s.allowAnonymousAnalytics; }},
        {"an empty chat mode beside a full one",
         [](Settings& s) {
             s.chatModeConfigurations = {{"agent", ChatModeConfiguration{"Be brief.", std::nullopt}},
                                         {"ask", ChatModeConfiguration{}}};
         }},
        {"a server changed",
         [](Settings& s) { s.modifyMcpServers([](Settings::MCPServers& m) { m.erase("docs"); }); }},
        {"a member back to its default", [](Settings& s) { s.codeCompletionProviderId.reset(); }},
        {"a provider dropped with its preference",
         [](Settings& s) {
             auto providers = s.llmProviderSettings();
             providers.erase(AIProvider::openAI());
             s.setLlmProviderSettings(providers);
         }},
        {"everything at its defaults", [](Settings& s) { s = defaultSettings(); }},
    };
    for (const auto& [what, change] : steps) {
        Settings next = store->values();
        change(next);
        store->update(next);
        EXPECT_EQ(store->values(), makeStore()->values()) << what;
        EXPECT_THAT(*settingsFileContent(), HasSubstr("futureFeature")) << what;
    }
}

// A save reuses the servers' text from the last one while the record holds
// the same map; a map edited, replaced by an equal one or by another must
// give the bytes an encoding afresh gives, in the file and in the copy.
TEST_F(SettingsStorageTest, ServersWrittenFromAnEarlierSaveGiveTheBytesOfAFreshEncoding) {
    actAsHostApp();
    auto store = makeStore();
    const Settings::MCPServers servers = twoServers();
    struct Step {
        std::string what;
        std::function<void(Settings&)> change;
    } steps[] = {
        {"servers set", [&](Settings& s) { s.setMcpServers(servers); }},
        {"another member changed, the servers shared", [](Settings& s) { s.enabledModels = {"openai/gpt-5"}; }},
        {"a server edited in place",
         [&](Settings& s) { s.modifyMcpServers([&](Settings::MCPServers& m) { m.at("github") = stdioServer("github", "ghp_2"); }); }},
        {"shared again", [](Settings& s) { s.enableCodeCompletion = true; }},
        // With another change, as an equal record is no change to save.
        {"an equal map of its own", [](Settings& s) {
             s.setMcpServers(Settings::MCPServers(s.mcpServers()));
             s.allowAnonymousAnalytics = false;
         }},
        {"a map of the same shape, another token", [&](Settings& s) {
             Settings::MCPServers other = s.mcpServers();
             other.at("github") = stdioServer("github", "ghp_3");
             s.setMcpServers(std::move(other));
         }},
        {"a server added", [&](Settings& s) { s.modifyMcpServers([&](auto& m) { m.emplace("local", stdioServer("local", "t")); }); }},
        {"shared once more", [](Settings& s) { s.enabledModels.push_back("anthropic/claude"); }},
    };
    for (const auto& [what, change] : steps) {
        Settings next = store->values();
        change(next);
        store->update(next);
        // Every member written holds a value other than its default, so the
        // file holds them all.
        const ExternalSettings external = ExternalSettings::from(next);
        EXPECT_EQ(settingsFileContent(),
                  externalSettingsEncoder(true, {.prettyPrinted = true, .sortedKeys = true}).encode(external))
            << what;
        EXPECT_EQ(suiteBytes(SettingsStorageKeys::externalSettingsForSandboxedProcesses),
                  externalSettingsEncoder(false).encode(external))
            << what;
        EXPECT_EQ(store->values(), next) << what;
        EXPECT_EQ(makeStore()->values(), next) << what;
    }
}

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

// Counts the calls that reach the keychain (each a D-Bus round trip with a
// real keyring), then forwards them.
class CountingSecretStore final : public SecretStore {
public:
    explicit CountingSecretStore(std::shared_ptr<SecretStore> inner) : inner_(std::move(inner)) {}
    Result<void> save(std::string_view service, std::string_view account, std::string_view value) override {
        ++saves;
        return inner_->save(service, account, value);
    }
    Result<std::optional<std::string>> load(std::string_view service, std::string_view account) override {
        ++loads;
        return inner_->load(service, account);
    }
    Result<void> remove(std::string_view service, std::string_view account) override {
        ++removes;
        return inner_->remove(service, account);
    }
    std::atomic<int> saves{0}, loads{0}, removes{0};

private:
    std::shared_ptr<SecretStore> inner_;
};

// Every save used to write each key again and the reload after it read each
// one back: a keychain call per provider for a change that touched no key.
TEST_F(SettingsStorageTest, KeychainIsCalledOnlyForKeysThatChange) {
    storeKeychainItem(AIProvider::anthropic(), "sk-ant");
    writeSettingsFile(R"({"llmProviderSettings": {"anthropic": {"apiKey": "kiv-keychain-key-ANTHROPIC_API_KEY",)"
                      R"( "createdOrder": 1}}})");
    actAsHostApp();
    auto counting = std::make_shared<CountingSecretStore>(secrets_);
    ScopedSecretStore scoped(counting);
    auto store = makeStore();
    ASSERT_EQ(counting->loads, 1) << "the load reads the key once";

    const auto withKeys = [](std::optional<std::string> anthropic, std::optional<std::string> openAI) {
        return [=](Settings& settings) {
            settings.setLlmProviderSettings({{AIProvider::anthropic(), providerWithKey(anthropic, 1)},
                                             {AIProvider::openAI(), providerWithKey(openAI, 2)}});
        };
    };
    const struct {
        const char* change;
        std::function<void(Settings&)> apply;
        int saves;
        int removes;
    } cases[] = {
        {"no key touched", [](Settings& settings) { settings.enableCodeCompletion = !settings.enableCodeCompletion; },
         0, 0},
        {"a key added", withKeys("sk-ant", "sk-oai"), 1, 0},
        {"one of two keys changed", withKeys("sk-ant-2", "sk-oai"), 1, 0},
        {"no key touched with two keys", [](Settings& settings) { settings.enabledModels = {"model"}; }, 0, 0},
        {"a key dropped", withKeys("sk-ant-2", std::nullopt), 0, 1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.change);
        counting->saves = counting->loads = counting->removes = 0;
        Settings changed = store->values();
        testCase.apply(changed);

        store->update(changed);

        EXPECT_EQ(counting->saves, testCase.saves);
        EXPECT_EQ(counting->removes, testCase.removes);
        EXPECT_EQ(counting->loads, 0) << "the reload after the save reuses the keys it wrote";
        EXPECT_EQ(store->values().llmProviderSettings(), changed.llmProviderSettings());
    }
    EXPECT_EQ(keychainItem(AIProvider::anthropic()), "sk-ant-2");
    EXPECT_EQ(keychainItem(AIProvider::openAI()), std::nullopt);
    EXPECT_EQ(makeStore()->values().llmProviderSettings(), store->values().llmProviderSettings());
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

// A persist that failed at the file had already written the internal part
// and the keychain, so storage no longer matched itself. It writes the file,
// then the shared suite, then the keychain, and stops at the first failure.
TEST_F(SettingsStorageTest, PersistStopsAtTheFirstFailingStepWithTheStepsBeforeItDone) {
    actAsHostApp();
    const fs::path suiteLock = UserDefaults::folder() / ("." + std::string(kSharedSuite) + ".plist.lock");
    const struct {
        const char* failingStep;
        std::function<void()> breakIt;
        std::function<void()> repair;
        bool fileWritten;
        bool suiteWritten;
    } cases[] = {
        {"file",
         [&] {
             // The file's place is a link into a missing folder: no temporary can be made.
             std::error_code none;  // no file yet
             fs::rename(settingsFile(), settingsFile().string() + ".aside", none);
             fs::create_directories(settingsFile().parent_path());
             fs::create_symlink(home_.path() / "missing" / "settings.json", settingsFile());
         },
         [&] {
             fs::remove(settingsFile());
             std::error_code none;
             fs::rename(settingsFile().string() + ".aside", settingsFile(), none);
         },
         false, false},
        {"shared suite",
         [&] {
             fs::remove(suiteLock);
             fs::create_directory(suiteLock);  // the suite cannot take its lock
         },
         [&] { fs::remove(suiteLock); }, true, false},
        {"keychain", [&] { secrets_->setAvailable(false); }, [&] { secrets_->setAvailable(true); }, true, true},
    };
    int round = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.failingStep);
        auto store = makeStore();
        const auto file = settingsFileContent();
        const auto internal = suiteBytes(SettingsStorageKeys::internalSettings);
        const auto copy = suiteBytes(SettingsStorageKeys::externalSettingsForSandboxedProcesses);
        const auto key = keychainItem(AIProvider::openAI());
        const std::string newKey = "sk-" + std::to_string(++round);
        Settings changed = store->values();
        changed.setLlmProviderSettings({{AIProvider::openAI(), providerWithKey(newKey, 1)}});
        changed.codeCompletionDebounceMs = 100 + round;
        changed.enabledModels = {"model-" + std::to_string(round)};
        testCase.breakIt();
        ScopedLogCapture capture;

        store->update(changed);
        testCase.repair();

        const auto lines = messages(capture);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "[Error] Failed to persist settings"), 1);
        EXPECT_EQ(store->values(), changed) << "the value stays in memory";
        EXPECT_EQ(settingsFileContent() != file, testCase.fileWritten);
        EXPECT_EQ(suiteBytes(SettingsStorageKeys::internalSettings) != internal, testCase.suiteWritten);
        EXPECT_EQ(suiteBytes(SettingsStorageKeys::externalSettingsForSandboxedProcesses) != copy,
                  testCase.suiteWritten);
        EXPECT_EQ(keychainItem(AIProvider::openAI()), key) << "the keychain is the last step";
        for (const auto& line : capture.texts()) EXPECT_THAT(line, Not(HasSubstr(newKey)));

        // The next save after the repair stores everything.
        store->update(&Settings::enableCodeCompletion, !store->value(&Settings::enableCodeCompletion));
        EXPECT_EQ(keychainItem(AIProvider::openAI()), newKey);
        EXPECT_EQ(makeStore()->values().llmProviderSettings(), changed.llmProviderSettings());
    }
}

// Ollama's key was dropped at the reload after a save (it had no keychain
// item, and was never written); it lives in the keychain like the others.
TEST_F(SettingsStorageTest, OllamaKeyIsKeptInTheKeychainUnderTheItemNameTheOthersFollow) {
    actAsHostApp();
    auto store = makeStore();
    const Settings::ProviderSettings providers{
        {AIProvider::ollama(), providerWithKey("ollama-secret", 1, "http://localhost:11434")}};
    store->update(SettingsKeyPaths::llmProviderSettings(), providers);

    EXPECT_EQ(keychainItem(AIProvider::ollama()), "ollama-secret");
    for (const auto& stored :
         {*settingsFileContent(), *suiteBytes(SettingsStorageKeys::externalSettingsForSandboxedProcesses)}) {
        EXPECT_THAT(stored, HasSubstr("kiv-keychain-key-OLLAMA_API_KEY"));
        EXPECT_THAT(stored, Not(HasSubstr("ollama-secret")));
    }
    EXPECT_EQ(store->values().llmProviderSettings(), providers) << "after the reload that follows the save";
    EXPECT_EQ(makeStore()->values().llmProviderSettings(), providers);

    // A key written in the clear when Ollama had no item moves into the keychain.
    ASSERT_TRUE(secrets_->remove(KeychainHelper::service(), keychainAccount(AIProvider::ollama())).has_value());
    writeSettingsFile(R"({"llmProviderSettings": {"ollama": {"apiKey": "hand-written", "createdOrder": 2}}})");
    auto later = makeStore();
    EXPECT_EQ(later->values().llmProviderSettings().at(AIProvider::ollama()).apiKey, "hand-written");
    later->update(&Settings::enableCodeCompletion, true);
    EXPECT_EQ(keychainItem(AIProvider::ollama()), "hand-written");
    EXPECT_THAT(*settingsFileContent(), Not(HasSubstr("hand-written")));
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
        // The bytes after a NUL were dropped without a copy.
        {"bytes after a NUL", std::string(R"({"enableCodeCompletion": true})") + '\0' + R"(, "mcpServers": {}})",
         "[Error] Failed to decode external settings"},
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

// A load that failed, followed by a save once the file read well again,
// replaced the whole file with the defaults plus the one change, and kept no
// copy: MCP servers, providers and enabled models were gone.
TEST_F(SettingsStorageTest, SaveAfterAFailedLoadAppliesItsChangeToTheFileAsItIsNow) {
    const std::string whole =
        R"({"mcpServers": {"github": {"command": "github-mcp", "env": {"TOKEN": "ghp_keep"}}},)"
        R"( "llmProviderSettings": {"anthropic": {"apiKey": "kiv-keychain-key-ANTHROPIC_API_KEY", "createdOrder": 1}},)"
        R"( "enabledModels": ["anthropic/claude-sonnet-4.5"], "futureFeature": 7})";
    const struct {
        const char* route;
        std::function<void()> beforeLoad;
        std::function<void()> afterLoad;
    } routes[] = {
        {"fixed by hand between load and save", [&] { writeSettingsFile(whole.substr(0, 60)); },
         [&] { writeSettingsFile(whole); }},
        {"rewritten while the load read it",
         [&] {
             writeSettingsFile(whole);
             // The load catches an editor half-way through its write.
             fileManager_->alterNextRead([](std::string bytes) { return bytes.substr(0, bytes.size() / 2); });
         },
         [] {}},
    };
    actAsHostApp();
    storeKeychainItem(AIProvider::anthropic(), "sk-ant");
    for (const auto& route : routes) {
        SCOPED_TRACE(route.route);
        fs::remove_all(settingsFile().parent_path());
        route.beforeLoad();
        ScopedLogCapture capture;
        auto store = makeStore();
        ASSERT_THAT(messages(capture), Contains("[Error] Failed to decode external settings"));
        ASSERT_TRUE(store->value(SettingsKeyPaths::mcpServers()).empty());
        route.afterLoad();

        store->update(&Settings::enableCodeCompletion, true);

        const auto saved = makeStore()->values();
        EXPECT_TRUE(saved.enableCodeCompletion);
        EXPECT_TRUE(saved.mcpServers().contains("github"));
        EXPECT_EQ(saved.llmProviderSettings().at(AIProvider::anthropic()).apiKey, "sk-ant");
        EXPECT_EQ(saved.enabledModels, std::vector<std::string>{"anthropic/claude-sonnet-4.5"});
        EXPECT_THAT(*settingsFileContent(), HasSubstr("futureFeature"));
        EXPECT_EQ(store->values(), saved) << "the reload after the save brought the rest in";
        const auto entries = settingsFolderEntries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_THAT(entries[1], ::testing::StartsWith("settings.json.unreadable-"))
            << "an earlier read failed, so a copy is kept";
        EXPECT_EQ(keychainItem(AIProvider::anthropic()), "sk-ant");
    }
}

// A save merged the record in memory over members edited by hand since the
// load; only what the save changes is written over them now.
TEST_F(SettingsStorageTest, SaveKeepsMembersEditedByHandSinceTheLoad) {
    writeSettingsFile(R"({"enabledModels": ["a"], "enableCodeCompletion": false})");
    actAsHostApp();
    auto store = makeStore();
    writeSettingsFile(R"({"enabledModels": ["a", "b"], "enableCodeCompletion": false, "allowAnonymousAnalytics": false})");

    Settings changed = store->values();
    changed.enabledModels = {"a", "c"};
    changed.enableCodeCompletion = true;
    store->update(changed);

    const auto saved = makeStore()->values();
    EXPECT_EQ(saved.enabledModels, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(saved.enableCodeCompletion);
    EXPECT_FALSE(saved.allowAnonymousAnalytics) << "edited by hand, untouched by the save";
    EXPECT_EQ(settingsFolderEntries(), std::vector<std::string>{"settings.json"}) << "no read failed";
}

// The MCP servers are merged server by server: those added, changed or
// removed by hand since the load stay so beside what the save itself changes.
TEST_F(SettingsStorageTest, SaveMergesServersEditedByHandServerByServer) {
    const std::string loaded = R"({"mcpServers": {"a": {"command": "a-mcp"}, "b": {"command": "b-mcp"}}})";
    const std::string byHand =
        R"({"mcpServers": {"b": {"command": "b-mcp", "disabled": true}, "h": {"command": "h-mcp"}}})";
    using Stdio = MCPServerConfiguration::MCPServerStdioConfiguration;
    const Stdio added{"s", "s-mcp", std::nullopt, std::nullopt, false, std::nullopt};
    const struct {
        const char* save;
        std::function<void(Settings&)> change;
        std::vector<std::string> servers;
    } cases[] = {
        {"another member", [](Settings& s) { s.enableCodeCompletion = true; }, {"b", "h"}},
        {"a server added", [&](Settings& s) { s.modifyMcpServers([&](auto& m) { m.emplace("s", added); }); },
         {"b", "h", "s"}},
        {"a server removed that the hand kept", [](Settings& s) { s.modifyMcpServers([](auto& m) { m.erase("b"); }); },
         {"h"}},
    };
    actAsHostApp();
    for (const auto& [save, change, servers] : cases) {
        SCOPED_TRACE(save);
        writeSettingsFile(loaded);
        auto store = makeStore();
        writeSettingsFile(byHand);

        Settings next = store->values();
        change(next);
        store->update(next);

        const auto saved = makeStore()->values().mcpServers();
        std::vector<std::string> names;
        for (const auto& [name, server] : saved) names.push_back(name);
        EXPECT_EQ(names, servers);
        if (saved.contains("b")) {
            EXPECT_TRUE(saved.at("b").disabled()) << "the change by hand is kept";
        }
    }
}

// A FIFO at the settings path hung the load for ever, a link to /dev/zero grew
// memory until the process died, and 64 MiB took a minute.
TEST_F(SettingsStorageTest, SettingsPathThatIsNoRegularFileOfAtMost16MiBIsRefusedNamingIt) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> place;
        const char* reason;
    } cases[] = {
        {"a FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "it is a FIFO"},
        {"a link to /dev/zero", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
         "it is a character device"},
        {"larger than 16 MiB",
         [](const fs::path& path) {
             writeFile(path, "{}");
             fs::resize_file(path, (std::uintmax_t{16} << 20) + 1);
         },
         "it is larger than 16 MiB"},
    };
    actAsHostApp();
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        fs::remove_all(settingsFile().parent_path());
        fs::create_directories(settingsFile().parent_path());
        testCase.place(settingsFile());
        ScopedLogCapture capture;
        auto store = makeStore();
        EXPECT_EQ(store->values(), defaultSettings());
        EXPECT_THAT(capture.texts(), Contains(::testing::AllOf(HasSubstr("[Error] Failed to read the settings file"),
                                                                HasSubstr(settingsFile().string()),
                                                                HasSubstr(testCase.reason))));

        store->update(&Settings::enableCodeCompletion, true);
        EXPECT_THAT(messages(capture), Contains("[Error] Failed to persist settings")) << "never replaced";
        EXPECT_EQ(settingsFolderEntries(), std::vector<std::string>{"settings.json"});
    }
}

// A settings file that is a symbolic link (into a dotfiles folder) became a
// plain file at the next save, and the link's target stopped changing.
TEST_F(SettingsStorageTest, SaveWritesThroughALinkAndKeepsTheFolderPrivate) {
    const fs::path dotfiles = home_.path() / "dotfiles";
    writeFile(dotfiles / "kiv-settings.json", R"({"enableCodeCompletion": false})");
    fs::create_directories(settingsFile().parent_path());
    fs::permissions(settingsFile().parent_path(), fs::perms::owner_all | fs::perms::group_read |
                                                      fs::perms::group_exec | fs::perms::others_read |
                                                      fs::perms::others_exec);
    fs::create_symlink("../dotfiles/kiv-settings.json", settingsFile());
    long pidMax = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    const std::string killedWritersTemporary = ".kiv-settings.json.tmp-" + std::to_string(pidMax) + "-0000000000000bad";
    writeFile(dotfiles / killedWritersTemporary, "{\"half");
    actAsHostApp();
    auto store = makeStore();
    ScopedLogCapture capture;

    store->update(&Settings::enableCodeCompletion, true);

    EXPECT_TRUE(fs::is_symlink(settingsFile()));
    EXPECT_THAT(*readFile(dotfiles / "kiv-settings.json"), HasSubstr(R"("enableCodeCompletion" : true)"));
    EXPECT_EQ(permissions(dotfiles / "kiv-settings.json"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(dotfiles / killedWritersTemporary)) << "a killed writer's temporary is removed";
    EXPECT_EQ(permissions(settingsFile().parent_path()), fs::perms::owner_all);
    EXPECT_THAT(capture.texts(), Contains("[Log] The settings folder " + settingsFile().parent_path().string() +
                                          " was open to other users; it is now private (0700)"));
    EXPECT_TRUE(makeStore()->value(&Settings::enableCodeCompletion));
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
