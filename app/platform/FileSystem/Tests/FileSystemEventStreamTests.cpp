/*
 * Exercises FileSystemEventStream against real temporary folders: each test changes the disk, then
 * pumps a MainQueue bound to the test thread until a predicate over the delivered records holds,
 * so no test sleeps. Recorder flattens every batch the stream delivers into one list, which find
 * and waitFor search by exact path string. The tests cover folders made or moved after the stream
 * starts, a folder removed and made again, merging within a batch, folder-only records, the start
 * and stop boundaries, and a failed creation.
 */
#include "FileSystem.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using testing::TemporaryFolder;

// std::ofstream creates or truncates the file, and the temporary stream closes at the end of the
// statement, so the text is written before the call returns.
void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// A stream on one folder whose batches are collected on the test's own queue.
struct Recorder {
    MainQueue queue;
    std::vector<FileSystemEventRecord> records;
    std::shared_ptr<FileSystemEventStream> stream;

    explicit Recorder(const std::filesystem::path& root,
                      std::uint32_t flags = FileSystemEventCreateFlag::fileEvents) {
        // Bound before the stream is created, so the queue is already tied to this thread when the
        // stream is handed it.
        queue.bindToCurrentThread();
        // The callback captures this, so the Recorder must outlive the stream's deliveries; the
        // stream is held in the same object for that reason.
        stream = FileSystemEventStream::create({root.string()}, flags, 10ms, queue,
                                               [this](const std::vector<FileSystemEventRecord>& batch) {
                                                   // An empty batch still fails the test, even though
                                                   // appending it would change nothing.
                                                   EXPECT_FALSE(batch.empty());
                                                   records.insert(records.end(), batch.begin(), batch.end());
                                               });
        stream->start();
    }

    // Returns a copy of the first matching record only; a later record for the same path is not
    // looked at.
    std::optional<FileSystemEventRecord> find(const std::filesystem::path& path) const {
        for (const auto& record : records) {
            if (record.path == path.string()) return record;
        }
        return std::nullopt;
    }
    // Waits until a record for `path` has all of `flags`.
    bool waitFor(const std::filesystem::path& path, std::uint32_t flags = 0) {
        // With the default flags of 0, (record.flags & 0) == 0 always holds, so any record for the
        // path will do. Asking for itemCreated | itemIsFile needs both bits in one record; two
        // records with one bit each do not count.
        return queue.pumpUntil([&] {
            for (const auto& record : records) {
                if (record.path == path.string() && (record.flags & flags) == flags) return true;
            }
            return false;
        });
    }
};

TEST(FileSystemEventStream, FoldersMadeLaterJoinAndFoldersMovedAwayLeave) {
    TemporaryFolder root, elsewhere;
    Recorder recorder(root.path());

    std::filesystem::create_directories(root.path() / "a/b");
    write(root.path() / "a/b/early", "1");  // may come before the watch of b: found by its scan
    ASSERT_TRUE(recorder.waitFor(root.path() / "a/b/early", FileSystemEventFlag::itemCreated));
    write(root.path() / "a/b/late", "2");
    ASSERT_TRUE(recorder.waitFor(root.path() / "a/b/late",
                                 FileSystemEventFlag::itemCreated | FileSystemEventFlag::itemIsFile));
    // The folder a, made in passing by create_directories, must be reported as a folder.
    EXPECT_TRUE(recorder.find(root.path() / "a")->flags & FileSystemEventFlag::itemIsDir);

    std::filesystem::rename(root.path() / "a", elsewhere.path() / "a");
    ASSERT_TRUE(recorder.waitFor(root.path() / "a", FileSystemEventFlag::itemRenamed));
    write(elsewhere.path() / "a/b/gone", "3");
    // Once the sentinel in the root is seen, events after the move have come through, so the
    // missing record for gone shows the moved folder is no longer watched.
    write(root.path() / "sentinel", "4");
    ASSERT_TRUE(recorder.waitFor(root.path() / "sentinel"));
    EXPECT_FALSE(recorder.find(root.path() / "a/b/gone"));
}

