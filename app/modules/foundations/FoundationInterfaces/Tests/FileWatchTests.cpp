/*
 * Checks FileManager's change watches, and the FSEventsWatcher and FileSystemEvent types beneath
 * them, against real files in temporary folders. The fixture binds the main queue to the test
 * thread, so callbacks run only while a test pumps that queue, and waiting means pumping until a
 * condition holds. Content watches pass the file's text, or nothing when it cannot be read; folder
 * watches pass non-empty batches of per-item events for the whole tree. Since a missing call
 * cannot be awaited, tests await a later change seen by another watch instead. The last two tests
 * overflow the kernel's event queue and its watch limit.
 */
#include "FoundationInterfaces.h"

#include "TestSupport.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::TemporaryFolder;
using testing::writeFile;


// Writes a new file beside the target and renames it over the target: a new
// entry in the folder.
void replace(const fs::path& path, std::string_view text) {
    // The temporary file sits in the same folder, so the rename stays on one file system and swaps
    // the entry in one step.
    auto temporary = path.parent_path() / (".new-" + path.filename().string());
    writeFile(temporary, text);
    fs::rename(temporary, path);
}

// Writes into the existing file: no entry of the folder changes.
void rewriteInPlace(const fs::path& path, std::string_view text) {
    // Opened without O_TRUNC or O_APPEND, so the text overwrites the start of the same file and
    // its entry in the folder stays as it was.
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// Returns the whole error rather than its code, so tests can also check which step failed and the
// message.
template <typename Operation>
std::optional<PosixError> posixErrorOf(Operation&& operation) {
    try {
        operation();
    } catch (const PosixError& error) {
        return error;
    }
    return std::nullopt;
}

bool asksToRescan(const std::vector<FileSystemEvent>& events, const fs::path& path) {
    return std::any_of(events.begin(), events.end(), [&](const FileSystemEvent& event) {
        // The path must match the event's path string exactly; a rescan asked for a parent or a
        // child does not count.
        return event.mustScanSubDirectories() && event.path == path.string();
    });
}

// The bool result is what the tests assert on, so a wait that ends without its condition fails the
// test.
bool pumpMainQueueUntil(const std::function<bool()>& done) { return MainQueue::main().pumpUntil(done); }

class FileWatchTest : public ::testing::Test {
protected:
    // Callbacks check isMainThread, which holds because the queue is bound to the thread that runs
    // the test and pumps it.
    void SetUp() override { MainQueue::main().bindToCurrentThread(); }
    // Runs whatever is still queued before the fixture's folder and manager go away.
    void TearDown() override { MainQueue::main().pump(); }

    TemporaryFolder folder;
    std::shared_ptr<FileManager> manager = FileManager::create(10ms);
    fs::path at(const std::string& relative) const { return folder.path() / relative; }
};

// Each case sets some flag bits and names the predicates that must hold; every other predicate
// must be false, so each predicate reads its own bit and nothing else.
TEST(FileSystemEventTest, PredicatesReadOneFlagBitEachAndHistoryDoneIsNoEvent) {
    struct Case {
        std::uint32_t flags;
        std::vector<bool (FileSystemEvent::*)() const> holding;
    } cases[] = {
        {0x100, {&FileSystemEvent::isCreated}},
        {0x200, {&FileSystemEvent::isRemoved}},
        {0x400, {&FileSystemEvent::isInodeMetadataModified}},
        {0x800, {&FileSystemEvent::isRenamed}},
        {0x1000, {&FileSystemEvent::isModified}},
        {0x10000, {&FileSystemEvent::isFile}},
        {0x20000, {&FileSystemEvent::isDirectory}},
        {0x1, {&FileSystemEvent::mustScanSubDirectories}},
        {0x1100, {&FileSystemEvent::isCreated, &FileSystemEvent::isModified}},
        {0x0, {}},
    };
    const std::vector<bool (FileSystemEvent::*)() const> all = {
        &FileSystemEvent::isCreated, &FileSystemEvent::isRemoved,  &FileSystemEvent::isInodeMetadataModified,
        &FileSystemEvent::isRenamed, &FileSystemEvent::isModified, &FileSystemEvent::isFile,
        &FileSystemEvent::isDirectory, &FileSystemEvent::mustScanSubDirectories};
    for (const auto& test : cases) {
        // make takes path, flags and then id, while the aggregate lists path, id and flags, so the
        // equality also checks that each value lands in the right field.
        auto event = FileSystemEvent::make("/p", test.flags, 7);
        ASSERT_TRUE(event);
        EXPECT_EQ(*event, (FileSystemEvent{"/p", 7, test.flags}));
        for (auto predicate : all) {
            bool expected = std::find(test.holding.begin(), test.holding.end(), predicate) != test.holding.end();
            // The flags are printed in hex on failure to identify the case.
            EXPECT_EQ(((*event).*predicate)(), expected) << std::hex << test.flags;
        }
    }
    // Flags holding 0x10 give no event, even when the bit that isCreated reads is added.
    EXPECT_FALSE(FileSystemEvent::make("/p", 0x10, 1));
    EXPECT_FALSE(FileSystemEvent::make("/p", 0x10 | 0x100, 1));
}

TEST_F(FileWatchTest, AContentWatchReportsNewTextAndUnreadableFilesOnTheMainThread) {
    writeFile(at("watched"), "one");
    std::vector<std::optional<std::string>> calls;
    // The callback receives the text when the file reads and decodes, and nullopt when the file is
    // gone.
    auto subscription = manager->observeChangesToContent(at("watched"), [&](const std::optional<std::string>& text) {
        EXPECT_TRUE(MainQueue::main().isMainThread());
        calls.push_back(text);
    });
    // Waits until at least count calls have arrived, counted from the start of the test.
    auto callCount = [&](std::size_t count) { return pumpMainQueueUntil([&] { return calls.size() >= count; }); };
    // A change seen by a second watch elsewhere: the kernel reports events in
    // order and the main queue runs them in order, so once it has arrived,
    // any call due to the steps before it has run too.
    TemporaryFolder elsewhere;
    // The probe's file sits in another folder, so its changes never reach the watched file's
    // callback.
    writeFile(elsewhere.path() / "probe", "0");
    std::optional<std::string> probed;
    auto probe = manager->observeChangesToContent(elsewhere.path() / "probe", [&](const auto& text) { probed = text; });
    int probes = 0;
    // Each settle writes a new number, so probed equals it only once this very change has been
    // delivered, not an earlier one.
    auto settle = [&] {
        auto text = std::to_string(++probes);
        replace(elsewhere.path() / "probe", text);
        return pumpMainQueueUntil([&] { return probed == text; });
    };

    writeFile(at("sibling"), "x");  // a re-read finds the same text: no call
    ASSERT_TRUE(settle());
    rewriteInPlace(at("watched"), "ONE");  // no entry changes: not noticed at all
    ASSERT_TRUE(settle());
    // Up to here, neither the sibling's creation nor the in-place rewrite has produced a call.
    EXPECT_TRUE(calls.empty());
    replace(at("watched"), "three");
    ASSERT_TRUE(callCount(1));
    // Removal is reported as nullopt; the watch goes on.
    fs::remove(at("watched"));
    ASSERT_TRUE(callCount(2));
    writeFile(at("another"), "x");  // still missing: none again
    ASSERT_TRUE(callCount(3));
    replace(at("watched"), "three");  // back with the last text seen: no call
    ASSERT_TRUE(settle());
    replace(at("watched"), "four");
    ASSERT_TRUE(callCount(4));
    ASSERT_TRUE(settle());
    // Each entry matches one of the four waits above, in the order of the changes.
    EXPECT_EQ(calls, (std::vector<std::optional<std::string>>{"three", std::nullopt, std::nullopt, "four"}));
}

TEST_F(FileWatchTest, AContentWatchFailsAtOnceWhenItCannotStart) {
    // A missing folder fails the "watch" step, while a missing file in an existing folder fails
    // the later "read" step; either way the call throws at once rather than reporting through the
    // callback.
    auto missingFolder = posixErrorOf([&] { manager->observeChangesToContent(at("missing/file"), [](const auto&) {}); });
    ASSERT_TRUE(missingFolder);
    EXPECT_EQ(missingFolder->code(), ENOENT);
    EXPECT_EQ(missingFolder->operation(), "watch");
    auto missingFile = posixErrorOf([&] { manager->observeChangesToContent(at("missing"), [](const auto&) {}); });
    ASSERT_TRUE(missingFile);
    EXPECT_EQ(missingFile->code(), ENOENT);
    EXPECT_EQ(missingFile->operation(), "read");
    writeFile(at("binary"), "\xff");
    // Text that does not decode at the start throws from the call itself instead of reaching the
    // callback as nullopt.
    EXPECT_THROW(manager->observeChangesToContent(at("binary"), [](const auto&) {}), TextDecodingError);
}

TEST_F(FileWatchTest, AContentWatchEndsWithItsSubscriptionOrItsFileManager) {
    writeFile(at("watched"), "one");
    std::vector<std::optional<std::string>> cancelled, orphaned, sentinel;
    // Three watches on one file: one to be cancelled, one whose manager is released, and a
    // sentinel on the manager that stays.
    auto cancelledSubscription = manager->observeChangesToContent(
        at("watched"), [&](const auto& text) { cancelled.push_back(text); });
    auto shortLived = FileManager::create();
    auto orphanedSubscription =
        shortLived->observeChangesToContent(at("watched"), [&](const auto& text) { orphaned.push_back(text); });
    // Releasing the last reference to shortLived ends its watch, even though orphanedSubscription
    // is still held.
    shortLived.reset();
    cancelledSubscription.cancel();
    auto sentinelSubscription =
        manager->observeChangesToContent(at("watched"), [&](const auto& text) { sentinel.push_back(text); });

    replace(at("watched"), "two");
    // Once the sentinel has its call and the queue is pumped once more, any call the same rename
    // caused for the other two would have run.
    ASSERT_TRUE(pumpMainQueueUntil([&] { return !sentinel.empty(); }));
    MainQueue::main().pump();
    EXPECT_TRUE(cancelled.empty());
    EXPECT_TRUE(orphaned.empty());
}

// Events come per item for the whole tree, including items made in folders created after the watch
// began.
TEST_F(FileWatchTest, AFolderWatchDeliversPerItemEventsOfTheTreeOnTheMainThread) {
    writeFile(at("before"), "made before the watch");
    std::vector<FileSystemEvent> events;
    auto subscription = manager->observeDirectory(folder.path(), [&](const std::vector<FileSystemEvent>& batch) {
        EXPECT_TRUE(MainQueue::main().isMainThread());
        EXPECT_FALSE(batch.empty());
        events.insert(events.end(), batch.begin(), batch.end());
    });
    // Returns the first event recorded for a path, or null.
    auto find = [&](const fs::path& path) -> const FileSystemEvent* {
        for (const auto& event : events) {
            if (event.path == path.string()) return &event;
        }
        return nullptr;
    };
    fs::create_directories(at("sub/deeper"));
    writeFile(at("sub/deeper/file"), "x");
    writeFile(at("top"), "x");
    fs::remove(at("before"));
    ASSERT_TRUE(pumpMainQueueUntil([&] { return find(at("sub/deeper/file")) && find(at("top")) && find(at("before")); }));
    // The folder's creation carries the directory flag, and the file's event the file flag.
    EXPECT_TRUE(find(at("sub"))->isCreated() && find(at("sub"))->isDirectory());
    EXPECT_TRUE(find(at("sub/deeper/file"))->isFile());
    EXPECT_TRUE(find(at("before"))->isRemoved());
    EXPECT_FALSE(find(at("before"))->isCreated());  // its creation came before the watch
}

TEST_F(FileWatchTest, AReleasedFolderWatchDeliversNothingMore) {
    // Five rounds, as the released watch may be caught at a different stage each time.
    for (int round = 0; round < 5; ++round) {
        int released = 0, sentinel = 0;
        auto subscription = manager->observeDirectory(folder.path(), [&](const auto&) { ++released; });
        writeFile(at(fmt::format("file{}", round)), "x");
        // Whether its batch is still gathering or already waits on the main
        // queue, it must not arrive.
        subscription = AnyCancellable();
        // A new watch after the release; once its event has arrived and the queue is pumped again,
        // anything the released watch had pending would have run.
        auto sentinelSubscription = manager->observeDirectory(folder.path(), [&](const auto&) { ++sentinel; });
        writeFile(at(fmt::format("sentinel{}", round)), "x");
        ASSERT_TRUE(pumpMainQueueUntil([&] { return sentinel > 0; }));
        MainQueue::main().pump();
        // The counters are local to each round, so each round checks only its own release.
        EXPECT_EQ(released, 0);
    }
}

TEST_F(FileWatchTest, AWatcherDeliversOnItsOwnQueueAndIsNotStartedAgain) {
    // A queue of its own, bound to this thread, shows that the watcher delivers on the queue it is
    // given rather than on the main queue.
    MainQueue queue;
    queue.bindToCurrentThread();
    int batches = 0;
    auto watcher = FSEventsWatcher::create({folder.path().string()}, FileSystemEventCreateFlag::fileEvents, queue,
                                           [&](const auto&) { ++batches; }, 10ms);
    watcher->start();
    writeFile(at("first"), "x");
    ASSERT_TRUE(queue.pumpUntil([&] { return batches > 0; }));
    // After stop, calling start again must not resume delivery: the sentinel watcher on the same
    // queue sees "second", while batches stays where it was.
    watcher->stop();
    watcher->start();
    int sentinel = 0;
    auto sentinelWatcher = FSEventsWatcher::create({folder.path().string()}, FileSystemEventCreateFlag::fileEvents,
                                                   queue, [&](const auto&) { ++sentinel; }, 10ms);
    sentinelWatcher->start();
    int before = batches;
    writeFile(at("second"), "x");
    ASSERT_TRUE(queue.pumpUntil([&] { return sentinel > 0; }));
    // One more pump runs anything queued alongside the sentinel's batch.
    queue.pump();
    EXPECT_EQ(batches, before);
}

TEST_F(FileWatchTest, AFolderThatCannotBeWatchedFailsClearly) {
    auto error = posixErrorOf([&] { manager->observeDirectory(at("missing"), [](const auto&) {}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ENOENT);
    // The message quotes the path in curly quotes and ends with the system's text for the errno.
    EXPECT_EQ(error->localizedDescription(),
              "Could not watch “" + at("missing").string() + "”: No such file or directory");
}

// Lifts the pause of the kernel queue's reading even when the test fails.
struct PausedReading {
    // Pauses reading of the shared kernel queue on construction and resumes it on destruction, so
    // a failing ASSERT inside the block still resumes it.
    PausedReading() { InotifyWatcher::shared().setReadingPausedForTesting(true); }
    ~PausedReading() { InotifyWatcher::shared().setReadingPausedForTesting(false); }
};

TEST_F(FileWatchTest, LostEventsAskForARescan) {
    long queueLimit = 0;
    // An unreadable file leaves queueLimit at 0, and the test is then skipped, as it is for limits
    // above 4,000,000 writes.
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queueLimit;
    if (queueLimit <= 0 || queueLimit > 4'000'000) GTEST_SKIP() << "kernel queue limit " << queueLimit;
    writeFile(at("a"), "");
    writeFile(at("b"), "");
    std::vector<FileSystemEvent> events;
    // The watch starts before the pause, so the flood below is queued by the kernel while nothing
    // reads it.
    auto subscription = manager->observeDirectory(
        folder.path(), [&](const auto& batch) { events.insert(events.end(), batch.begin(), batch.end()); });
    {
        PausedReading paused;
        // Each pwrite puts one byte at offset 0, so each is a modification event and the files
        // never grow.
        int a = ::open(at("a").c_str(), O_WRONLY), b = ::open(at("b").c_str(), O_WRONLY);
        // Alternating files, so that the kernel cannot merge the events.
        for (long i = 0; i < queueLimit + 16; ++i) ASSERT_EQ(::pwrite(i % 2 ? a : b, "x", 1, 0), 1);
        ::close(a);
        ::close(b);
    }
    // With more writes than the kernel queue holds, events are lost, and the watch is expected to
    // ask for a rescan of the watched folder itself.
    ASSERT_TRUE(pumpMainQueueUntil([&] { return asksToRescan(events, folder.path()); }));
}

// The limit of watched folders, counted per user namespace, is set low in a
// new one; the test runs again in there (the variable below tells it so).
constexpr const char* kWatchLimitVariable = "KIV_TEST_INOTIFY_WATCH_LIMIT";

// Returns nullopt when this system cannot set the limit inside an unprivileged user namespace.
// Otherwise it returns the exit status of rerunning only the current test there, with the limit
// applied and the variable set, or -1 if that run did not exit normally.
std::optional<int> rerunWithWatchLimit(int limit) {
    // A probe that tries the same write with a limit of 1000; only whether it succeeds matters.
    if (std::system("unshare -U -r sh -c 'echo 1000 > /proc/sys/user/max_inotify_watches' >/dev/null 2>&1") != 0) {
        return std::nullopt;
    }
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The binary is found through /proc/self/exe and passed to sh as $0, so exec replaces the
    // shell with this test program, filtered to the current test.
    auto command = fmt::format(
        "{}={} unshare -U -r sh -c 'echo {} > /proc/sys/user/max_inotify_watches && exec \"$0\" "
        "--gtest_brief=1 --gtest_filter={}.{}' '{}'",
        kWatchLimitVariable, limit, limit, test->test_suite_name(), test->name(),
        fs::read_symlink("/proc/self/exe").string());
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The outer run only starts the inner one and passes if it exits with 0; the inner run, seeing the
// variable, does the checks.
TEST_F(FileWatchTest, TheWatchLimitFailsTheFolderWatchOrAsksForARescan) {
    if (!std::getenv(kWatchLimitVariable)) {
        auto status = rerunWithWatchLimit(3);
        if (!status) GTEST_SKIP() << "no user namespaces here";
        EXPECT_EQ(*status, 0);
        return;
    }
    // Five folders, three watches.
    fs::create_directories(at("big/a/b"));
    fs::create_directories(at("big/c/d"));
    // "big" holds five folders (big, a, a/b, c, c/d) but only three watches are allowed, so the
    // whole watch must fail with ENOSPC.
    auto error = posixErrorOf([&] { manager->observeDirectory(at("big"), [](const auto&) {}); });
    ASSERT_TRUE(error) << "a folder watch without its watches";
    EXPECT_EQ(error->code(), ENOSPC);
    // Which folder is the fourth depends on the listing order.
    EXPECT_THAT(error->localizedDescription(), HasSubstr("Could not watch “" + at("big").string()));
    // The message names the sysctl that sets the limit.
    EXPECT_THAT(error->localizedDescription(),
                HasSubstr("”: the limit of watched folders (fs.inotify.max_user_watches) is reached"));
    // The failed attempt left no watch behind: three folders fit.
    fs::create_directories(at("small/a/b"));
    std::vector<FileSystemEvent> events;
    auto subscription = manager->observeDirectory(
        at("small"), [&](const auto& batch) { events.insert(events.end(), batch.begin(), batch.end()); });
    // A fourth folder made later cannot be watched: its changes would be lost.
    fs::create_directory(at("small/late"));
    // The rescan is asked for the late folder's own path, not for "small".
    ASSERT_TRUE(pumpMainQueueUntil([&] { return asksToRescan(events, at("small/late")); }));
}

}  // namespace
}  // namespace tolvane
