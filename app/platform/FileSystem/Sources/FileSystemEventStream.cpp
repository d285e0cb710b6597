#include "FileSystemEventStream.h"

#include "FileErrors.h"
#include "InotifyWatcher.h"

#include "Dispatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace tolvane {

namespace {

constexpr std::uint32_t kTreeEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                      IN_DELETE_SELF | IN_MOVE_SELF;

std::atomic<std::uint64_t> lastEventId{0};

// The sequence number of what the stream finds out by itself, after its start.
constexpr std::uint64_t kNow = std::numeric_limits<std::uint64_t>::max();

std::filesystem::path normalized(const std::string& path) {
    auto result = std::filesystem::path(path).lexically_normal();
    if (!result.has_filename() && result.has_parent_path() && result != result.root_path()) {
        result = result.parent_path();
    }
    return result;
}

bool isWithin(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

}  // namespace

struct FileSystemEventStream::Core : std::enable_shared_from_this<Core> {
    enum class Phase { created, running, stopped };

    // Fixed at creation.
    std::vector<std::filesystem::path> roots;
    std::vector<std::filesystem::path> folderRoots;
    bool fileEvents = false;
    std::chrono::nanoseconds latency{};
    MainQueue* queue = nullptr;
    Callback callback;

    // Read by queued batches without the lock.
    std::atomic<bool> running{false};

    std::mutex mutex;
    Phase phase = Phase::created;
    std::unordered_map<std::string, InotifyWatcher::Id> watchedFolders;
    std::vector<FileSystemEventRecord> batch;
    std::unordered_map<std::string, std::size_t> batchIndex;
    std::optional<InotifyWatcher::Id> flushTimer;
    bool rescanNeeded = false;
    // Events up to this one happened before the start.
    std::uint64_t startSequence = 0;

    // All *Locked members run with `mutex` held. They may register watches
    // (the watcher's own lock nests inside this one) but never wait for a
    // handler.

    // Adds a change seen in the event numbered `sequence` to the batch.
    void noteLocked(const std::string& path, std::uint32_t flags, std::uint64_t sequence) {
        if (phase != Phase::running || sequence <= startSequence) return;
        auto id = ++lastEventId;
        auto [entry, isNew] = batchIndex.try_emplace(path, batch.size());
        if (isNew) {
            batch.push_back({path, id, flags});
        } else {
            batch[entry->second].eventId = id;
            batch[entry->second].flags |= flags;
        }
        if (!flushTimer) armFlushLocked();
    }

    void armFlushLocked() {
        flushTimer = InotifyWatcher::shared().runAt(deadlineAfter(latency), bindWeak(this, &Core::flush));
    }

    // Watches `folder` unless it is watched already. Throws PosixError.
    void watchFolderLocked(const std::filesystem::path& folder) {
        if (watchedFolders.contains(folder.native())) return;
        auto id = InotifyWatcher::shared().addWatch(
            folder, kTreeEvents, bindWeak(this, [folder](Core& core, const InotifyWatcher::Event& event) {
                core.received(folder, event);
            }));
        watchedFolders.emplace(folder.native(), id);
    }

    // Watches every folder of the tree. With `reportEntries`, records each
    // entry found as created (they appeared before their folder's watch did).
    // Throws PosixError for the top folder and when the watch limit is
    // reached; folders that vanish or cannot be read meanwhile are skipped.
    void watchTreeLocked(const std::filesystem::path& top, bool reportEntries, std::uint64_t sequence) {
        watchFolderLocked(top);
        std::vector<std::filesystem::path> pending{top};
        while (!pending.empty()) {
            auto folder = std::move(pending.back());
            pending.pop_back();
            std::error_code error;
            for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
                 entries.increment(error)) {
                std::error_code typeError;
                bool isFolder = entries->is_directory(typeError) && !entries->is_symlink(typeError);
                if (reportEntries) {
                    noteLocked(entries->path(),
                               FileSystemEventFlag::itemCreated |
                                   (isFolder ? FileSystemEventFlag::itemIsDir : FileSystemEventFlag::itemIsFile),
                               sequence);
                }
                if (!isFolder) continue;
                try {
                    watchFolderLocked(entries->path());
                    pending.push_back(entries->path());
                } catch (const PosixError& failure) {
                    if (failure.code() == ENOSPC) throw;
                }
            }
        }
    }

    // Watching a folder that appeared after the start; a failure leaves a
    // record that asks for a rescan.
    void joinTreeLocked(const std::filesystem::path& folder, bool reportEntries, std::uint64_t sequence) {
        try {
            watchTreeLocked(folder, reportEntries, sequence);
        } catch (const PosixError& failure) {
            if (failure.code() == ENOSPC) noteLocked(folder, FileSystemEventFlag::mustScanSubDirs, sequence);
        }
    }

    void unwatchTreeLocked(const std::string& top) {
        for (auto entry = watchedFolders.begin(); entry != watchedFolders.end();) {
            if (isWithin(entry->first, top)) {
                InotifyWatcher::shared().removeWatch(entry->second);
                entry = watchedFolders.erase(entry);
            } else {
                ++entry;
            }
        }
    }

    bool isRoot(const std::filesystem::path& path) const {
        return std::find(roots.begin(), roots.end(), path) != roots.end();
    }
    bool isFolderRoot(const std::filesystem::path& path) const {
        return std::find(folderRoots.begin(), folderRoots.end(), path) != folderRoots.end();
    }

