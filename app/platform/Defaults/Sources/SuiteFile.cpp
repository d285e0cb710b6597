#include "internal/SuiteFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "internal/DefaultsLog.h"
#include "Dispatch.h"
#include "FileSystem.h"
#include "internal/FolderWatch.h"
#include "UserDefaults.h"

namespace tolvane {
namespace {

std::string errorText(int error) { return std::strerror(error); }

// Creates the folder and any missing parents with mode 0700, and keeps the
// suites' own folder at 0700.
bool ensurePrivateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        ensurePrivateFolder(folder.parent_path());
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            logDefaultsError(fmt::format("Could not create “{}”: {}", folder.string(), errorText(errno)));
            return false;
        }
    }
    return true;
}

struct SuiteBytes {
    enum class State {
        read,     // `bytes` holds the file (empty for a missing file)
        refused,  // not a regular file, or too large: never read, set aside before a write
        failed,   // could not be read now (access, I/O): left alone
    };
    State state = State::read;
    std::string bytes;
    std::string problem;  // why it was refused
};

SuiteBytes readSuiteBytes(const std::filesystem::path& path) {
    try {
        return {SuiteBytes::State::read, readRegularFile(path, SuiteFile::maximumFileSize), {}};
    } catch (const PosixError& error) {
        if (error.code() == ENOENT) return {};
        logDefaultsError(error.localizedDescription());
        const bool refused = error.code() == EISDIR || error.code() == EINVAL || error.code() == EFBIG;
        return {refused ? SuiteBytes::State::refused : SuiteBytes::State::failed, {}, error.localizedDescription()};
    }
}

