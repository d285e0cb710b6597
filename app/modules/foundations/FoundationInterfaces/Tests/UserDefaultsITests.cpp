/*
 * Tests the user-defaults interface and its platform store. It covers the three suite lookups that
 * read a name from the bundle's info dictionary, the typed `set` overloads, and the combined file
 * replacement with value storage. It also covers change subscriptions. Each test binds the main
 * queue to its thread and gets a temporary home. Teardown pumps the queue, so callbacks posted
 * during a test run before the next test starts. The change test shows that notifications belong
 * to one store object and stop once their token is cancelled or destroyed.
 */
#include "FoundationInterfaces.h"

#include "MainQueue.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace tolvane {
namespace {

using testing::TemporaryHome;

class UserDefaultsITest : public ::testing::Test {
protected:
    void SetUp() override { MainQueue::main().bindToCurrentThread(); }
    // Runs whatever the test left queued on the main queue, such as change callbacks from other
    // threads.
    void TearDown() override { MainQueue::main().pump(); }

    TemporaryHome home_;
};

using Lookup = std::shared_ptr<PlatformUserDefaults> (*)(const Bundle&);

// Pairs an info-dictionary key with the lookup that reads it, so one loop checks all three
// lookups.
struct LookupCase {
    const char* infoKey;
    Lookup lookup;
};

TEST_F(UserDefaultsITest, SuiteLookupsReadTheirInfoPlistKey) {
    const LookupCase lookups[] = {
        {"UserDefaultsSharedSuiteName", &PlatformUserDefaults::shared},
        {"DebugUserDefaultsSharedSuiteName", &PlatformUserDefaults::debugShared},
        {"ReleaseUserDefaultsSharedSuiteName", &PlatformUserDefaults::releaseShared},
    };
    for (const auto& [infoKey, lookup] : lookups) {
        SCOPED_TRACE(infoKey);
        auto named = Bundle::withInfoDictionary({{infoKey, "ZK4Q8RWM3T.dev.quorin.shared"}});
        auto store = lookup(named);
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->suiteName(), "ZK4Q8RWM3T.dev.quorin.shared");
        EXPECT_NE(lookup(named), store) << "every call makes a new store object";

        // A missing key, a non-text value and an unrelated key must all throw
        // `sharedSuiteNameNotFound`.
        for (const auto& bundle : {Bundle::withInfoDictionary({}), Bundle::withInfoDictionary({{infoKey, 42}}),
                                   Bundle::withInfoDictionary({{"OtherKey", "suite"}})}) {
            try {
                (void)lookup(bundle);
                // Reached only when the lookup returned instead of throwing.
                ADD_FAILURE() << "expected sharedSuiteNameNotFound";
            } catch (const UserDefaultsError& error) {
                EXPECT_EQ(error, UserDefaultsError::sharedSuiteNameNotFound());
            }
        }
        EXPECT_EQ(lookup(Bundle::withInfoDictionary({{infoKey, "../escape"}})), nullptr)
            << "a name the store refuses gives none, not a failure";
    }
}

