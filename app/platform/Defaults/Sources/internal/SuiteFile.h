#pragma once
// The process's copy of one suite file and the file itself: reads, locked
// read-modify-write, and announcements of other processes' changes.
// Internal to the user-defaults stand-in. Safe to call from any thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "FileSystem.h"
#include "PropertyList.h"

namespace tolvane {

class UserDefaults;

class SuiteFile {
    struct Token {};

public:
    // The largest suite file read or written. The settings copy a suite holds
    // is at most 16 MiB, which its XML form makes about a third larger.
    static constexpr std::size_t maximumFileSize = std::size_t{32} << 20;

    // The one object of that file in this process, made on first use; the
    // folder is created (mode 0700) when missing.
    static std::shared_ptr<SuiteFile> forPath(const std::filesystem::path& file);

    SuiteFile(Token, std::filesystem::path path);
    ~SuiteFile();
    SuiteFile(const SuiteFile&) = delete;
    SuiteFile& operator=(const SuiteFile&) = delete;

    std::optional<PropertyListValue> value(std::string_view key) const;

    enum class Outcome { unchanged, changed, failed };

    // Runs `change` on the stored dictionary as read under the suite's lock,
    // and writes the result when it differs. `failed` when the file could not
    // be locked, read or written (logged); the copy then stays as it was.
    // Changes of other processes noticed on the way are announced. A file
    // that is not a property list the reader takes (or not a regular file, or
    // too large) is set aside, logged, and replaced by the change alone.
    //
    // `alongside`: other files replaced in the same step as the suite's write
    // and ahead of it, so they share its waits for the disk (FileSystem's
    // `replaceFiles`); replaced on their own when the suite is not written.
    // Their failure is thrown (PosixError), the suite and its copy as they were.
    Outcome modify(const std::function<void(PropertyListValue::Dictionary&)>& change,
                   std::span<const FileReplacement> alongside = {});

    // Store objects whose handlers hear other processes' changes.
    void addStore(std::uint64_t id, std::weak_ptr<UserDefaults> store);
    void removeStore(std::uint64_t id);

    // Reads the file again (the folder watch saw it change) and announces
    // when it differs from this process's copy.
    void reload();
    // `reload()` on the task pool, so that the process's one inotify thread
    // never waits on a file or a lock; requests made before that re-read
    // starts share it.
    static void reloadLater(std::shared_ptr<SuiteFile> suite);

    const std::filesystem::path& path() const { return path_; }

    // Grows with every change of this process's copy (its own writes and the
    // other processes' changes it has read): while it stays, no value has
    // changed.
    std::uint64_t changeCount() const { return changeCount_.load(std::memory_order_acquire); }

private:
    // Posts the change to the main queue for every registered store object.
    void announceExternalChange();

    std::filesystem::path path_;
    std::filesystem::path lockPath_;
    // Serialises this process's writes and re-reads of the file, so the copy
    // never goes back to an older version.
    std::mutex ioMutex_;
    // The file's bytes as this process last read or wrote them (none when
    // unknown); equal bytes need no parsing. Guarded by `ioMutex_`.
    std::optional<std::string> lastBytes_;
    // A `reloadLater` job is queued and has not started yet.
    std::atomic<bool> reloadQueued_{false};
    // Guards `copy_` and `stores_`; held only for memory operations.
    mutable std::mutex stateMutex_;
    PropertyListValue::Dictionary copy_;
    std::atomic<std::uint64_t> changeCount_{0};  // raised after `copy_` changes
    std::map<std::uint64_t, std::weak_ptr<UserDefaults>> stores_;
};

}  // namespace tolvane
