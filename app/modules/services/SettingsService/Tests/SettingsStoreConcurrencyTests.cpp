// Changes from several threads while the main thread saves and reloads.
#include "SettingsStoreTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>

namespace tolvane {
namespace {

using namespace tolvane::testing;

std::int64_t storedDebounce(const std::optional<PropertyListValue::Data>& internalSettings) {
    if (!internalSettings) return -1;
    return JSONDecoder()
        .decode<InternalSettings>(std::string(internalSettings->begin(), internalSettings->end()))
        .codeCompletionDebounceMs;
}

class SettingsStoreConcurrencyTest : public SettingsStoreTest {
protected:
    // Runs `work` on `threads` threads while the test thread pumps the main
    // queue, then lets every queued save run.
    void runWhilePumping(int threads, const std::function<void(int thread)>& work) {
        std::atomic<int> running = threads;
        std::vector<std::thread> workers;
        for (int thread = 0; thread < threads; ++thread) {
            workers.emplace_back([&, thread] {
                work(thread);
                --running;
            });
        }
        EXPECT_TRUE(MainQueue::main().pumpUntil([&] { return running == 0; }, std::chrono::seconds(120)));
        for (auto& worker : workers) worker.join();
        while (MainQueue::main().pump() > 0) {
        }
    }
};

// A save's reload used to publish what it read even when a newer change had
// been made meanwhile, taking the settings back.
TEST_F(SettingsStoreConcurrencyTest, ReloadsNeverBringBackAnOlderValue) {
    actAsHostApp();
    auto store = makeStore();
    ReceivedValues<std::int64_t> published(*store->liveValue(&Settings::codeCompletionDebounceMs));
    constexpr std::int64_t kChanges = 200;

    runWhilePumping(1, [&](int) {
        for (std::int64_t value = 1; value <= kChanges; ++value) {
            store->update(&Settings::codeCompletionDebounceMs, value);
        }
    });

    const auto values = published.values();
    ASSERT_FALSE(values.empty());
    for (std::size_t i = 2; i < values.size(); ++i) {
        EXPECT_LT(values[i - 1], values[i]) << "published out of order at " << i;
    }
    EXPECT_EQ(values.back(), kChanges);
    EXPECT_EQ(store->value(&Settings::codeCompletionDebounceMs), kChanges);
    EXPECT_EQ(storedDebounce(suite_->data(SettingsStorageKeys::internalSettings)), kChanges);
}

// Two concurrent changes must end with the later one in memory, on disk and
// published; so must many.
TEST_F(SettingsStoreConcurrencyTest, ConcurrentChangesEndWithTheLastOneEverywhere) {
    actAsHostApp();
    auto store = makeStore();
    ReceivedValues<std::int64_t> published(*store->liveValue(&Settings::codeCompletionDebounceMs));
    constexpr int kThreads = 4;
    constexpr std::int64_t kChangesPerThread = 50;

    runWhilePumping(kThreads, [&](int thread) {
        for (std::int64_t i = 1; i <= kChangesPerThread; ++i) {
            store->update(&Settings::codeCompletionDebounceMs, (thread + 1) * 1000 + i);
        }
    });

    const std::int64_t inMemory = store->value(&Settings::codeCompletionDebounceMs);
    EXPECT_NE(inMemory, 250);
    EXPECT_EQ(published.values().back(), inMemory);
    EXPECT_EQ(storedDebounce(suite_->data(SettingsStorageKeys::internalSettings)), inMemory);
    EXPECT_EQ(makeStore()->value(&Settings::codeCompletionDebounceMs), inMemory);

    // Each thread's own changes were published in the order it made them.
    std::vector<std::int64_t> lastOfThread(kThreads, 0);
    for (std::int64_t value : published.values()) {
        if (value < 1000) continue;
        const auto thread = static_cast<std::size_t>(value / 1000 - 1);
        EXPECT_LT(lastOfThread[thread], value);
        lastOfThread[thread] = value;
    }
}

// Two changes made at the same moment: the one that became current last must
// also be the one published last (they used to be sent in whatever order the
// two threads reached the subject).
TEST_F(SettingsStoreConcurrencyTest, TwoChangesAtOnceArePublishedInTheOrderTheyWereMade) {
    actAsExtension();  // saves fail at once: the race between the changes is all there is
    ScopedLogCapture quiet;
    auto store = makeStore();
    ReceivedValues<std::int64_t> published(*store->liveValue(&Settings::codeCompletionDebounceMs));
    constexpr int kRounds = 2000;
    std::barrier rendezvous(3);
    std::vector<std::thread> workers;
    for (int thread = 0; thread < 2; ++thread) {
        workers.emplace_back([&, thread] {
            for (int round = 0; round < kRounds; ++round) {
                rendezvous.arrive_and_wait();
                store->update(&Settings::codeCompletionDebounceMs, std::int64_t{1000 + round * 2 + thread});
                rendezvous.arrive_and_wait();
            }
        });
    }
    int outOfOrder = 0;
    for (int round = 0; round < kRounds; ++round) {
        rendezvous.arrive_and_wait();
        rendezvous.arrive_and_wait();
        if (published.values().back() != store->value(&Settings::codeCompletionDebounceMs)) ++outOfOrder;
        MainQueue::main().pump();
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(outOfOrder, 0);
}

// Changes of different fields made at once all survive.
TEST_F(SettingsStoreConcurrencyTest, ConcurrentChangesOfDifferentFieldsAllSurvive) {
    actAsHostApp();
    auto store = makeStore();

    runWhilePumping(2, [&](int thread) {
        for (int i = 0; i < 50; ++i) {
            if (thread == 0) {
                store->update(&Settings::codeCompletionDebounceMs, std::int64_t{300 + i});
            } else {
                store->update(&Settings::enabledModels, std::vector<std::string>{"model-" + std::to_string(i)});
            }
        }
    });

    EXPECT_EQ(store->value(&Settings::codeCompletionDebounceMs), 349);
    EXPECT_EQ(store->value(&Settings::enabledModels), std::vector<std::string>{"model-49"});
    auto reloaded = makeStore();
    EXPECT_EQ(reloaded->value(&Settings::codeCompletionDebounceMs), 349);
    EXPECT_EQ(reloaded->value(&Settings::enabledModels), std::vector<std::string>{"model-49"});
}

// The store's copies of the record (the current one, the one being saved,
// those published and handed out) share one server map: a change made through
// one copy, on any thread, must never reach a copy another thread holds.
TEST_F(SettingsStoreConcurrencyTest, ServersChangedThroughOneCopyNeverChangeAnother) {
    actAsHostApp();
    auto store = makeStore();
    using Stdio = MCPServerConfiguration::MCPServerStdioConfiguration;
    auto server = [](const std::string& name) {
        return Stdio{name, name + "-mcp", std::nullopt, std::nullopt, false, std::nullopt};
    };
    Settings::MCPServers initial;
    for (int i = 0; i < 8; ++i) initial.emplace("server-" + std::to_string(i), server("server-" + std::to_string(i)));
    store->update(SettingsKeyPaths::mcpServers(), initial);
    const Settings held = store->values();
    std::atomic<int> changedUnderTheReader = 0;

    runWhilePumping(3, [&](int thread) {
        for (int i = 0; i < 30; ++i) {
            if (thread == 0) {
                if (held.mcpServers() != initial) ++changedUnderTheReader;
                continue;
            }
            Settings next = store->values();
            next.modifyMcpServers([&](Settings::MCPServers& servers) {
                servers.at("server-0").setDisabled(i % 2 == 0);
                servers.erase("server-" + std::to_string(thread));
                const std::string added = "thread-" + std::to_string(thread) + "-" + std::to_string(i);
                servers.emplace(added, server(added));
            });
            store->update(next);
        }
    });

    EXPECT_EQ(changedUnderTheReader, 0);
    EXPECT_EQ(held.mcpServers(), initial);
    EXPECT_NE(store->values().mcpServers(), initial);
    EXPECT_EQ(makeStore()->values().mcpServers(), store->values().mcpServers()) << "the last change is saved";
}

}  // namespace
}  // namespace tolvane
