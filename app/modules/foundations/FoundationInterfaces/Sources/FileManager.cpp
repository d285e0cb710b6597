/*
 * Implements the file manager with std::filesystem and POSIX calls. Every failure is thrown as
 * PosixError, carrying an error code, the operation's verb and the path. existsAsItself tests a
 * path without following a final symbolic link, so a dangling link counts as present. That check
 * guards creating, copying, removing and setting attributes. readContents validates or converts
 * bytes with the UTF-8 helpers below. The two observe methods each return an AnyCancellable that
 * ends their watch.
 */
#include "FileManager.h"

#include "Dispatch.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::error_code& error, std::string operation, const fs::path& path) {
    throw PosixError(error.value(), std::move(operation), path);
}

// Reads errno, so it must be called right after the failing system call, before anything else can
// overwrite errno.
[[noreturn]] void failWithErrno(std::string operation, const fs::path& path) {
    throw PosixError(errno, std::move(operation), path);
}

bool existsAsItself(const fs::path& path) {
    std::error_code ignored;
    // symlink_status does not follow a final link. On an error it yields a status that exists()
    // reports as false, so unreachable paths count as absent.
    return fs::exists(fs::symlink_status(path, ignored));
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        // The lead byte narrows the second byte's range. E0 needs A0–BF, which rejects overlong
        // three-byte forms. ED needs 80–9F, which rejects surrogates. F0 needs 90–BF, which
        // rejects overlong four-byte forms. F4 needs 80–8F, which rejects values above U+10FFFF.
        // C0, C1 and F5–FF fall to the else branch. Example: E0 80 80 fails because 80 is below
        // A0.
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // The length check runs first, so a sequence cut off at the end of the text is rejected
        // without reading past it.
        if (i + length > size || bytes[i + 1] < low || bytes[i + 1] > high) return false;
        // Third and fourth bytes only need to be continuation bytes, 80–BF.
        for (std::size_t k = 2; k < length; ++k) {
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

// Each byte is the code point of the same value. Bytes from 0x80 up become two UTF-8 bytes, e.g.
// 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29). The output is up to twice the input's size,
// so the reserve is only a lower bound.
std::string latin1ToUTF8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (unsigned char byte : bytes) {
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
        } else {
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

fs::path environmentFolder(const char* variable, const fs::path& fallback) {
    const char* value = std::getenv(variable);
    // Only an absolute value is used; an unset, empty or relative variable gives the fallback.
    if (value && *value == '/') return value;
    return fallback;
}

// Sets permissions first, then the modification date; either failure throws with the verb "set the
// attributes of".
void applyAttributes(const FileAttributes& attributes, const fs::path& path) {
    std::error_code error;
    if (attributes.posixPermissions) {
        // A mode that is already right is left alone (a folder made with it).
        const auto current = fs::status(path, error).permissions() & fs::perms::mask;
        // Only permission bits are compared. If reading the status fails, the permissions are set
        // anyway, so the error comes from that call.
        if (error || current != (*attributes.posixPermissions & fs::perms::mask)) {
            fs::permissions(path, *attributes.posixPermissions, error);
            if (error) fail(error, "set the attributes of", path);
        }
    }
    if (attributes.modificationDate) {
        fs::last_write_time(path, *attributes.modificationDate, error);
        if (error) fail(error, "set the attributes of", path);
    }
}

}  // namespace

std::shared_ptr<FileManager> FileManager::defaultManager() {
    // Never destroyed, like the platform's.
    static auto* manager = new std::shared_ptr<FileManager>(create());
    // The leaked pointer keeps the manager alive through static destruction; the local static is
    // initialised once, even with concurrent callers.
    return *manager;
}

std::shared_ptr<FileManager> FileManager::create(std::chrono::nanoseconds folderWatchLatency) {
    return std::make_shared<FileManager>(Token{}, folderWatchLatency);
}

// Only the user domain is served; any mask without it gives an empty list. Example: with HOME=/h
// and XDG_CACHE_HOME unset, cachesDirectory gives /h/.cache.
std::vector<fs::path> FileManager::urls(SearchPathDirectory directory, SearchPathDomainMask domains) {
    if ((static_cast<unsigned>(domains) & static_cast<unsigned>(SearchPathDomainMask::userDomainMask)) == 0) {
        return {};
    }
    auto home = homeDirectoryForCurrentUser();
    switch (directory) {
        case SearchPathDirectory::applicationSupportDirectory:
            return {environmentFolder("XDG_DATA_HOME", home / ".local/share")};
        case SearchPathDirectory::cachesDirectory:
            return {environmentFolder("XDG_CACHE_HOME", home / ".cache")};
    }
    return {};
}

// Without intermediate folders only url itself is made, and any mkdir error, EEXIST included, is
// thrown. With them, the loop walks up from url, collecting each path that does not exist as
// itself, until it reaches an existing ancestor.
void FileManager::createDirectory(const fs::path& url, bool withIntermediateDirectories,
                                  const std::optional<FileAttributes>& attributes) {
    std::vector<fs::path> missing;
    if (!withIntermediateDirectories) {
        missing.push_back(url);
    } else {
        for (auto folder = url; !folder.empty() && !existsAsItself(folder); folder = folder.parent_path()) {
            missing.push_back(folder);
            // At the root parent_path() returns the path itself; this stops the walk there.
            if (folder == folder.parent_path()) break;
        }
        // Nothing missing means url already exists. That is accepted if it is a folder (following
        // links), otherwise it is EEXIST.
        if (missing.empty()) {
            std::error_code ignored;
            if (fs::is_directory(url, ignored)) return;
            throw PosixError(EEXIST, "create the folder", url);
        }
    }
    // Without given permissions the mode is 0777, which mkdir then reduces by the process's umask.
    const mode_t mode = attributes && attributes->posixPermissions
                            ? static_cast<mode_t>(*attributes->posixPermissions & fs::perms::mask)
                            : 0777;
    // Parents first: for /a/b/c with only /a present, missing is [/a/b/c, /a/b], made as /a/b then
    // /a/b/c.
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        // Made with its final mode, so it is never open to others for a moment.
        if (::mkdir(folder->c_str(), mode) != 0) {
            std::error_code ignored;
            // Made meanwhile by someone else: fine when intermediate folders may exist.
            if (errno == EEXIST && withIntermediateDirectories && fs::is_directory(*folder, ignored)) continue;
            failWithErrno("create the folder", *folder);
        }
        // Every created folder, intermediate ones too, gets the attributes, including the
        // modification date.
        if (attributes) applyAttributes(*attributes, *folder);
    }
}

void FileManager::createDirectory(const std::string& path, bool withIntermediateDirectories,
                                  const std::optional<FileAttributes>& attributes) {
    createDirectory(fs::path(path), withIntermediateDirectories, attributes);
}

void FileManager::setAttributes(const FileAttributes& attributes, const std::string& path) {
    // A dangling symbolic link passes this check.
    if (!existsAsItself(path)) throw PosixError(ENOENT, "set the attributes of", path);
    applyAttributes(attributes, path);
}

void FileManager::copyItem(const std::string& sourcePath, const std::string& destinationPath) {
    // Any existing destination, even a dangling link, is refused with EEXIST. The copy recurses
    // into folders and recreates symbolic links as links; errors name the source path.
    if (existsAsItself(destinationPath)) throw PosixError(EEXIST, "copy to", destinationPath);
    std::error_code error;
    fs::copy(sourcePath, destinationPath, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) fail(error, "copy", sourcePath);
}

void FileManager::removeItem(const std::string& path) {
    if (!existsAsItself(path)) throw PosixError(ENOENT, "remove", path);
    std::error_code error;
    // remove_all takes whole folder trees and removes a symbolic link itself, not its target.
    fs::remove_all(path, error);
    if (error) fail(error, "remove", path);
}

bool FileManager::fileExists(const std::string& path) {
    std::error_code ignored;
    // Unlike existsAsItself this follows links, so a dangling link reports false.
    return fs::exists(path, ignored);
}

// Resource keys are ignored. Entries come in the directory iterator's order, and "hidden" means
// only a name starting with '.'.
std::vector<fs::path> FileManager::contentsOfDirectory(const fs::path& url, const ResourceKeys&,
                                                       DirectoryEnumerationOptions options) {
    std::vector<fs::path> contents;
    std::error_code error;
    // The loop stops at the first error, which is then thrown; entries gathered before it are
    // discarded.
    for (fs::directory_iterator entries(url, error), end; !error && entries != end; entries.increment(error)) {
        if (contains(options, DirectoryEnumerationOptions::skipsHiddenFiles) &&
            entries->path().filename().native().starts_with('.')) {
            continue;
        }
        contents.push_back(entries->path());
    }
    if (error) fail(error, "list the folder", url);
    return contents;
}

std::string FileManager::readData(const fs::path& url) { return readRegularFile(url, maximumReadSize); }

// UTF-8 and ASCII data is returned unchanged only if valid. Latin-1 always converts to UTF-8. The
// failing cases break out to TextDecodingError, which names the encoding.
std::string FileManager::readContents(const fs::path& url, TextEncoding encoding) {
    auto data = readData(url);
    switch (encoding) {
        case TextEncoding::utf8:
            if (isValidUTF8(data)) return data;
            break;
        case TextEncoding::ascii:
            if (std::all_of(data.begin(), data.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
                return data;
            }
            break;
        case TextEncoding::isoLatin1:
            return latin1ToUTF8(data);
    }
    throw TextDecodingError(url, std::string(displayName(encoding)));
}

// Atomic writes go through replaceFile. Otherwise the file is truncated and written in place,
// O_EXCL turns an existing file into an EEXIST failure, and 0666 is reduced by the umask.
void FileManager::write(std::string_view data, const fs::path& url, WritingOptions options) {
    const bool withoutOverwriting = contains(options, WritingOptions::withoutOverwriting);
    if (contains(options, WritingOptions::atomic)) {
        replaceFile(url, data, {.withoutOverwriting = withoutOverwriting});
        return;
    }
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (withoutOverwriting ? O_EXCL : 0);
    FileDescriptor file(::open(url.c_str(), flags, 0666));
    if (!file.isOpen()) failWithErrno("write", url);
    writeAll(file.get(), data, url);
    // A failing close is reported too, so a write error that shows up only at close is not lost.
    if (!file.close()) failWithErrno("write", url);
}

bool FileManager::isDirectory(const fs::path& url) {
    std::error_code ignored;
    // Does not follow a final link: a link to a folder gives false.
    return fs::is_directory(fs::symlink_status(url, ignored));
}

// Watch is shared by the event callback and this method; its mutex guards lastContent and orders
// the first read against event reads.
AnyCancellable FileManager::observeChangesToContent(const fs::path& url, ContentHandler onChange) {
    struct Watch {
        fs::path url;
        ContentHandler onChange;
        std::mutex mutex;
        std::string lastContent;
    };
    auto watch = std::make_shared<Watch>();
    watch->url = url;
    watch->onChange = std::move(onChange);

    // A bare file name has no parent path, so the current folder is watched.
    auto folder = url.has_parent_path() ? url.parent_path() : fs::path(".");
    // Watching first: a missing folder fails with the watch's error, a
    // missing file in an existing folder with the read's.
    auto source = FolderEventSource::create(folder, MainQueue::main(), bindWeak(this, [watch](FileManager& manager) {
        std::optional<std::string> changed;
        {
            // Also keeps a call from overtaking the first read.
            std::lock_guard lock(watch->mutex);
            try {
                auto text = manager.readContents(watch->url, TextEncoding::utf8);
                // Events for other files in the folder, or writes that leave the text the same,
                // end here silently.
                if (text == watch->lastContent) return;
                watch->lastContent = text;
                changed = std::move(text);
            } catch (...) {
                // Unreadable: reported every time; the last content stays.
            }
        }
        // Called after the lock is released.
        watch->onChange(changed);
    }));
    {
        std::lock_guard lock(watch->mutex);
        watch->lastContent = readContents(url, TextEncoding::utf8);  // on failure `source` cancels as it goes
    }
    // The cancellable keeps the event source alive until it cancels it.
    return AnyCancellable([source] { source->cancel(); });
}

// Creation errors from FSEventsWatcher propagate to the caller. The watcher starts at once, uses
// this manager's latency, and stays alive until the cancellable stops it.
AnyCancellable FileManager::observeDirectory(const fs::path& url, DirectoryHandler onChange) {
    auto watcher = FSEventsWatcher::create({url.string()}, FileSystemEventCreateFlag::fileEvents, MainQueue::main(),
                                           std::move(onChange), folderWatchLatency_);
    watcher->start();
    return AnyCancellable([watcher] { watcher->stop(); });
}

std::shared_ptr<DirectoryEnumerator> FileManager::enumerator(const fs::path& url, const ResourceKeys&,
                                                             DirectoryEnumerationOptions options,
                                                             DirectoryEnumerator::ErrorHandler errorHandler) {
    // Resource keys are ignored; options and the error handler go to the enumerator.
    return std::make_shared<DirectoryEnumerator>(url, options, std::move(errorHandler));
}

std::shared_ptr<FileHandle> FileManager::fileHandleForWriting(const fs::path& url) {
    return FileHandle::forWritingTo(url);
}

fs::path FileManager::homeDirectoryForCurrentUser() {
    // A non-empty HOME wins, without any check that it is absolute. Otherwise the password entry's
    // folder is used, or "/" if the lookup fails, for instance when 16 KiB is too small for the
    // entry.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16 * 1024);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_dir;
    return "/";
}

}  // namespace tolvane
