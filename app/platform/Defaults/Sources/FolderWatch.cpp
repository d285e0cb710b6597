#include "internal/FolderWatch.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "internal/DefaultsLog.h"
#include "FileSystem.h"
#include "internal/SuiteFile.h"

namespace tolvane {
namespace {

// A suite file written in place, renamed over, created or removed.
constexpr std::uint32_t kEvents = IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_DELETE | IN_CREATE | IN_ONLYDIR;

// The watched suite files by folder, one watcher registration per folder.
class SuiteFolders {
public:
    static SuiteFolders& instance() {
        static auto* folders = new SuiteFolders();  // its handlers may run while statics are torn down
        return *folders;
    }

    bool watch(const std::filesystem::path& file, std::weak_ptr<SuiteFile> suite) {
        std::filesystem::path folder = file.parent_path();
        Entry entry{suite.lock().get(), std::move(suite)};
        std::unique_lock lock(mutex_);
        auto found = folders_.find(folder);
        if (found == folders_.end()) {
            auto state = std::make_shared<Folder>();
            try {
                // Under the lock, so that the handler finds `id` set; the
                // watcher never runs a handler from inside `addWatch`.
                state->id = InotifyWatcher::shared().addWatch(
                    folder, kEvents,
                    [this, folder, weak = std::weak_ptr<Folder>(state)](const InotifyWatcher::Event& event) {
                        received(folder, weak, event);
                    });
            } catch (const Error& error) {
                lock.unlock();
                logDefaultsError(fmt::format("{}; changes of other processes to its user defaults go unseen",
                                             error.localizedDescription()));
                return false;
            }
            found = folders_.emplace(folder, std::move(state)).first;
        }
        found->second->files[file.filename().string()] = std::move(entry);
        return true;
    }

    void unwatch(const std::filesystem::path& file, const SuiteFile* suite) {
        InotifyWatcher::Id ended = 0;
        {
            std::lock_guard lock(mutex_);
            auto found = folders_.find(file.parent_path());
            if (found == folders_.end()) return;
            auto& files = found->second->files;
            auto entry = files.find(file.filename().string());
            if (entry == files.end() || entry->second.identity != suite) return;
            files.erase(entry);
            if (files.empty()) {
                ended = found->second->id;
                folders_.erase(found);
            }
        }
        // Outside the lock: it waits for a running handler, which takes the lock.
        if (ended) InotifyWatcher::shared().removeWatch(ended);
    }

private:
    struct Entry {
        const SuiteFile* identity = nullptr;
        std::weak_ptr<SuiteFile> suite;
    };
    struct Folder {
        InotifyWatcher::Id id = 0;
        std::map<std::string, Entry> files;
    };

    // On the watcher thread.
    void received(const std::filesystem::path& folder, const std::weak_ptr<Folder>& weak,
                  const InotifyWatcher::Event& event) {
        std::vector<std::shared_ptr<SuiteFile>> touched;
        InotifyWatcher::Id ended = 0;
        {
            std::lock_guard lock(mutex_);
            auto state = weak.lock();
            if (!state) return;  // the folder's last suite went meanwhile
            if (event.mask & IN_Q_OVERFLOW) {
                // Events were lost: every suite reads its file again.
                for (const auto& [name, entry] : state->files) {
                    if (auto suite = entry.suite.lock()) touched.push_back(std::move(suite));
                }
            } else if (event.mask & IN_IGNORED) {
                // The folder went away; a suite made later watches it anew.
                if (auto found = folders_.find(folder); found != folders_.end() && found->second == state) {
                    folders_.erase(found);
                }
                ended = state->id;
            } else if (auto entry = state->files.find(event.name); entry != state->files.end()) {
                if (auto suite = entry->second.suite.lock()) touched.push_back(std::move(suite));
            }
        }
        if (ended) InotifyWatcher::shared().removeWatch(ended);
        for (auto& suite : touched) SuiteFile::reloadLater(std::move(suite));
    }

    std::mutex mutex_;
    std::map<std::filesystem::path, std::shared_ptr<Folder>> folders_;
};

}  // namespace

bool watchSuiteFile(const std::filesystem::path& file, std::weak_ptr<SuiteFile> suite) {
    return SuiteFolders::instance().watch(file, std::move(suite));
}

void unwatchSuiteFile(const std::filesystem::path& file, const SuiteFile* suite) {
    SuiteFolders::instance().unwatch(file, suite);
}

}  // namespace tolvane
