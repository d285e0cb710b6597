#include "FolderWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "DefaultsLog.h"
#include "SuiteFile.h"

namespace tolvane {
namespace {

constexpr std::uint32_t kEvents = IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_DELETE | IN_CREATE;

class Watcher {
public:
    static Watcher& instance() {
        static Watcher* watcher = new Watcher();  // lives as long as the process
        return *watcher;
    }

    bool watch(const std::filesystem::path& file, std::weak_ptr<SuiteFile> suite) {
        std::filesystem::path folder = file.parent_path();
        std::string name = file.filename().string();
        std::unique_lock lock(mutex_);
        if (fd_ < 0) {
            lock.unlock();
            logDefaultsError(fmt::format("Could not watch user defaults for changes: inotify unavailable ({})",
                                         std::strerror(initError_)));
            return false;
        }
        auto found = folders_.find(folder);
        if (found == folders_.end()) {
            int wd = inotify_add_watch(fd_, folder.c_str(), kEvents | IN_ONLYDIR);
            if (wd < 0) {
                int error = errno;
                lock.unlock();
                logDefaultsError(fmt::format("Could not watch “{}” for changes of other processes: {}",
                                             folder.string(), std::strerror(error)));
                return false;
            }
            found = folders_.emplace(folder, Folder{wd, {}}).first;
            byWatch_[wd] = folder;
        }
        found->second.files[name] = Entry{suite.lock().get(), std::move(suite)};
        return true;
    }

    void unwatch(const std::filesystem::path& file, const SuiteFile* suite) {
        std::lock_guard lock(mutex_);
        auto found = folders_.find(file.parent_path());
        if (found == folders_.end()) return;
        auto entry = found->second.files.find(file.filename().string());
        if (entry == found->second.files.end() || entry->second.identity != suite) return;
        found->second.files.erase(entry);
        if (found->second.files.empty()) {
            inotify_rm_watch(fd_, found->second.wd);
            byWatch_.erase(found->second.wd);
            folders_.erase(found);
        }
    }

private:
    struct Entry {
        const SuiteFile* identity;
        std::weak_ptr<SuiteFile> suite;
    };
    struct Folder {
        int wd;
        std::map<std::string, Entry> files;
    };

    Watcher() {
        fd_ = inotify_init1(IN_CLOEXEC);
        if (fd_ < 0) {
            initError_ = errno;
            return;
        }
        std::thread([this] { run(); }).detach();
    }

    void run() {
        alignas(inotify_event) char buffer[16 * 1024];
        while (true) {
            ssize_t length = ::read(fd_, buffer, sizeof buffer);
            if (length < 0) {
                if (errno == EINTR) continue;
                logDefaultsError(fmt::format("User defaults watch stopped: {}", std::strerror(errno)));
                return;
            }
            std::vector<std::shared_ptr<SuiteFile>> changed = suitesTouchedBy(buffer, static_cast<std::size_t>(length));
            // Re-read outside the lock: a suite may be dropped meanwhile.
            for (const auto& suite : changed) suite->reload();
        }
    }

    std::vector<std::shared_ptr<SuiteFile>> suitesTouchedBy(const char* buffer, std::size_t length) {
        std::set<std::shared_ptr<SuiteFile>> touched;
        std::lock_guard lock(mutex_);
        for (std::size_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: every suite reads its file again.
                for (auto& [folder, entry] : folders_) {
                    for (auto& [name, file] : entry.files) {
                        if (auto strong = file.suite.lock()) touched.insert(strong);
                    }
                }
                continue;
            }
            if (event->mask & IN_IGNORED) {
                // The folder went away; a suite made later watches it anew.
                auto folder = byWatch_.find(event->wd);
                if (folder != byWatch_.end()) {
                    folders_.erase(folder->second);
                    byWatch_.erase(folder);
                }
                continue;
            }
            if (event->len == 0) continue;
            auto folder = byWatch_.find(event->wd);
            if (folder == byWatch_.end()) continue;
            auto& files = folders_[folder->second].files;
            auto file = files.find(event->name);
            if (file == files.end()) continue;
            if (auto strong = file->second.suite.lock()) touched.insert(strong);
        }
        return {touched.begin(), touched.end()};
    }

    std::mutex mutex_;
    int fd_ = -1;
    int initError_ = 0;
    std::map<std::filesystem::path, Folder> folders_;
    std::map<int, std::filesystem::path> byWatch_;
};

}  // namespace

bool watchSuiteFile(const std::filesystem::path& file, std::weak_ptr<SuiteFile> suite) {
    return Watcher::instance().watch(file, std::move(suite));
}

void unwatchSuiteFile(const std::filesystem::path& file, const SuiteFile* suite) {
    Watcher::instance().unwatch(file, suite);
}

}  // namespace tolvane
