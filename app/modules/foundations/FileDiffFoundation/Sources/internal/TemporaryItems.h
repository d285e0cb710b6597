#pragma once
// The temporary files and folders of one diff-engine call.
//
// The texts written there are the user's source, and the folder they go to is
// shared with every user of the machine. So files are made 0600 and folders
// 0700, always as new entries (O_EXCL, mkdir, mkdtemp) and never through a
// symbolic link: nobody else can read them, and nothing planted under a
// guessed name is followed.
//
// One object per call, used by one thread.
#include "FileSystem.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::FileDiff::detail {

// Where the diff engine makes its temporary items: $TMPDIR when it names an
// absolute path, else /tmp. Read at each call, so a test can point it at a
// folder of its own and see that nothing is left there.
std::filesystem::path temporaryRoot();

// The names of one call's old and new item in the temporary root,
// "<kind>-0-<id><extension>" and "<kind>-1-<id><extension>", with one new
// random id (an upper-case UUID): calls at once never share a path.
struct ItemNames {
    std::string oldName;
    std::string newName;
};
ItemNames itemNames(std::string_view kind, std::string_view extension = {});

// Removes every item it made when it goes, whichever way the call ends
// (folders with everything in them), ignoring failures. The make operations
// throw `PosixError` naming the path.
class TemporaryItems {
public:
    TemporaryItems() = default;
    ~TemporaryItems();
    TemporaryItems(const TemporaryItems&) = delete;
    TemporaryItems& operator=(const TemporaryItems&) = delete;

    // A new file holding the bytes.
    void makeFile(const std::filesystem::path& path, std::string_view bytes);
    // A new file, to be written through `NewFile`.
    class NewFile makeFile(const std::filesystem::path& path);
    // A new, empty folder.
    void makeFolder(const std::filesystem::path& path);
    // A new folder named `prefix` and six random characters, in `parent`.
    std::filesystem::path makeUniqueFolder(const std::filesystem::path& parent, std::string_view prefix);

private:
    std::vector<std::filesystem::path> made_;
};

// A file just made by `TemporaryItems`, written in pieces through a buffer
// (so a large text made of many pieces is never put together in memory).
// `close` must end a successful write; a file dropped without it is left
// for its `TemporaryItems` to remove.
class NewFile {
public:
    NewFile(std::filesystem::path path, FileDescriptor file);

    void append(std::string_view bytes);
    // Writes what is buffered and closes the file. Throws `PosixError`.
    void close();
    // How many bytes were appended.
    std::size_t size() const { return size_; }

private:
    void flush();

    std::filesystem::path path_;
    FileDescriptor file_;
    std::string buffer_;
    std::size_t size_ = 0;
};

// Inside a folder this call made (so nobody else can have put anything
// there): a new file with the bytes, or the file's bytes replaced. Never
// through a symbolic link. Throws `PosixError`.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

// Makes each missing folder between `folder` (which exists) and `path`'s
// folder, 0700. A component that exists must be a folder, not a link.
// Throws `PosixError`.
void makeParentFolders(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace tolvane::FileDiff::detail
