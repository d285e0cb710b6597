#pragma once
// The file manager over POSIX: the default FileManagerI.
//
// It keeps no state but the latency of its folder watches. Content watches
// and folder watches deliver on the process's main queue; a content watch
// does nothing once its file manager is gone. Whole-file reads take regular
// files of at most `maximumReadSize` bytes; atomic writes go through
// FileSystem's `replaceFile` (a 0600 temporary, fsync, rename, folder fsync;
// a symbolic link is written through).
#include "FileManagerI.h"
#include "FSEventsWatcher.h"

#include <chrono>
#include <cstddef>
#include <memory>

namespace tolvane {

class FileManager final : public FileManagerI, public std::enable_shared_from_this<FileManager> {
    struct Token {};

public:
    // The process's file manager; lives until the process exits.
    static std::shared_ptr<FileManager> defaultManager();
    // A file manager of its own; tests shorten the folder-watch latency.
    static std::shared_ptr<FileManager> create(
        std::chrono::nanoseconds folderWatchLatency = FSEventsWatcher::defaultLatency);

    FileManager(Token, std::chrono::nanoseconds folderWatchLatency) : folderWatchLatency_(folderWatchLatency) {}

    using FileManagerI::contentsOfDirectory;
    using FileManagerI::createDirectory;
    using FileManagerI::enumerator;
    using FileManagerI::readContents;
    using FileManagerI::write;

    // The largest file a whole-file read takes; callers that read one kind of
    // file apply a cap that fits it.
    static constexpr std::size_t maximumReadSize = std::size_t{256} << 20;

    std::vector<std::filesystem::path> urls(SearchPathDirectory directory, SearchPathDomainMask domains) override;
    void createDirectory(const std::filesystem::path& url, bool withIntermediateDirectories,
                         const std::optional<FileAttributes>& attributes) override;
    void createDirectory(const std::string& path, bool withIntermediateDirectories,
                         const std::optional<FileAttributes>& attributes) override;
    void setAttributes(const FileAttributes& attributes, const std::string& path) override;
    void copyItem(const std::string& sourcePath, const std::string& destinationPath) override;
    void removeItem(const std::string& path) override;
    bool fileExists(const std::string& path) override;
    std::vector<std::filesystem::path> contentsOfDirectory(const std::filesystem::path& url, const ResourceKeys& keys,
                                                           DirectoryEnumerationOptions options) override;
    std::string readData(const std::filesystem::path& url) override;
    std::string readContents(const std::filesystem::path& url, TextEncoding encoding) override;
    void write(std::string_view data, const std::filesystem::path& url, WritingOptions options) override;
    bool isDirectory(const std::filesystem::path& url) override;
    AnyCancellable observeChangesToContent(const std::filesystem::path& url, ContentHandler onChange) override;
    AnyCancellable observeDirectory(const std::filesystem::path& url, DirectoryHandler onChange) override;
    std::shared_ptr<DirectoryEnumerator> enumerator(const std::filesystem::path& url, const ResourceKeys& keys,
                                                    DirectoryEnumerationOptions options,
                                                    DirectoryEnumerator::ErrorHandler errorHandler) override;
    std::shared_ptr<FileHandle> fileHandleForWriting(const std::filesystem::path& url) override;
    std::filesystem::path homeDirectoryForCurrentUser() override;

private:
    const std::chrono::nanoseconds folderWatchLatency_;
};

}  // namespace tolvane
