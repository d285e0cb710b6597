#pragma once
// Walks a folder tree depth first, parents before their contents: the
// platform's directory enumerator.
//
// Entries come in the order the file system lists them; symbolic links are
// reported, not followed. One owner at a time: calls must not overlap.
#include "Errors.h"
#include "FileTypes.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace tolvane {

class DirectoryEnumerator {
public:
    // Called with a folder that could not be listed and the error; returns
    // whether to go on with the rest of the tree. Without one, such folders
    // are skipped.
    using ErrorHandler = std::function<bool(const std::filesystem::path& url, const Error& error)>;

    DirectoryEnumerator(std::filesystem::path root, DirectoryEnumerationOptions options, ErrorHandler errorHandler);
    DirectoryEnumerator(const DirectoryEnumerator&) = delete;
    DirectoryEnumerator& operator=(const DirectoryEnumerator&) = delete;

    // The next entry, or none when the walk is over.
    std::optional<std::filesystem::path> nextObject();
    // Keeps the walk out of the folder that `nextObject()` just returned.
    void skipDescendants();
    // How deep the last returned entry is: 1 for the root's own entries.
    std::size_t level() const { return level_; }

private:
    bool open(const std::filesystem::path& folder);

    DirectoryEnumerationOptions options_;
    ErrorHandler errorHandler_;
    std::vector<std::filesystem::directory_iterator> stack_;
    std::optional<std::filesystem::path> descendInto_;
    std::size_t level_ = 0;
    bool stopped_ = false;
};

}  // namespace tolvane