    // On the watcher thread.
    void received(const std::filesystem::path& folder, const InotifyWatcher::Event& event) {
        std::lock_guard lock(mutex);
        if (phase == Phase::stopped) return;
        auto mask = event.mask;
        if (mask & IN_Q_OVERFLOW) {
            for (const auto& root : roots) {
                noteLocked(root, FileSystemEventFlag::mustScanSubDirs | FileSystemEventFlag::kernelDropped,
                           event.sequence);
            }
            rescanNeeded = true;
            return;
        }
        if (mask & IN_IGNORED) {
            auto entry = watchedFolders.find(folder.native());
            if (entry != watchedFolders.end()) watchedFolders.erase(entry);
            return;
        }
        bool isFolder = mask & IN_ISDIR;
        std::uint32_t flags = 0;
        std::filesystem::path item = event.name.empty() ? folder : folder / event.name;
        if (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            // The parent folder reports it, unless this is a root.
            if (!isRoot(folder)) return;
            isFolder = isFolderRoot(folder);
            flags |= (mask & IN_DELETE_SELF) ? FileSystemEventFlag::itemRemoved : FileSystemEventFlag::itemRenamed;
        }
        if (mask & IN_CREATE) flags |= FileSystemEventFlag::itemCreated;
        if (mask & IN_DELETE) flags |= FileSystemEventFlag::itemRemoved;
        if (mask & (IN_MOVED_FROM | IN_MOVED_TO)) flags |= FileSystemEventFlag::itemRenamed;
        if (mask & IN_MODIFY) flags |= FileSystemEventFlag::itemModified;
        if (mask & IN_ATTRIB) flags |= FileSystemEventFlag::itemInodeMetaMod;
        if (flags == 0) return;
        flags |= isFolder ? FileSystemEventFlag::itemIsDir : FileSystemEventFlag::itemIsFile;

        if (fileEvents) {
            noteLocked(item, flags, event.sequence);
        } else {
            noteLocked(event.name.empty() ? item.parent_path() : folder, FileSystemEventFlag::none, event.sequence);
        }
        if (isFolder && !event.name.empty()) {
            // Dropped now, not when the kernel ends the watch: a folder of the
            // same name may come back before that.
            if (mask & (IN_MOVED_FROM | IN_DELETE)) unwatchTreeLocked(item.native());
            if (mask & (IN_CREATE | IN_MOVED_TO)) joinTreeLocked(item, mask & IN_CREATE, event.sequence);
        }
    }

    // On the watcher thread, `latency` after the first change of a batch.
    // `flushTimer` names this timer until it returns, so that `stop()` waits
    // for it rather than let it post to the queue afterwards.
    void flush() {
        std::vector<FileSystemEventRecord> ready;
        {
            std::lock_guard lock(mutex);
            if (phase != Phase::running) return;
            if (rescanNeeded) {
                // Folders made while events were lost have no watch yet.
                rescanNeeded = false;
                for (const auto& root : folderRoots) joinTreeLocked(root, false, kNow);
            }
            ready = std::move(batch);
            batch.clear();
            batchIndex.clear();
        }
        if (!ready.empty()) {
            queue->post(bindWeak(this, [ready = std::move(ready)](Core& core) {
                if (core.running.load()) core.callback(ready);
            }));
        }
        std::lock_guard lock(mutex);
        flushTimer.reset();
        // Changes noted while this batch was being handed on.
        if (phase == Phase::running && !batch.empty()) armFlushLocked();
    }

    // Ends every watch and the timer; waits for handlers on other threads.
    void stop() {
        std::unordered_map<std::string, InotifyWatcher::Id> folders;
        std::optional<InotifyWatcher::Id> timer;
        {
            std::lock_guard lock(mutex);
            if (phase == Phase::stopped) return;
            phase = Phase::stopped;
            running.store(false);
            folders.swap(watchedFolders);
            timer.swap(flushTimer);
            batch.clear();
            batchIndex.clear();
        }
        auto& watcher = InotifyWatcher::shared();
        for (const auto& [folder, id] : folders) watcher.removeWatch(id);
        if (timer) watcher.cancelTimer(*timer);
    }
};

std::shared_ptr<FileSystemEventStream> FileSystemEventStream::create(const std::vector<std::string>& paths,
                                                                     std::uint32_t createFlags,
                                                                     std::chrono::nanoseconds latency,
                                                                     MainQueue& queue, Callback callback) {
    auto core = std::make_shared<Core>();
    for (const auto& path : paths) core->roots.push_back(normalized(path));
    core->fileEvents = (createFlags & FileSystemEventCreateFlag::fileEvents) != 0;
    core->latency = latency;
    core->queue = &queue;
    core->callback = std::move(callback);
    try {
        std::lock_guard lock(core->mutex);
        for (const auto& root : core->roots) {
            if (std::filesystem::is_directory(root)) {
                core->folderRoots.push_back(root);
                core->watchTreeLocked(root, false, 0);
            } else {
                core->watchFolderLocked(root);
            }
        }
    } catch (...) {
        core->stop();
        throw;
    }
    return std::make_shared<FileSystemEventStream>(Token{}, std::move(core));
}

FileSystemEventStream::~FileSystemEventStream() { stop(); }

void FileSystemEventStream::start() {
    auto sequence = InotifyWatcher::shared().sequenceNow();
    std::lock_guard lock(core_->mutex);
    if (core_->phase != Core::Phase::created) return;
    core_->startSequence = sequence;
    core_->phase = Core::Phase::running;
    core_->running.store(true);
}

void FileSystemEventStream::stop() {
    if (core_) core_->stop();
}

}  // namespace tolvane