// The dictionary the bytes hold (an empty file holds an empty one); none when
// they are not a property list, or one the reader refuses.
std::optional<PropertyListValue::Dictionary> parseSuite(const std::string& bytes) {
    if (bytes.empty()) return PropertyListValue::Dictionary{};
    try {
        return dictionaryFromPropertyList(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Replaces the suite in one step (FileSystem's `replaceFiles`: 0600, fsync,
// rename, folder fsync), never with more than a reader takes; `alongside`
// goes in the same step, ahead of the suite. A failure of the suite's own is
// logged and gives false, the files then replaced on their own; theirs is
// thrown, the suite as it was.
bool writeSuite(const std::filesystem::path& path, const std::string& xml,
                std::span<const FileReplacement> alongside) {
    if (xml.size() > SuiteFile::maximumFileSize) {
        logDefaultsError(fmt::format("Could not write “{}”: it would be larger than {} MiB", path.string(),
                                     SuiteFile::maximumFileSize >> 20));
        replaceFiles(alongside);
        return false;
    }
    std::vector<FileReplacement> files(alongside.begin(), alongside.end());
    files.push_back({path, xml});
    try {
        replaceFiles(files);
        return true;
    } catch (const PosixError& error) {
        if (error.path() != path) throw;
        logDefaultsError(error.localizedDescription());
    }
    replaceFiles(alongside);
    return false;
}

// Moves a suite that cannot be used aside before it is replaced, so its
// bytes are not lost without trace and the next start reads a good file.
void keepDamagedSuite(const std::filesystem::path& path, std::string_view problem) {
    const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    std::filesystem::path kept;
    for (int attempt = 0; attempt < 100; ++attempt) {
        kept = path;
        kept += attempt == 0 ? fmt::format(".damaged-{}", stamp) : fmt::format(".damaged-{}-{}", stamp, attempt);
        struct stat existing {};
        if (::lstat(kept.c_str(), &existing) != 0) break;  // a free name (writers of the suite hold its lock)
    }
    if (::rename(path.c_str(), kept.c_str()) == 0) {
        logDefaultsError(fmt::format("User defaults file “{}” {}; kept it as “{}”", path.string(), problem,
                                     kept.string()));
    } else {
        logDefaultsError(fmt::format("Could not keep the unusable user defaults file “{}” aside: {}", path.string(),
                                     errorText(errno)));
    }
}

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::filesystem::path, std::weak_ptr<SuiteFile>>& registry() {
    static auto* files = new std::map<std::filesystem::path, std::weak_ptr<SuiteFile>>();
    return *files;
}

}  // namespace

SuiteFile::SuiteFile(Token, std::filesystem::path path) : path_(std::move(path)) {
    lockPath_ = path_.parent_path() / fmt::format(".{}.lock", path_.filename().string());
}

std::shared_ptr<SuiteFile> SuiteFile::forPath(const std::filesystem::path& file) {
    std::shared_ptr<SuiteFile> suite;
    {
        std::lock_guard lock(registryMutex());
        auto& slot = registry()[file];
        suite = slot.lock();
        if (suite) return suite;
        ensurePrivateFolder(file.parent_path());
        ::chmod(file.parent_path().c_str(), 0700);
        suite = std::make_shared<SuiteFile>(Token{}, file);
        slot = suite;
        // Watch before the first read, so no change falls between the two.
        // The first read takes the locks of the watch's re-reads, which may
        // already be running; no store object can hear it announce yet.
        watchSuiteFile(file, suite);
        suite->reload();
    }
    return suite;
}

SuiteFile::~SuiteFile() {
    unwatchSuiteFile(path_, this);
    std::lock_guard lock(registryMutex());
    auto found = registry().find(path_);
    if (found != registry().end() && found->second.expired()) registry().erase(found);
}

std::optional<PropertyListValue> SuiteFile::value(std::string_view key) const {
    std::lock_guard lock(stateMutex_);
    auto found = copy_.find(key);
    if (found == copy_.end()) return std::nullopt;
    return found->second;
}

SuiteFile::Outcome SuiteFile::modify(const std::function<void(PropertyListValue::Dictionary&)>& change,
                                     std::span<const FileReplacement> alongside) {
    bool changed = false;
    bool changedElsewhere = false;
    {
        std::lock_guard io(ioMutex_);
        FileDescriptor lockFile(::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!lockFile.isOpen() || ::flock(lockFile.get(), LOCK_EX) != 0) {
            logDefaultsError(fmt::format("Could not lock “{}”: {}", lockPath_.string(), errorText(errno)));
            replaceFiles(alongside);
            return Outcome::failed;
        }
        auto file = readSuiteBytes(path_);
        if (file.state == SuiteBytes::State::failed) {
            replaceFiles(alongside);
            return Outcome::failed;
        }
        PropertyListValue::Dictionary stored;
        std::optional<PropertyListValue::Dictionary> parsed;
        if (file.state == SuiteBytes::State::read && lastBytes_ && file.bytes == *lastBytes_) {
            // The bytes this process last saw: the copy is what they hold.
            std::lock_guard state(stateMutex_);
            stored = copy_;
        } else if (file.state == SuiteBytes::State::read && (parsed = parseSuite(file.bytes))) {
            stored = std::move(*parsed);
            std::lock_guard state(stateMutex_);
            changedElsewhere = stored != copy_;
        } else {
            keepDamagedSuite(path_, file.state == SuiteBytes::State::refused ? "could not be read"
                                                                             : "was not a property list");
            file.bytes.clear();
            changedElsewhere = true;
        }
        PropertyListValue::Dictionary updated = stored;
        change(updated);
        changed = updated != stored;
        if (changed) {
            std::string xml = propertyListXML(updated);
            // Unknown until the write is through: it may throw for `alongside`.
            lastBytes_.reset();
            if (!writeSuite(path_, xml, alongside)) return Outcome::failed;
            lastBytes_ = std::move(xml);
        } else {
            replaceFiles(alongside);
            lastBytes_ = std::move(file.bytes);
        }
        std::lock_guard state(stateMutex_);
        copy_ = std::move(updated);
        changeCount_.fetch_add(1, std::memory_order_release);
        // The flock ends when the lock file is closed, after the rename.
    }
    if (changedElsewhere) announceExternalChange();
    return changed ? Outcome::changed : Outcome::unchanged;
}

void SuiteFile::reload() {
    bool differs = false;
    {
        std::lock_guard io(ioMutex_);
        auto file = readSuiteBytes(path_);
        if (file.state != SuiteBytes::State::read || (lastBytes_ && file.bytes == *lastBytes_)) return;
        // A damaged file keeps the last good copy.
        auto parsed = parseSuite(file.bytes);
        if (!parsed) return;
        lastBytes_ = std::move(file.bytes);
        std::lock_guard state(stateMutex_);
        differs = *parsed != copy_;
        if (differs) {
            copy_ = std::move(*parsed);
            changeCount_.fetch_add(1, std::memory_order_release);
        }
    }
    if (differs) announceExternalChange();
}

void SuiteFile::reloadLater(std::shared_ptr<SuiteFile> suite) {
    if (suite->reloadQueued_.exchange(true)) return;
    try {
        spawn([suite] {
            // Cleared first: a change after this point queues another re-read.
            suite->reloadQueued_ = false;
            suite->reload();
        });
    } catch (const std::system_error&) {
        // No thread to hand it to: read here rather than miss the change.
        suite->reloadQueued_ = false;
        suite->reload();
    }
}

void SuiteFile::addStore(std::uint64_t id, std::weak_ptr<UserDefaults> store) {
    std::lock_guard lock(stateMutex_);
    stores_[id] = std::move(store);
}

void SuiteFile::removeStore(std::uint64_t id) {
    std::lock_guard lock(stateMutex_);
    stores_.erase(id);
}

void SuiteFile::announceExternalChange() {
    std::vector<std::weak_ptr<UserDefaults>> stores;
    {
        std::lock_guard lock(stateMutex_);
        for (const auto& [id, store] : stores_) stores.push_back(store);
    }
    if (stores.empty()) return;
    MainQueue::main().post([stores = std::move(stores)] {
        for (const auto& weak : stores) {
            if (auto store = weak.lock()) store->announceChange();
        }
    });
}

}  // namespace tolvane
