#pragma once
// Reports changes below a set of paths, in batches, on a queue: the
// file-system event watcher that folder watches are built on.
//
// The watcher gathers changes for `latency` (1 s unless told otherwise) after
// the first one, so that a burst (a build, a checkout) arrives as a few
// batches, and hands each non-empty batch to its handler on its queue, one
// batch at a time. Changes made before the watcher was created are never
// reported. When events are lost, an event with `mustScanSubDirectories()`
// says where to rescan.
//
// States: created -> running after `start()` -> stopped after `stop()` or
// release; a stopped watcher is not started again. The owner calls `start()`
// and `stop()` from one thread at a time; after `stop()` returns (or the
// watcher is released) no handler call begins, and a batch already waiting on
// the queue is dropped.
#include "FileSystemEvent.h"
#include "MainQueue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class FileSystemEventStream;

class FSEventsWatcher {
    struct Token {};

public:
    // Receives each batch; may be called on any thread (here: the queue's).
    using EventHandler = std::function<void(const std::vector<FileSystemEvent>& events)>;

    static constexpr std::chrono::milliseconds defaultLatency{1000};

    // Sets up the watches for `paths` and their subfolders; `flags` are the
    // stream's creation flags (`FileSystemEventCreateFlag`). `queue` must
    // outlive the watcher. Throws PosixError when a path cannot be watched
    // (missing, unreadable) or the system's limit of watched folders is
    // reached; nothing is left behind then.
    static std::shared_ptr<FSEventsWatcher> create(const std::vector<std::string>& paths, std::uint32_t flags,
                                                   MainQueue& queue, EventHandler eventHandler,
                                                   std::chrono::nanoseconds latency = defaultLatency);

    FSEventsWatcher(Token, EventHandler eventHandler) : eventHandler_(std::move(eventHandler)) {}
    ~FSEventsWatcher();
    FSEventsWatcher(const FSEventsWatcher&) = delete;
    FSEventsWatcher& operator=(const FSEventsWatcher&) = delete;

    void start();
    void stop();

private:
    // Delivers on the queue it was made with.
    std::shared_ptr<FileSystemEventStream> eventStream_;
    EventHandler eventHandler_;
};

}  // namespace tolvane
