#pragma once
// One inotify watcher thread for every suite file of the process: it tells a
// suite to re-read its file when the file was replaced, written or removed,
// and tells every suite after an event-queue overflow. Internal to the
// user-defaults stand-in. Safe to call from any thread.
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