// Each overload stores the kind its argument is, through the interface.
TEST_F(UserDefaultsITest, SetOverloadsStoreTheArgumentsKind) {
    // Held as the interface, so each call resolves against the `UserDefaultsI` overload set rather
    // than the platform class's own.
    std::shared_ptr<UserDefaultsI> store = PlatformUserDefaults::suite("kinds");
    store->set("literal", "a");
    store->set(std::string("string"), "b");
    store->set(std::string_view("view"), "c");
    store->set(5, "d");
    store->set(std::int64_t{-6}, "e");
    store->set(2u, "f");
    store->set(1.5f, "g");
    store->set(2.5, "h");
    store->set(true, "i");
    store->set(std::filesystem::path("/tmp/x"), "j");
    store->set(PropertyListValue(PropertyListValue::Data{1}), "k");

    // The path is expected back as its plain text "/tmp/x". `url` below reads the same entry as a
    // path.
    const std::pair<const char*, PropertyListValue> expected[] = {
        {"a", "literal"}, {"b", "string"}, {"c", "view"}, {"d", 5},     {"e", -6},   {"f", 2},
        {"g", 1.5f},      {"h", 2.5},      {"i", true},   {"j", "/tmp/x"}, {"k", PropertyListValue::Data{1}},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(store->object(key), value) << key;
    EXPECT_EQ(store->url("j"), std::filesystem::path("/tmp/x"));

    // Setting nullopt removes the key instead of storing a null.
    store->set(std::nullopt, "a");
    EXPECT_EQ(store->object("a"), std::nullopt);
    // A key that was never set reads as integer 0.
    EXPECT_EQ(store->integer(UserDefaultKeys::localServerPort), 0);
}

// The platform store puts the file in its own write; the default that other
// stores inherit replaces the file first, then stores what differs. Both
// leave the same result, and a file that cannot be replaced stores nothing.
TEST_F(UserDefaultsITest, FilesReplacedWithValuesLandWithThemInEitherForm) {
    auto store = PlatformUserDefaults::suite("together");
    const auto file = home_.path() / "file.json";
    // `platform` chooses between the store's own override and, through the qualified call, the
    // base-class default. Each call passes one replacement and two values, and the second value
    // removes `gone`.
    const auto call = [&](bool platform, std::string_view bytes, const std::filesystem::path& target) {
        const FileReplacement replacement{target, bytes};
        const KeyedValue values[] = {{"text", PropertyListValue(std::string(bytes))}, {"gone", std::nullopt}};
        return platform ? store->replaceFilesAndStoreValues({&replacement, 1}, values)
                        : store->UserDefaultsI::replaceFilesAndStoreValues({&replacement, 1}, values);
    };
    for (const bool platform : {true, false}) {
        SCOPED_TRACE(platform ? "platform store" : "default");
        // `gone` is re-set each round, so its removal is checked for both forms.
        store->set(1, "gone");
        // Each round writes different bytes, so the second round shows the file was actually
        // rewritten.
        const std::string bytes = platform ? "first" : "second";
        EXPECT_TRUE(call(platform, bytes, file));
        EXPECT_EQ(readRegularFile(file, 64), bytes);
        EXPECT_EQ(store->string("text"), bytes);
        EXPECT_EQ(store->object("gone"), std::nullopt);

        // A target in a directory that does not exist throws `PosixError`. `text` keeps the
        // earlier round's value, which shows no value was stored.
        EXPECT_THROW(call(platform, "third", home_.path() / "missing" / "file.json"), PosixError);
        EXPECT_EQ(store->string("text"), bytes);
    }
}

TEST_F(UserDefaultsITest, OnChangeIsPerStoreObjectAndEndsWithItsToken) {
    auto bundle = Bundle::withInfoDictionary({{"UserDefaultsSharedSuiteName", "group.changes"}});
    // Two store objects for the same suite, used to show that subscriptions belong to one object.
    auto store = PlatformUserDefaults::shared(bundle);
    auto other = PlatformUserDefaults::shared(bundle);
    int first = 0;
    int second = 0;
    int otherCalls = 0;
    auto firstToken = store->onChange([&] { ++first; });
    auto secondToken = store->onChange([&] { ++second; });
    auto otherToken = other->onChange([&] { ++otherCalls; });

    store->set(1, "k");
    // A set on this thread notifies at once: both counters are 1 right after the call.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(otherCalls, 0) << "a change through another object of the suite does not reach this one";

    firstToken.cancel();
    std::thread([&] { store->set(2, "k"); }).join();
    // The set on another thread reaches the callback through the main queue, so the test pumps
    // until the callback has run.
    ASSERT_TRUE(MainQueue::main().pumpUntil([&] { return second == 2; }));
    EXPECT_EQ(first, 1) << "a cancelled subscription hears nothing";

    { auto dropped = std::move(secondToken); }
    store->set(3, "k");
    // Notification on this thread is immediate, so a count still at 2 shows the released
    // subscription received nothing.
    EXPECT_EQ(second, 2) << "a released subscription hears nothing";
}

}  // namespace
}  // namespace tolvane
