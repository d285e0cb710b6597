/*
 * Forwards each file operation to a wrapped `FileManagerI` after logging one error line that names
 * the operation in its platform-style selector form. The constructor fixes the wrapped manager,
 * and every override first calls `logAccess` and then the same operation on `wrapped_` with the
 * same arguments. There is no other state. The line is written before forwarding, so a call that
 * then throws still leaves its line in the log.
 */
#include "SandboxedFileManager.h"

#include "LoggingServiceInterface.h"

#include <fmt/format.h>

namespace tolvane {

// The wrapped manager is kept for the object's whole life. The default argument in the header
// makes it the process's default manager, which is what the extension's scope builds.
SandboxedFileManager::SandboxedFileManager(std::shared_ptr<FileManagerI> wrapped) : wrapped_(std::move(wrapped)) {}

// Looks up `defaultLogger()` on each call rather than keeping a logger. Lines therefore reach
// whichever logger is installed at that moment. The scope builds this manager while making its
// `DefaultLogger`, before that logger is installed.
void SandboxedFileManager::logAccess(std::string_view operation) {
    defaultLogger()->error(fmt::format("Accessing FileManager.{} from sandboxed process", operation));
}

std::vector<std::filesystem::path> SandboxedFileManager::urls(SearchPathDirectory directory,
                                                              SearchPathDomainMask domains) {
    // Logging comes first, so an operation the wrapped manager rejects is still recorded once.
    logAccess("urls(for:in:)");
    return wrapped_->urls(directory, domains);
}

void SandboxedFileManager::createDirectory(const std::filesystem::path& url, bool withIntermediateDirectories,
                                           const std::optional<FileAttributes>& attributes) {
    logAccess("createDirectory(at:withIntermediateDirectories:attributes:)");
    wrapped_->createDirectory(url, withIntermediateDirectories, attributes);
}

void SandboxedFileManager::createDirectory(const std::string& path, bool withIntermediateDirectories,
                                           const std::optional<FileAttributes>& attributes) {
    // This path-string overload logs its own selector, so the log tells it apart from the
    // path-object overload above.
    logAccess("createDirectory(atPath:withIntermediateDirectories:attributes:)");
    wrapped_->createDirectory(path, withIntermediateDirectories, attributes);
}

void SandboxedFileManager::setAttributes(const FileAttributes& attributes, const std::string& path) {
    logAccess("setAttributes(_:ofItemAtPath:)");
    wrapped_->setAttributes(attributes, path);
}

void SandboxedFileManager::copyItem(const std::string& sourcePath, const std::string& destinationPath) {
    logAccess("copyItem(atPath:toPath:)");
    wrapped_->copyItem(sourcePath, destinationPath);
}

void SandboxedFileManager::removeItem(const std::string& path) {
    logAccess("removeItem(atPath:)");
    wrapped_->removeItem(path);
}

bool SandboxedFileManager::fileExists(const std::string& path) {
    logAccess("fileExists(atPath:)");
    return wrapped_->fileExists(path);
}

std::vector<std::filesystem::path> SandboxedFileManager::contentsOfDirectory(const std::filesystem::path& url,
                                                                             const ResourceKeys& keys,
                                                                             DirectoryEnumerationOptions options) {
    logAccess("contentsOfDirectory(at:includingPropertiesForKeys:options:)");
    return wrapped_->contentsOfDirectory(url, keys, options);
}

std::string SandboxedFileManager::readData(const std::filesystem::path& url) {
    logAccess("read(dataFrom:)");
    return wrapped_->readData(url);
}

std::string SandboxedFileManager::readContents(const std::filesystem::path& url, TextEncoding encoding) {
    logAccess("read(contentsOf:encoding:)");
    return wrapped_->readContents(url, encoding);
}

// `data` is only a view, so the caller's buffer must stay alive until the wrapped write returns.
void SandboxedFileManager::write(std::string_view data, const std::filesystem::path& url, WritingOptions options) {
    logAccess("write(data:to:options:)");
    wrapped_->write(data, url, options);
}

bool SandboxedFileManager::isDirectory(const std::filesystem::path& url) {
    logAccess("isDirectory(at:)");
    return wrapped_->isDirectory(url);
}

AnyCancellable SandboxedFileManager::observeChangesToContent(const std::filesystem::path& url,
                                                             ContentHandler onChange) {
    logAccess("observeChangesToContent(of:onChange:)");
    // The returned cancellable is the one the wrapped manager gave back, so it controls the
    // wrapped observation directly.
    return wrapped_->observeChangesToContent(url, std::move(onChange));
}

AnyCancellable SandboxedFileManager::observeDirectory(const std::filesystem::path& url, DirectoryHandler onChange) {
    logAccess("observeDirectory(at:onChange:)");
    return wrapped_->observeDirectory(url, std::move(onChange));
}

std::shared_ptr<DirectoryEnumerator> SandboxedFileManager::enumerator(const std::filesystem::path& url,
                                                                      const ResourceKeys& keys,
                                                                      DirectoryEnumerationOptions options,
                                                                      DirectoryEnumerator::ErrorHandler errorHandler) {
    logAccess("enumerator(at:includingPropertiesForKeys:options:errorHandler:)");
    // Only the making of the enumerator is logged. Stepping through the enumerator it returns goes
    // to the wrapped manager's object and adds no lines.
    return wrapped_->enumerator(url, keys, options, std::move(errorHandler));
}

std::shared_ptr<FileHandle> SandboxedFileManager::fileHandleForWriting(const std::filesystem::path& url) {
    // As with the enumerator, later writes through the returned handle are not logged, only the
    // opening.
    logAccess("fileHandle(forWritingTo:)");
    return wrapped_->fileHandleForWriting(url);
}

std::filesystem::path SandboxedFileManager::homeDirectoryForCurrentUser() {
    logAccess("homeDirectoryForCurrentUser");
    return wrapped_->homeDirectoryForCurrentUser();
}

}  // namespace tolvane
