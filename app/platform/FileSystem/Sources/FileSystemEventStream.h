#pragma once
// Reports changes below a set of paths in batches: the stand-in for a
// file-system event stream.
//
// The stream watches every folder of the trees below its paths (folders that
// appear later join, folders that leave are dropped) and gathers the changes
// for `latency` after the first one, merging the changes of one item into one
// record, before it hands the batch to its callback on its queue. With
// `FileSystemEventCreateFlag::fileEvents` each record names the item that
// changed and says how; without it, the folder that holds it.
//
// Nothing is lost silently: when the kernel drops events (its queue
// overflowed) or a new folder cannot be watched (the watch limit), a record
// with `mustScanSubDirs` tells the receiver to rescan that path.
//
// States: created (watching, reporting nothing) -> running after `start()`
// -> stopped after `stop()` or destruction; a stopped stream stays stopped.
// Changes made before `start()` are never reported. `start()` and `stop()`
// may be called from any thread, one at a time; after `stop()` returns no
// new callback begins.
#include "MainQueue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

// Flags of the records (bits as the platform assigns them).
struct FileSystemEventFlag {
    static constexpr std::uint32_t none = 0;
    static constexpr std::uint32_t mustScanSubDirs = 0x1;
    static constexpr std::uint32_t kernelDropped = 0x4;
    static constexpr std::uint32_t historyDone = 0x10;
    static constexpr std::uint32_t itemCreated = 0x100;
    static constexpr std::uint32_t itemRemoved = 0x200;
    static constexpr std::uint32_t itemInodeMetaMod = 0x400;
    static constexpr std::uint32_t itemRenamed = 0x800;
    static constexpr std::uint32_t itemModified = 0x1000;
    static constexpr std::uint32_t itemIsFile = 0x10000;
    static constexpr std::uint32_t itemIsDir = 0x20000;
};

// Flags of the stream's creation.
struct FileSystemEventCreateFlag {
    static constexpr std::uint32_t none = 0;
    static constexpr std::uint32_t useCFTypes = 0x1;
    static constexpr std::uint32_t fileEvents = 0x10;
};

struct FileSystemEventRecord {
    std::string path;
    std::uint64_t eventId = 0;
    std::uint32_t flags = 0;

    friend bool operator==(const FileSystemEventRecord&, const FileSystemEventRecord&) = default;
};

class FileSystemEventStream {
    struct Token {};

public:
    struct Core;

    // Receives one non-empty batch at a time, on the stream's queue.
    using Callback = std::function<void(const std::vector<FileSystemEventRecord>& batch)>;

    // Sets up the watches; reports nothing until `start()`. `queue` must
    // outlive the stream. Throws PosixError when a path cannot be watched
    // (missing, unreadable) or the watch limit is reached, with nothing left
    // behind.
    static std::shared_ptr<FileSystemEventStream> create(const std::vector<std::string>& paths,
                                                         std::uint32_t createFlags,
                                                         std::chrono::nanoseconds latency, MainQueue& queue,
                                                         Callback callback);

    FileSystemEventStream(Token, std::shared_ptr<Core> core) : core_(std::move(core)) {}
    // Stops.
    ~FileSystemEventStream();
    FileSystemEventStream(const FileSystemEventStream&) = delete;
    FileSystemEventStream& operator=(const FileSystemEventStream&) = delete;

    // Starts reporting. Does nothing once stopped.
    void start();
    // Stops for good and releases the watches; a batch waiting on the queue
    // is dropped. Idempotent.
    void stop();

private:
    std::shared_ptr<Core> core_;
};

}  // namespace tolvane
