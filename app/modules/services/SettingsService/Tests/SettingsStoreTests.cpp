// The store around the stored places: reads from memory, changes published
// at once and saved on the main thread, reloads for other processes' changes,
// and the scope's one store.
#include "SettingsStoreTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace tolvane {
namespace {

using namespace tolvane::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Replaces one value of the shared suite's file the way another process does:
// a new file renamed over the old one.
void changeSuiteAsAnotherProcess(std::string_view key, std::string_view bytes) {
    const fs::path file = UserDefaults::folder() / (std::string(kSharedSuite) + ".plist");
    auto dictionary = dictionaryFromPropertyList(*readFile(file));
    ASSERT_TRUE(dictionary.has_value());
    dictionary->insert_or_assign(std::string(key), PropertyListValue(PropertyListValue::Data(bytes.begin(), bytes.end())));
    const fs::path temporary = file.string() + ".other-process";
    writeFile(temporary, propertyListXML(*dictionary));
    fs::rename(temporary, file);
}

class SettingsStoreBehaviourTest : public SettingsStoreTest {};

// Each of the four calls leaves the record equal to what it was: the whole current record, a field
// set to the value it already holds, a reset of a field still at its default, and an empty
// provider map. None of them may publish, write the settings file or read it again.
TEST_F(SettingsStoreBehaviourTest, ChangesThatLeaveTheSettingsEqualDoNothing) {
    actAsHostApp();
    auto store = makeStore();
    ReceivedValues<Settings> published(*store->liveValues());
    // The baseline is taken after the store has loaded, so later comparisons count only reloads.
    const int reads = fileManager_->reads;

    store->update(store->values());
    store->update(&Settings::enableCodeCompletion, false);
    store->resetToDefault(&Settings::codeCompletionDebounceMs);
    store->update(SettingsKeyPaths::llmProviderSettings(), Settings::ProviderSettings{});
    MainQueue::main().pump();

    // A new subscriber is handed the current value at once, so a single value means none of the
    // four calls published anything.
    EXPECT_EQ(published.values().size(), 1u) << "only the current value";
    EXPECT_FALSE(fs::exists(settingsFile())) << "nothing persisted";
    EXPECT_EQ(fileManager_->reads, reads) << "nothing reloaded";
}

TEST_F(SettingsStoreBehaviourTest, LiveValueOfAFieldPublishesOnlyThatFieldsChanges) {
    actAsHostApp();
    auto store = makeStore();
    auto completion = store->liveValue(&Settings::enableCodeCompletion);
    ReceivedValues<bool> published(*completion);

    // A change of another field publishes a new record, but the field's subject must pass on only
    // values where this field differs, so its list stays at the one current value.
    store->update(&Settings::enabledModels, std::vector<std::string>{"openai/gpt-5"});  // saved and reloaded
    EXPECT_THAT(published.values(), ElementsAre(false));

    store->update(&Settings::enableCodeCompletion, true);
    EXPECT_THAT(published.values(), ElementsAre(false, true));
    EXPECT_TRUE(completion->value());
    EXPECT_TRUE(store->value(&Settings::enableCodeCompletion));
}

TEST_F(SettingsStoreBehaviourTest, BackgroundChangeIsVisibleAtOnceAndSavedLaterOnTheMainThread) {
    actAsHostApp();
    auto store = makeStore();
    ReceivedValues<bool> published(*store->liveValue(&Settings::enableCodeCompletion));
    bool readBack = false;
    std::size_t publishedBeforeReturn = 0;

    // The update returns after the in-memory value is replaced and published; only the file write
    // is queued on the main queue, which the test thread does not pump before joining.
    std::thread([&] {
        store->update(&Settings::enableCodeCompletion, true);
        readBack = store->value(&Settings::enableCodeCompletion);
        publishedBeforeReturn = published.values().size();
    }).join();

    EXPECT_TRUE(readBack);
    EXPECT_EQ(publishedBeforeReturn, 2u);
    EXPECT_FALSE(fs::exists(settingsFile())) << "the save waits for the main thread";
    // Pumping runs the queued save, which creates the file.
    ASSERT_TRUE(MainQueue::main().pumpUntil([&] { return fs::exists(settingsFile()); }));
    EXPECT_THAT(*settingsFileContent(), HasSubstr(R"("enableCodeCompletion" : true)"));
}

TEST_F(SettingsStoreBehaviourTest, OwnWritesDoNotReloadButAnotherProcessesChangeDoes) {
    actAsHostApp();
    auto store = makeStore();
    ReceivedValues<std::int64_t> debounce(*store->liveValue(&Settings::codeCompletionDebounceMs));

    const int readsBefore = fileManager_->reads;
    store->update(&Settings::codeCompletionDebounceMs, std::int64_t{100});
    // The condition never holds, so the queue is pumped for the full 300 ms, which lets the save
    // and any file notification it causes finish before reads are counted.
    MainQueue::main().pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(fileManager_->reads, readsBefore + 1) << "one reload, after the save; none for its own writes";

    // A rename over the suite's file by someone else must cause a reload. The debounce subject
    // then holds 250 (the default), 100 (own change) and 42 (read back from the suite).
    changeSuiteAsAnotherProcess(SettingsStorageKeys::internalSettings, R"({"codeCompletionDebounceMs": 42})");
    ASSERT_TRUE(MainQueue::main().pumpUntil([&] { return store->value(&Settings::codeCompletionDebounceMs) == 42; }));
    EXPECT_THAT(debounce.values(), ElementsAre(250, 100, 42));
}

TEST_F(SettingsStoreBehaviourTest, ResetAllToDefaultPublishesAndSavesTheDefaults) {
    actAsHostApp();
    auto store = makeStore();
    Settings changed = store->values();
    changed.enableCodeCompletion = true;
    changed.fileEditMode = FileEditMode::xcodeExtension;
    store->update(changed);
    // The subscription is made after the change, so its first value is the changed record and the
    // last one is what the reset published.
    ReceivedValues<Settings> published(*store->liveValues());

    store->resetAllToDefault();

    EXPECT_EQ(store->values(), defaultSettings());
    EXPECT_EQ(published.values().back(), defaultSettings());
    // Only the two members the file already held are written, now with their default values; the
    // slash in "direct I/O" is escaped by the encoder.
    EXPECT_EQ(settingsFileContent(), "{\n"
                                     "  \"enableCodeCompletion\" : false,\n"
                                     "  \"fileEditMode\" : \"direct I\\/O\"\n"
                                     "}")
        << "the members the file had now hold their defaults";
}

// What the extension's scope promises: its file manager and shared store, each
// built once.
class TestScope final : public UserDefaultsProviding, public FileManagerProviding, public SettingsServiceProviding {
public:
    // Key and type go to ScopeStorage, which returns the value stored for them or the result of
    // `build`.
    std::any _shared(std::string_view key, const std::type_info& type,
                     const std::function<std::any()>& build) override {
        return storage_.sharedAny(key, type, build);
    }
    std::shared_ptr<FileManagerI> fileManager() override {
        return shared("fileManager", [] { return std::shared_ptr<FileManagerI>(FileManager::create()); });
    }
    std::shared_ptr<UserDefaultsI> sharedUserDefaults() override {
        return shared("sharedUserDefaults",
                      [] { return std::shared_ptr<UserDefaultsI>(PlatformUserDefaults::suite(kSharedSuite)); });
    }
    // The test calls this and sharedSettingsService on two threads at once and expects both to
    // return the same instance.
    std::shared_ptr<SettingsService> settingsService() override { return sharedSettingsService(*this); }

private:
    ScopeStorage storage_;
};

// Two threads ask for the store at the same moment; both results, and a third request afterwards,
// must be one object of the default implementation.
TEST_F(SettingsStoreBehaviourTest, AScopeBuildsOneStoreEvenWhenAskedOnTwoThreadsAtOnce) {
    actAsExtension();
    TestScope scope;
    std::shared_ptr<SettingsService> first;
    std::shared_ptr<SettingsService> second;
    std::thread a([&] { first = scope.settingsService(); });
    std::thread b([&] { second = sharedSettingsService(scope); });
    a.join();
    b.join();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(scope.settingsService(), first);
    EXPECT_NE(std::dynamic_pointer_cast<DefaultSettingsService>(first), nullptr);
}

}  // namespace
}  // namespace tolvane
