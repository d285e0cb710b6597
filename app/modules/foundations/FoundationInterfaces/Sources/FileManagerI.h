#pragma once
// FileManagerI: every file-system access of the system goes through it:
// paths and folders, whole-file reads and writes, a writing file handle, the
// user's home folder, and two ways of watching for changes (the text of one
// file, and a folder tree). Services get one from their dependency scope
// instead of reaching the file system directly, so that a process can put
// another implementation in its place (one that logs every call, or a test
// double). `FileManager` beside it is the default implementation.
//
// All FileManagerI implementations are safe for concurrent use from any
// thread without external synchronisation.
//
// URLs are `std::filesystem::path` values; paths (the `atPath` operations)
// are `std::string`. Bytes travel in `std::string`. Operations that fail
// throw the file system's error (`PosixError`, `TextDecodingError`).
//
// Overriders: the operations below the pure virtual ones forward to them; an
// implementation that overrides a name should bring the forwarding overloads
// back with `using FileManagerI::<name>;`.
#include "FileSystemEvent.h"

#include "FileSystem.h"
#include "Reactive.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class FileManagerI {
public:
    using ResourceKeys = std::optional<std::vector<URLResourceKey>>;
    // Receives the watched file's text, or none when it cannot be read.
    using ContentHandler = std::function<void(const std::optional<std::string>& text)>;
    // Receives a non-empty batch of changes; may be called on any thread.
    using DirectoryHandler = std::function<void(const std::vector<FileSystemEvent>& events)>;

    FileManagerI() = default;
    FileManagerI(const FileManagerI&) = delete;
    FileManagerI& operator=(const FileManagerI&) = delete;
    virtual ~FileManagerI() = default;

    // The folders of that kind in those domains (none for domains this system
    // lacks).
    virtual std::vector<std::filesystem::path> urls(SearchPathDirectory directory, SearchPathDomainMask domains) = 0;

    // Creates the folder (and, when asked, the missing folders above it) and
    // gives every folder it creates the attributes. Without intermediate
    // folders an existing item fails; with them an existing folder is fine.
    virtual void createDirectory(const std::filesystem::path& url, bool withIntermediateDirectories,
                                 const std::optional<FileAttributes>& attributes) = 0;
    virtual void createDirectory(const std::string& path, bool withIntermediateDirectories,
                                 const std::optional<FileAttributes>& attributes) = 0;

    virtual void setAttributes(const FileAttributes& attributes, const std::string& path) = 0;

    // Copies a file or a whole folder; fails when the destination exists.
    virtual void copyItem(const std::string& sourcePath, const std::string& destinationPath) = 0;

    // Removes a file or a whole folder; fails when there is nothing there.
    virtual void removeItem(const std::string& path) = 0;

    // True when something exists at the path (symbolic links followed).
    virtual bool fileExists(const std::string& path) = 0;

    // The folder's entries, in the order the file system lists them.
    virtual std::vector<std::filesystem::path> contentsOfDirectory(const std::filesystem::path& url,
                                                                   const ResourceKeys& keys,
                                                                   DirectoryEnumerationOptions options) = 0;

    // The whole file. Only regular files are read (a FIFO, a device or a
    // folder fails, naming the path), up to the implementation's size cap.
    virtual std::string readData(const std::filesystem::path& url) = 0;
    // The whole file as UTF-8 text; fails when it is not valid in `encoding`.
    virtual std::string readContents(const std::filesystem::path& url, TextEncoding encoding) = 0;

    // Creates or replaces the file with `data`. With `atomic` the bytes go to
    // a new owner-only file that replaces the target in one step (through a
    // symbolic link, into its target's folder).
    virtual void write(std::string_view data, const std::filesystem::path& url, WritingOptions options) = 0;

    // True for a folder; false for anything else, a symbolic link to a folder,
    // and what cannot be looked at. Never fails.
    virtual bool isDirectory(const std::filesystem::path& url) = 0;

    // Watches the text of one file through the folder that holds it, so that
    // a file replaced through a new folder entry, or deleted, is noticed.
    // Writing into the existing file adds no entry and goes unnoticed. The
    // handler runs on the main queue: with the new text when it differs from
    // the last text seen, with none every time the file cannot be read. The
    // watch ends when the returned token is cancelled or released. Fails at
    // once when the folder cannot be watched (PosixError) or the file cannot
    // be read (its read error).
    virtual AnyCancellable observeChangesToContent(const std::filesystem::path& url, ContentHandler onChange) = 0;

    // Watches a folder tree; the handler receives batches of per-item events.
    // The watch ends when the returned token is cancelled or released. Fails
    // (PosixError) when the folder cannot be watched, including when the
    // system's limit of watched folders is reached.
    virtual AnyCancellable observeDirectory(const std::filesystem::path& url, DirectoryHandler onChange) = 0;

    // A depth-first walk of the tree below `url`. Folders that cannot be
    // listed go to `errorHandler`, which says whether to go on.
    virtual std::shared_ptr<DirectoryEnumerator> enumerator(const std::filesystem::path& url, const ResourceKeys& keys,
                                                            DirectoryEnumerationOptions options,
                                                            DirectoryEnumerator::ErrorHandler errorHandler) = 0;

    // Opens an existing file for writing from its start, without creating or
    // truncating it; a missing file fails.
    virtual std::shared_ptr<FileHandle> fileHandleForWriting(const std::filesystem::path& url) = 0;

    virtual std::filesystem::path homeDirectoryForCurrentUser() = 0;

    // Forwarding operations, the same for every implementation.

    // As UTF-8.
    std::string readContents(const std::filesystem::path& url) { return readContents(url, TextEncoding::utf8); }
    // Not atomic.
    void write(std::string_view data, const std::filesystem::path& url) { write(data, url, WritingOptions::none); }
    void createDirectory(const std::filesystem::path& url, bool withIntermediateDirectories) {
        createDirectory(url, withIntermediateDirectories, std::nullopt);
    }
    void createDirectory(const std::string& path, bool withIntermediateDirectories) {
        createDirectory(path, withIntermediateDirectories, std::nullopt);
    }
    std::shared_ptr<DirectoryEnumerator> enumerator(const std::filesystem::path& url, const ResourceKeys& keys,
                                                    DirectoryEnumerationOptions options) {
        return enumerator(url, keys, options, nullptr);
    }
    std::vector<std::filesystem::path> contentsOfDirectory(const std::filesystem::path& url,
                                                           const ResourceKeys& keys) {
        return contentsOfDirectory(url, keys, DirectoryEnumerationOptions::none);
    }
    // Makes sure the folder that is to hold the file exists: does nothing
    // when something exists there already (a bare file name's folder is the
    // current one), else creates it with every missing folder above it.
    void createDirectories(const std::filesystem::path& requiredForFileAt);
};

}  // namespace tolvane
