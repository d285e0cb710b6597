/*
 * Exercises the container through its public calls: the context of a test process, live values
 * under nested overrides, modify, the test-value fallback and the messages for unavailable
 * entries. The fixture saves the context in SetUp and restores it in TearDown, because the context
 * is process-wide and the tests switch it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "DependencyFoundation.h"

namespace tolvane {
namespace {

struct Clock {
    std::string name;
};

// Each test uses keys of its own: live values stay registered for the life
// of the process.
struct RegisteredKey {
    using Value = std::shared_ptr<Clock>;
    static constexpr std::string_view name = "registeredClock";
};
struct UnregisteredKey {
    using Value = std::shared_ptr<Clock>;
    static constexpr std::string_view name = "unregisteredClock";
};
struct KeyWithTestValue {
    using Value = std::string;
    static constexpr std::string_view name = "greeting";
    static Value testValue() { return "test greeting"; }
};
struct CountKey {
    using Value = int;
    static constexpr std::string_view name = "count";
};

TEST(DependencyContext, IsTestInATestProcess) { EXPECT_EQ(dependencyContext(), DependencyContext::test); }

class DependencyContainer : public ::testing::Test {
protected:
    void SetUp() override { saved_ = dependencyContext(); }
    void TearDown() override { setDependencyContext(saved_); }
    DependencyContext saved_{};
};

// Traces the resolution order. The registered live value comes first, then the outer override,
// then the inner one while withDependencies runs, and back outward as each ends.
TEST_F(DependencyContainer, LiveValueUnlessOverriddenAndOverridesNest) {
    setDependencyContext(DependencyContext::live);
    auto live = std::make_shared<Clock>(Clock{"live"});
    registerLiveDependency<RegisteredKey>(live);
    EXPECT_EQ(dependency<RegisteredKey>(), live);

    auto outer = std::make_shared<Clock>(Clock{"outer"});
    auto inner = std::make_shared<Clock>(Clock{"inner"});
    {
        DependencyOverride first([&](DependencyValues& values) { values.set<RegisteredKey>(outer); });
        EXPECT_EQ(dependency<RegisteredKey>(), outer);
        std::shared_ptr<Clock> seenElsewhere;
        // The override swaps the process-wide snapshot, so a thread started under it also reads
        // outer; join makes seenElsewhere written before the check.
        std::thread([&] { seenElsewhere = dependency<RegisteredKey>(); }).join();
        EXPECT_EQ(seenElsewhere, outer) << "an override holds on every thread";

        withDependencies([&](DependencyValues& values) { values.set<RegisteredKey>(inner); },
                         [&] { EXPECT_EQ(dependency<RegisteredKey>(), inner); });
        EXPECT_EQ(dependency<RegisteredKey>(), outer);
    }
    EXPECT_EQ(dependency<RegisteredKey>(), live);
}

TEST_F(DependencyContainer, ModifyChangesTheValueInForceInPlace) {
    setDependencyContext(DependencyContext::test);
    withDependencies([](DependencyValues& values) { values.set<CountKey>(40); },
                     [] {
                         // modify reads 40 from the outer override, adds 2 and stores 42 in the
                         // inner snapshot only; the outer's 40 is untouched, as the next check
                         // shows.
                         withDependencies([](DependencyValues& values) { values.modify<CountKey>([](int& n) { n += 2; }); },
                                          [] { EXPECT_EQ(dependency<CountKey>(), 42); });
                         EXPECT_EQ(dependency<CountKey>(), 40);
                     });
    // With no override for KeyWithTestValue, modify falls back to testValue() in the test context,
    // giving "test greeting" plus "!".
    withDependencies([](DependencyValues& values) { values.modify<KeyWithTestValue>([](std::string& s) { s += "!"; }); },
                     [] { EXPECT_EQ(dependency<KeyWithTestValue>(), "test greeting!"); });
}

TEST_F(DependencyContainer, TestContextUsesTheKeysTestValueNotTheLiveOne) {
    // The context alone decides between the registered value and testValue(); the registration
    // stays for the process, hence this test's own key.
    registerLiveDependency<KeyWithTestValue>("live greeting");
    setDependencyContext(DependencyContext::test);
    EXPECT_EQ(dependency<KeyWithTestValue>(), "test greeting");
    setDependencyContext(DependencyContext::live);
    EXPECT_EQ(dependency<KeyWithTestValue>(), "live greeting");
}

using DependencyContainerDeathTest = DependencyContainer;

TEST_F(DependencyContainerDeathTest, ReadingAnEntryWithoutAValueStopsTheProgram) {
    // The threadsafe style runs each death statement in a freshly started child, so setting the
    // context there leaves this process alone. UnregisteredKey has neither a test value nor a
    // registration.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            setDependencyContext(DependencyContext::test);
            (void)dependency<UnregisteredKey>();
        },
        "Dependency \"unregisteredClock\" has no test value: override it in the test before it is used");
    EXPECT_DEATH(
        {
            setDependencyContext(DependencyContext::live);
            (void)dependency<UnregisteredKey>();
        },
        "Dependency \"unregisteredClock\" has no live value: the program must register one at start-up");
}

}  // namespace
}  // namespace tolvane
