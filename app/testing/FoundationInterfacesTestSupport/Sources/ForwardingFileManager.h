/*
 * Each override passes its arguments unchanged to a real file manager made for this object and
 * returns that manager's result. A subclass overrides only the calls it watches or breaks, and can
 * still call ForwardingFileManager's version to reach the real file system. The real manager is
 * private, so the base-class call is the subclass's only way to it.
 */
#pragma once
// A file manager for tests that hands every operation to the real one; a test
// derives from it and overrides only the operations it watches or breaks.
#include "FoundationInterfaces.h"

#include <memory>

namespace tolvane::testing {

// The using-declarations keep the base class's other overloads of these five names visible, since
// declaring an override here would otherwise hide them from callers of this class and its
// subclasses.
class ForwardingFileManager : public FileManagerI {
public:
    using FileManagerI::contentsOfDirectory;
    using FileManagerI::createDirectory;
    using FileManagerI::enumerator;
    using FileManagerI::readContents;
    using FileManagerI::write;

    std::vector<std::filesystem::path> urls(SearchPathDirectory directory, SearchPathDomainMask domains) override {
        return real_->urls(directory, domains);
    }
    // createDirectory has two overloads, one taking a filesystem path and one a string, each
    // forwarded to the matching overload of the real manager; a subclass watching directory
    // creation must override both.
    void createDirectory(const std::filesystem::path& url, bool intermediate,
                         const std::optional<FileAttributes>& attributes) override {
        real_->createDirectory(url, intermediate, attributes);
    }
    void createDirectory(const std::string& path, bool intermediate,
                         const std::optional<FileAttributes>& attributes) override {
        real_->createDirectory(path, intermediate, attributes);
    }
    void setAttributes(const FileAttributes& attributes, const std::string& path) override {
        real_->setAttributes(attributes, path);
    }
    void copyItem(const std::string& source, const std::string& destination) override {
        real_->copyItem(source, destination);
    }
    void removeItem(const std::string& path) override { real_->removeItem(path); }
    bool fileExists(const std::string& path) override { return real_->fileExists(path); }
    std::vector<std::filesystem::path> contentsOfDirectory(const std::filesystem::path& url, const ResourceKeys& keys,
                                                           DirectoryEnumerationOptions options) override {
        return real_->contentsOfDirectory(url, keys, options);
    }
    std::string readData(const std::filesystem::path& url) override { return real_->readData(url); }
    std::string readContents(const std::filesystem::path& url, TextEncoding encoding) override {
        return real_->readContents(url, encoding);
    }
    void write(std::string_view data, const std::filesystem::path& url, WritingOptions options) override {
        real_->write(data, url, options);
    }
    bool isDirectory(const std::filesystem::path& url) override { return real_->isDirectory(url); }
    // The handler is moved into the real manager and its AnyCancellable is returned, so how long
    // the observation lasts is decided by the real object.
    AnyCancellable observeChangesToContent(const std::filesystem::path& url, ContentHandler onChange) override {
        return real_->observeChangesToContent(url, std::move(onChange));
    }
    AnyCancellable observeDirectory(const std::filesystem::path& url, DirectoryHandler onChange) override {
        return real_->observeDirectory(url, std::move(onChange));
    }
    std::shared_ptr<DirectoryEnumerator> enumerator(const std::filesystem::path& url, const ResourceKeys& keys,
                                                    DirectoryEnumerationOptions options,
                                                    DirectoryEnumerator::ErrorHandler errorHandler) override {
        // The error handler is moved on as well, so enumeration errors reach the caller's handler
        // directly from the real enumerator.
        return real_->enumerator(url, keys, options, std::move(errorHandler));
    }
    std::shared_ptr<FileHandle> fileHandleForWriting(const std::filesystem::path& url) override {
        return real_->fileHandleForWriting(url);
    }
    std::filesystem::path homeDirectoryForCurrentUser() override { return real_->homeDirectoryForCurrentUser(); }

private:
    // Made by FileManager::create when each instance is constructed, before any subclass
    // constructor body runs.
    std::shared_ptr<FileManagerI> real_ = FileManager::create();
};

}  // namespace tolvane::testing
