#include "FileSystem.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <set>
#include <thread>

namespace tolvane {
namespace {

using testing::TemporaryFolder;
using testing::waitUntil;

// Names of the created entries a registration saw, safe to read from the
// test thread while the watcher thread adds to it.
struct SeenNames {
    std::mutex mutex;
    std::set<std::string> names;

    InotifyWatcher::Handler handler() {
        return [this](const InotifyWatcher::Event& event) {
            std::lock_guard lock(mutex);
            names.insert(event.name);
        };
    }
    bool contains(const std::string& name) {
        std::lock_guard lock(mutex);
        return names.contains(name);
    }
};

void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

TEST(InotifyWatcher, RegistrationsOfOneFolderAreIndependent) {
    TemporaryFolder folder;
    auto& watcher = InotifyWatcher::shared();
    SeenNames first, second;
    auto firstId = watcher.addWatch(folder.path(), IN_CREATE, first.handler());
    auto secondId = watcher.addWatch(folder.path(), IN_CREATE, second.handler());

    touch(folder.path() / "a");
    ASSERT_TRUE(waitUntil([&] { return first.contains("a") && second.contains("a"); }));

    // The kernel watch is shared; ending one registration must not end it.
    watcher.removeWatch(firstId);
    touch(folder.path() / "b");
    ASSERT_TRUE(waitUntil([&] { return second.contains("b"); }));
    EXPECT_FALSE(first.contains("b"));
    watcher.removeWatch(secondId);
}

TEST(InotifyWatcher, ANewRegistrationSeesNothingThatHappenedBeforeIt) {
    TemporaryFolder folder;
    auto& watcher = InotifyWatcher::shared();
    SeenNames early;
    auto earlyId = watcher.addWatch(folder.path(), IN_CREATE, early.handler());
    // The early registration keeps the kernel watch busy, so the late one
    // shares it; whether the watcher thread has read the first event yet or
    // not, the late registration must not get it.
    for (int round = 0; round < 20; ++round) {
        auto before = "before" + std::to_string(round), after = "after" + std::to_string(round);
        touch(folder.path() / before);
        SeenNames late;
        auto lateId = watcher.addWatch(folder.path(), IN_CREATE, late.handler());
        touch(folder.path() / after);
        ASSERT_TRUE(waitUntil([&] { return late.contains(after); }));
        EXPECT_FALSE(late.contains(before)) << round;
        watcher.removeWatch(lateId);
    }
    watcher.removeWatch(earlyId);
}

TEST(InotifyWatcher, AfterRemovalTheHandlerIsNotRunningAndNeverRunsAgain) {
    TemporaryFolder folder;
    auto& watcher = InotifyWatcher::shared();
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> removed{false};
        std::atomic<int> callsAfterRemoval{0};
        auto id = watcher.addWatch(folder.path(), IN_CREATE | IN_DELETE, [&](const InotifyWatcher::Event&) {
            if (removed.load()) ++callsAfterRemoval;
        });
        std::jthread churn([&](std::stop_token stop) {
            for (int i = 0; !stop.stop_requested() && i < 200; ++i) {
                touch(folder.path() / "f");
                std::filesystem::remove(folder.path() / "f");
            }
        });
        watcher.removeWatch(id);
        removed.store(true);
        churn.request_stop();
        churn.join();
        // A sentinel registration proves the watcher got past the churn.
        SeenNames sentinel;
        auto sentinelId = watcher.addWatch(folder.path(), IN_CREATE, sentinel.handler());
        touch(folder.path() / "sentinel");
        ASSERT_TRUE(waitUntil([&] { return sentinel.contains("sentinel"); }));
        watcher.removeWatch(sentinelId);
        std::filesystem::remove(folder.path() / "sentinel");
        EXPECT_EQ(callsAfterRemoval.load(), 0);
    }
}

TEST(InotifyWatcher, AMissingPathFailsWithItsErrno) {
    TemporaryFolder folder;
    try {
        InotifyWatcher::shared().addWatch(folder.path() / "missing", IN_CREATE, [](const InotifyWatcher::Event&) {});
        FAIL() << "expected PosixError";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_EQ(error.localizedDescription(),
                  "Could not watch “" + (folder.path() / "missing").string() + "”: No such file or directory");
        EXPECT_EQ(error.debugDescription(), "POSIX error 2 (ENOENT)");
    }
}

}  // namespace
}  // namespace tolvane
