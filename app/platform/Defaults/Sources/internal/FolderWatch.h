#pragma once
// Watches of the suite files' folders, on the process's one inotify watcher
// (FileSystem's `InotifyWatcher`): a suite re-reads its file when the file was
// replaced, written or removed, and every suite of a folder re-reads after the
// kernel's event queue overflowed. Internal to the user-defaults stand-in.
// Safe to call from any thread.
#include <filesystem>
#include <memory>

namespace tolvane {

class SuiteFile;

// Starts watching the file's folder for that file. Returns false (and logs)
// when the watch could not be set up; the suite then hears only its own
// process's changes.
bool watchSuiteFile(const std::filesystem::path& file, std::weak_ptr<SuiteFile> suite);
// Stops the watch of that file for that suite (a newer suite object of the
// same file keeps its own).
void unwatchSuiteFile(const std::filesystem::path& file, const SuiteFile* suite);

}  // namespace tolvane
