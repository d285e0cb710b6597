/*
 * Wraps a descriptor in a handle. Every call that fails throws `PosixError` with the file's path,
 * and the descriptor closes through `FileDescriptor`.
 */
#include "FileHandle.h"

#include "FileErrors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tolvane {

std::shared_ptr<FileHandle> FileHandle::forWritingTo(const std::filesystem::path& url) {
    // Without O_CREAT or O_TRUNC, a missing file fails here, and an existing one keeps its bytes.
    FileDescriptor file(::open(url.c_str(), O_WRONLY | O_CLOEXEC));
    if (!file.isOpen()) throw PosixError(errno, "open for writing", url);
    return std::make_shared<FileHandle>(std::move(file), url);
}

void FileHandle::write(std::string_view data) {
    // A closed handle throws EBADF with its path before any system call.
    if (!file_.isOpen()) throw PosixError(EBADF, "write to the file", path_);
    writeAll(file_.get(), data, path_);
}

std::uint64_t FileHandle::offset() const {
    // Seeking 0 bytes from the current position reads the offset without moving it.
    off_t offset = ::lseek(file_.get(), 0, SEEK_CUR);
    if (offset < 0) throw PosixError(errno, "read the file offset", path_);
    return static_cast<std::uint64_t>(offset);
}

std::uint64_t FileHandle::seekToEnd() {
    off_t offset = ::lseek(file_.get(), 0, SEEK_END);
    if (offset < 0) throw PosixError(errno, "seek to the end of the file", path_);
    return static_cast<std::uint64_t>(offset);
}

void FileHandle::synchronize() {
    if (::fsync(file_.get()) != 0) throw PosixError(errno, "synchronize the file", path_);
}

// Ignores the result of `FileDescriptor::close`, so a failed close is not reported here.
void FileHandle::close() { file_.close(); }

}  // namespace tolvane
