/*
 * Tests ScopeStorage through TestScope, which forwards _shared to it as a program's scope would,
 * so calls go through BaseProviding::shared's typed wrapper. The cases cover one build per key,
 * concurrent first use, builders that ask for other keys, and a type mismatch under one key.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DependencyFoundation.h"
#include "SystemLog.h"

namespace tolvane {
namespace {

struct Service {
    int id;
};

// The smallest scope: what each program's scope does with its storage.
class TestScope final : public BaseProviding {
public:
    std::any _shared(std::string_view key, const std::type_info& type,
                     const std::function<std::any()>& build) override {
        return storage_.sharedAny(key, type, build);
    }

private:
    ScopeStorage storage_;
};

TEST(ScopeStorage, BuildsEachKeyOnceAndKeepsIt) {
    TestScope scope;
    int builds = 0;
    // Each build numbers its service. settingsService gets 1, the second request returns the kept
    // pointer without building, and fileManager gets 2, so builds ends at 2.
    auto make = [&] { return std::make_shared<Service>(Service{++builds}); };

    auto first = scope.shared("settingsService", make);
    auto second = scope.shared("settingsService", make);
    auto other = scope.shared("fileManager", make);

    EXPECT_EQ(first, second);
    EXPECT_EQ(first->id, 1);
    EXPECT_EQ(other->id, 2);
    EXPECT_EQ(builds, 2);
}

TEST(ScopeStorage, ThreadsAskingAtOnceGetOneObjectBuiltOnce) {
    TestScope scope;
    std::atomic<int> builds{0};
    constexpr int kThreads = 8;
    // The latch releases all 8 threads together, and yield widens the window a second build would
    // need. The jthreads join at the block's end, before the checks.
    std::latch start(kThreads);
    std::vector<std::shared_ptr<Service>> results(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                results[i] = scope.shared("service", [&] {
                    std::this_thread::yield();
                    return std::make_shared<Service>(Service{++builds});
                });
            });
        }
    }
    EXPECT_EQ(builds.load(), 1);
    for (const auto& result : results) EXPECT_EQ(result, results[0]);
}

TEST(ScopeStorage, BuilderMayAskTheSameScopeForOtherKeys) {
    TestScope scope;
    // This builder runs under the storage's recursive lock, so its inner requests succeed and give
    // 7 * 10 + 8 = 78. A later fileManager request returns the kept 7, not its own builder's 0.
    auto settings = scope.shared("settingsService", [&] {
        auto files = scope.shared("fileManager", [] { return std::make_shared<Service>(Service{7}); });
        auto defaults = scope.shared("sharedUserDefaults", [] { return std::make_shared<Service>(Service{8}); });
        return std::make_shared<Service>(Service{files->id * 10 + defaults->id});
    });
    EXPECT_EQ(settings->id, 78);
    EXPECT_EQ(scope.shared("fileManager", [] { return std::make_shared<Service>(Service{0}); })->id, 7);
}

// Asking for another type under a key used to build a second service
// silently; it is a programming error now.
TEST(ScopeStorageDeathTest, AnotherTypeUnderAKeyIsAProgrammingError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestScope scope;
    scope.shared("service", [] { return std::make_shared<Service>(Service{1}); });
    ScopedLogCapture capture;
    // Debug builds must die with the message, a regex whose \( \) match the anonymous namespace's
    // parentheses and whose .* absorbs the library's string name. Release builds run the block,
    // get the new value "other" and log one error, which the checks below confirm.
    EXPECT_DEBUG_DEATH(
        {
            auto replaced = scope.shared("service", [] { return std::string("other"); });
            EXPECT_EQ(replaced, "other");
        },
        "Scope key \"service\" holds a std::shared_ptr<tolvane::\\(anonymous namespace\\)::Service> but a "
        "std::.*string.* was asked for; use one type per key");
#ifdef NDEBUG
    ASSERT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(capture.entries()[0].type, LogEntryType::error);
#endif
}

}  // namespace
}  // namespace tolvane