TEST(FileSystemEventStream, AFolderRemovedAndMadeAgainIsWatchedAgain) {
    TemporaryFolder root;
    Recorder recorder(root.path());
    std::filesystem::create_directory(root.path() / "d");
    ASSERT_TRUE(recorder.waitFor(root.path() / "d", FileSystemEventFlag::itemCreated));
    // An open descriptor keeps the old folder's watch alive past its removal,
    // until after the new folder has come.
    int held = ::open((root.path() / "d").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    // Removal and re-creation follow each other at once while held keeps the old folder alive;
    // writing into the new d afterwards checks that the new folder, not the old one, is watched.
    std::filesystem::remove(root.path() / "d");
    std::filesystem::create_directory(root.path() / "d");
    ASSERT_TRUE(recorder.waitFor(root.path() / "d", FileSystemEventFlag::itemRemoved));
    write(root.path() / "d/inside", "1");
    EXPECT_TRUE(recorder.waitFor(root.path() / "d/inside"));
    ::close(held);
}

TEST(FileSystemEventStream, ChangesOfOneItemInOneBatchMergeIntoOneRecord) {
    TemporaryFolder root;
    Recorder recorder(root.path());
    auto& watcher = InotifyWatcher::shared();
    // While reading is paused the kernel keeps the events, so they are all
    // read in one go and fall into one batch.
    watcher.setReadingPausedForTesting(true);
    write(root.path() / "f", "new");
    std::filesystem::permissions(root.path() / "f", std::filesystem::perms::owner_all);
    watcher.setReadingPausedForTesting(false);
    ASSERT_TRUE(recorder.waitFor(root.path() / "f", FileSystemEventFlag::itemInodeMetaMod));
    // Exactly one record, carrying all four flags, shows the creation, the write and the
    // permission change were merged by path.
    ASSERT_EQ(recorder.records.size(), 1u);
    EXPECT_EQ(recorder.records[0].flags, FileSystemEventFlag::itemCreated | FileSystemEventFlag::itemModified |
                                             FileSystemEventFlag::itemInodeMetaMod | FileSystemEventFlag::itemIsFile);
}

TEST(FileSystemEventStream, WithoutFileEventsRecordsNameTheFolder) {
    TemporaryFolder root;
    std::filesystem::create_directory(root.path() / "sub");
    // Without file events, a change inside sub is reported against sub itself, and no record names
    // the file.
    Recorder recorder(root.path(), FileSystemEventCreateFlag::none);
    write(root.path() / "sub/f", "1");
    ASSERT_TRUE(recorder.waitFor(root.path() / "sub"));
    EXPECT_FALSE(recorder.find(root.path() / "sub/f"));
}

TEST(FileSystemEventStream, ReportsNothingBeforeStartOrAfterStop) {
    TemporaryFolder root;
    MainQueue queue;
    queue.bindToCurrentThread();
    std::vector<FileSystemEventRecord> records;
    auto stream = FileSystemEventStream::create({root.path().string()}, FileSystemEventCreateFlag::fileEvents, 0ms,
                                                queue, [&](const auto& batch) {
                                                    records.insert(records.end(), batch.begin(), batch.end());
                                                });
    // Written before start, so it must never appear in records.
    write(root.path() / "before", "1");
    stream->start();
    write(root.path() / "during", "2");
    ASSERT_TRUE(queue.pumpUntil([&] { return !records.empty(); }));
    stream->stop();
    write(root.path() / "after", "3");
    // A second stream on the same folder shows when the event has come through.
    Recorder sentinel(root.path());
    write(root.path() / "sentinel", "4");
    ASSERT_TRUE(sentinel.waitFor(root.path() / "sentinel"));
    queue.pump();
    // An empty list would pass this loop, but the pumpUntil above already required at least one
    // record.
    for (const auto& record : records) EXPECT_EQ(record.path, (root.path() / "during").string());
}

// The missing folder is never created, so create must throw PosixError; the queue is never bound
// because nothing is delivered.
TEST(FileSystemEventStream, APathThatCannotBeWatchedFailsCreation) {
    TemporaryFolder root;
    MainQueue queue;
    EXPECT_THROW(FileSystemEventStream::create({(root.path() / "missing").string()},
                                               FileSystemEventCreateFlag::fileEvents, 0ms, queue, [](const auto&) {}),
                 PosixError);
}

}  // namespace
}  // namespace tolvane
