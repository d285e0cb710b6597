/*
 * Walks a tree depth first with a stack holding one directory iterator per open folder. When
 * `nextObject` returns a folder, it only records that folder, and the next call opens it. This
 * leaves room for `skipDescendants` to cancel the descent. A folder that cannot be read goes to
 * the handler, and a false answer from the handler stops the walk.
 */
#include "DirectoryEnumerator.h"

#include "FileErrors.h"

namespace tolvane {

DirectoryEnumerator::DirectoryEnumerator(std::filesystem::path root, DirectoryEnumerationOptions options,
                                         ErrorHandler errorHandler)
    : options_(options), errorHandler_(std::move(errorHandler)) {
    // An unreadable root pushes nothing, so the walk is empty even when the handler asks to go on.
    if (!open(root)) stopped_ = true;
}

bool DirectoryEnumerator::open(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    // Without a handler this returns true, so the folder is skipped and the walk continues.
    if (error) return !errorHandler_ || errorHandler_(folder, PosixError(error.value(), "list the folder", folder));
    stack_.push_back(std::move(entries));
    return true;
}

std::optional<std::filesystem::path> DirectoryEnumerator::nextObject() {
    // Opens the folder returned by the previous call, unless `skipDescendants` cleared it in the
    // meantime.
    if (descendInto_) {
        auto folder = std::move(*descendInto_);
        descendInto_.reset();
        if (!open(folder)) stopped_ = true;
    }
    while (!stopped_ && !stack_.empty()) {
        auto& entries = stack_.back();
        if (entries == std::filesystem::directory_iterator()) {
            stack_.pop_back();
            continue;
        }
        std::filesystem::path path = entries->path();
        std::error_code error;
        // Excluding symbolic links keeps the walk from following a link to a folder.
        bool isFolder = entries->is_directory(error) && !entries->is_symlink(error);
        // Advancing before the return leaves the top iterator at the next entry for the following
        // call.
        entries.increment(error);
        if (error) {
            // The rest of this folder cannot be read.
            stack_.pop_back();
            if (errorHandler_ && !errorHandler_(path.parent_path(),
                                                PosixError(error.value(), "list the folder", path.parent_path()))) {
                stopped_ = true;
                return std::nullopt;
            }
        }
        auto name = path.filename().native();
        // A hidden folder is skipped before any descent is recorded, so its contents are never
        // visited.
        if (contains(options_, DirectoryEnumerationOptions::skipsHiddenFiles) && name.starts_with('.')) continue;
        // The root's iterator counts as 1, so the root's entries get level 1. If the failed folder
        // was just popped, adding 1 restores its depth; a failure in the root gives 0 + 1 = 1.
        level_ = stack_.size() + (error ? 1 : 0);
        if (isFolder && !error && !contains(options_, DirectoryEnumerationOptions::skipsSubdirectoryDescendants)) {
            descendInto_ = path;
        }
        return path;
    }
    return std::nullopt;
}

// Has an effect only between a `nextObject` call and the next one.
void DirectoryEnumerator::skipDescendants() { descendInto_.reset(); }

}  // namespace tolvane
