/*
 * Makes and removes a diff-engine call's temporary items with POSIX calls. `TemporaryItems`
 * records every path its make operations create in `made_`, and its destructor removes them all.
 * `makeFile` hands back a `NewFile`, which gathers appended bytes in a 64 KiB buffer and whose
 * `close` flushes and then closes, so a late write error still shows. `writeFile` and
 * `makeParentFolders` work inside a folder already made and record nothing. Every failure throws
 * `PosixError` through `fail`.
 */
#include "internal/TemporaryItems.h"

#include "FileSystem.h"
#include "UUID.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <ranges>
#include <utility>

namespace tolvane::FileDiff::detail {

namespace fs = std::filesystem;

namespace {

// The default `errno` is read at the call, so `fail` must come straight after the failing call,
// before anything else can change it.
[[noreturn]] void fail(std::string operation, const fs::path& path, int code = errno) {
    throw PosixError(code, std::move(operation), path);
}

constexpr std::size_t bufferSize = 64 * 1024;

FileDescriptor openFile(const fs::path& path, int flags) {
    // O_CLOEXEC keeps the descriptor out of any process started later, git included. The 0600 mode
    // only applies when O_CREAT makes the file.
    FileDescriptor file(::open(path.c_str(), flags | O_CLOEXEC, 0600));
    if (!file.isOpen()) fail(flags & O_CREAT ? "create" : "open", path);
    return file;
}

// A late write failure shows only at the close on some file systems.
void closeWritten(FileDescriptor& file, const fs::path& path) {
    // An interrupted close is taken as done. Any other close failure is reported as a write
    // failure, since the data may not have reached the file.
    if (!file.close() && errno != EINTR) fail("write to the file", path);
}

}  // namespace

fs::path temporaryRoot() {
    const char* folder = std::getenv("TMPDIR");
    if (folder != nullptr && fs::path(folder).is_absolute()) return folder;
    return "/tmp";
}

ItemNames itemNames(std::string_view kind, std::string_view extension) {
    // Both names share one id, so the old and new item of a call belong together.
    const std::string id = UUID().uuidString();
    return {fmt::format("{}-0-{}{}", kind, id, extension), fmt::format("{}-1-{}{}", kind, id, extension)};
}

TemporaryItems::~TemporaryItems() {
    // The newest items go first, so anything made inside an earlier folder is removed before that
    // folder. Errors are dropped so the destructor never throws.
    for (const fs::path& path : made_ | std::views::reverse) {
        std::error_code ignored;
        fs::remove_all(path, ignored);  // removes links themselves, never what they point to
    }
}

void TemporaryItems::makeFile(const fs::path& path, std::string_view bytes) {
    // The path is recorded before the write, so a throwing `append` or `close` still leaves the
    // file for the destructor to remove.
    NewFile file = makeFile(path);
    file.append(bytes);
    file.close();
}

NewFile TemporaryItems::makeFile(const fs::path& path) {
    FileDescriptor file = openFile(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
    // The path is recorded only after the open succeeds, so an entry that already existed (EEXIST)
    // is never removed.
    made_.push_back(path);
    return NewFile(path, std::move(file));
}

NewFile::NewFile(fs::path path, FileDescriptor file) : path_(std::move(path)), file_(std::move(file)) {
    buffer_.reserve(bufferSize);
}

void NewFile::append(std::string_view bytes) {
    size_ += bytes.size();
    // For example, with 60 KiB buffered and a 10 KiB piece arriving, 70 KiB is over the limit: the
    // buffer is flushed first and the piece is then buffered. A piece of 64 KiB or more is written
    // directly after the flush, which keeps the bytes in order.
    if (buffer_.size() + bytes.size() > bufferSize) flush();
    if (bytes.size() >= bufferSize) {
        writeAll(file_.get(), bytes, path_);
    } else {
        buffer_ += bytes;
    }
}

void NewFile::flush() {
    writeAll(file_.get(), buffer_, path_);
    buffer_.clear();
}

void NewFile::close() {
    flush();
    closeWritten(file_, path_);
}

void TemporaryItems::makeFolder(const fs::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0) fail("create the folder", path);
    made_.push_back(path);
}

fs::path TemporaryItems::makeUniqueFolder(const fs::path& parent, std::string_view prefix) {
    // mkdtemp fills in the six trailing X characters in place, and the filled-in name is what gets
    // recorded and returned.
    std::string name = (parent / prefix).string() + "XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) fail("create a folder in", parent);
    made_.emplace_back(name);
    return made_.back();
}

void writeFile(const fs::path& path, std::string_view bytes) {
    // Unlike `makeFile`, this truncates a file that already exists and records nothing for
    // removal.
    FileDescriptor file = openFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
    writeAll(file.get(), bytes, path);
    closeWritten(file, path);
}

void makeParentFolders(const fs::path& folder, const fs::path& path) {
    fs::path current = folder;
    // For a folder /t and a path /t/a/b/f.txt the components are "a" and "b", so /t/a is made and
    // then /t/a/b.
    for (const fs::path& component : path.lexically_relative(folder).parent_path()) {
        current /= component;
        if (::mkdir(current.c_str(), 0700) == 0) continue;
        struct stat status;
        // EEXIST is accepted only when the existing entry is a real folder. lstat does not follow
        // links, so a link to a folder fails with ENOTDIR.
        if (errno != EEXIST) fail("create the folder", current);
        if (::lstat(current.c_str(), &status) != 0) fail("create the folder", current);
        if (!S_ISDIR(status.st_mode)) fail("create the folder", current, ENOTDIR);
    }
}

}  // namespace tolvane::FileDiff::detail
