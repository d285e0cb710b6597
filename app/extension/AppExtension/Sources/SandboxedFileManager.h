#pragma once
// The extension's file manager. The extension runs sandboxed and should not
// touch files at all: its settings reach it through the shared suite. So
// every operation first logs, as an error, "Accessing FileManager.<operation>
// from sandboxed process", then does what the wrapped file manager does, with
// the same result or the same error. Any file access of the extension thereby
// shows up in its log.
//
// Safe for concurrent use from any thread, as the wrapped manager is.
#include "FoundationInterfaces.h"

#include <memory>
#include <string_view>

namespace tolvane {

class SandboxedFileManager final : public FileManagerI {
public:
    explicit SandboxedFileManager(std::shared_ptr<FileManagerI> wrapped = FileManager::defaultManager());

    using FileManagerI::contentsOfDirectory;
    using FileManagerI::createDirectory;
    using FileManagerI::enumerator;
    using FileManagerI::readContents;
    using FileManagerI::write;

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
    // Logs "Accessing FileManager.<operation> from sandboxed process".
    static void logAccess(std::string_view operation);

    const std::shared_ptr<FileManagerI> wrapped_;
};

}  // namespace tolvane
