#include "SuiteFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "DefaultsLog.h"
#include "Dispatch.h"
#include "FolderWatch.h"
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

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

struct FileBytes {
    bool readable = true;  // false: the file exists but could not be read
    std::string bytes;     // empty for a missing file
};

FileBytes readSuiteBytes(const std::filesystem::path& path) {
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT) return {};
        logDefaultsError(fmt::format("Could not read “{}”: {}", path.string(), errorText(errno)));
        return {false, {}};
    }
    FileBytes result;
    char buffer[64 * 1024];
    while (true) {
        ssize_t length = ::read(file.fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        if (length < 0) {
            logDefaultsError(fmt::format("Could not read “{}”: {}", path.string(), errorText(errno)));
            return {false, {}};
        }
        if (length == 0) break;
        result.bytes.append(buffer, static_cast<std::size_t>(length));
    }
    return result;
}

// The dictionary the bytes hold (an empty file holds an empty one); none when
// they are not a property list.
std::optional<PropertyListValue::Dictionary> parseSuite(const std::string& bytes) {
    if (bytes.empty()) return PropertyListValue::Dictionary{};
    return dictionaryFromPropertyList(bytes);
}

// Writes a temporary file beside the suite (mode 0600), flushes it to disk and
// renames it over the suite, so readers see the old file or the new one.
bool writeSuite(const std::filesystem::path& path, const std::string& xml) {
    std::string pattern = (path.parent_path() / fmt::format(".{}.XXXXXX", path.filename().string())).string();
    FileDescriptor file{::mkostemp(pattern.data(), O_CLOEXEC)};
    if (file.fd < 0) {
        logDefaultsError(fmt::format("Could not write “{}”: {}", path.string(), errorText(errno)));
        return false;
    }
    auto fail = [&](int error) {
        ::unlink(pattern.c_str());
        logDefaultsError(fmt::format("Could not write “{}”: {}", path.string(), errorText(error)));
        return false;
    };
    for (std::size_t written = 0; written < xml.size();) {
        ssize_t length = ::write(file.fd, xml.data() + written, xml.size() - written);
        if (length < 0 && errno == EINTR) continue;
        if (length < 0) return fail(errno);
        written += static_cast<std::size_t>(length);
    }
    if (::fchmod(file.fd, 0600) != 0 || ::fsync(file.fd) != 0) return fail(errno);
    if (::rename(pattern.c_str(), path.c_str()) != 0) return fail(errno);
    return true;
}

// Moves an unreadable suite aside before it is replaced, so its bytes are not
// lost without trace.
void keepDamagedSuite(const std::filesystem::path& path) {
    auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    std::filesystem::path kept = path;
    kept += fmt::format(".damaged-{}", stamp);
    if (::rename(path.c_str(), kept.c_str()) == 0) {
        logDefaultsError(fmt::format("User defaults file “{}” was not a property list; kept it as “{}”",
                                     path.string(), kept.string()));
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

SuiteFile::SuiteFile(std::filesystem::path path) : path_(std::move(path)) {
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
        suite.reset(new SuiteFile(file));
        slot = suite;
        // Watch before the first read, so no change falls between the two.
        watchSuiteFile(file, suite);
        auto stored = readSuiteBytes(file);
        auto dictionary = stored.readable ? parseSuite(stored.bytes) : std::nullopt;
        if (dictionary) {
            suite->copy_ = std::move(*dictionary);
            suite->lastBytes_ = std::move(stored.bytes);
        }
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

bool SuiteFile::modify(const std::function<void(PropertyListValue::Dictionary&)>& change) {
    bool changed = false;
    bool changedElsewhere = false;
    {
        std::lock_guard io(ioMutex_);
        FileDescriptor lockFile{::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
        if (lockFile.fd < 0 || ::flock(lockFile.fd, LOCK_EX) != 0) {
            logDefaultsError(fmt::format("Could not lock “{}”: {}", lockPath_.string(), errorText(errno)));
            return false;
        }
        auto file = readSuiteBytes(path_);
        if (!file.readable) return false;
        PropertyListValue::Dictionary stored;
        if (lastBytes_ && file.bytes == *lastBytes_) {
            // The bytes this process last saw: the copy is what they hold.
            std::lock_guard state(stateMutex_);
            stored = copy_;
        } else if (auto parsed = parseSuite(file.bytes)) {
            stored = std::move(*parsed);
            std::lock_guard state(stateMutex_);
            changedElsewhere = stored != copy_;
        } else {
            keepDamagedSuite(path_);
            file.bytes.clear();
            changedElsewhere = true;
        }
        PropertyListValue::Dictionary updated = stored;
        change(updated);
        changed = updated != stored;
        if (changed) {
            std::string xml = propertyListXML(updated);
            if (!writeSuite(path_, xml)) {
                lastBytes_.reset();
                return false;
            }
            lastBytes_ = std::move(xml);
        } else {
            lastBytes_ = std::move(file.bytes);
        }
        std::lock_guard state(stateMutex_);
        copy_ = std::move(updated);
        // The flock ends when the lock file is closed, after the rename.
    }
    if (changedElsewhere) announceExternalChange();
    return changed;
}

void SuiteFile::reload() {
    bool differs = false;
    {
        std::lock_guard io(ioMutex_);
        auto file = readSuiteBytes(path_);
        if (!file.readable || (lastBytes_ && file.bytes == *lastBytes_)) return;
        // A damaged file keeps the last good copy.
        auto parsed = parseSuite(file.bytes);
        if (!parsed) return;
        lastBytes_ = std::move(file.bytes);
        std::lock_guard state(stateMutex_);
        differs = *parsed != copy_;
        if (differs) copy_ = std::move(*parsed);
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
