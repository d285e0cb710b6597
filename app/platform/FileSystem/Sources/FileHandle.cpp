#include "FileHandle.h"

#include "FileErrors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tolvane {

std::shared_ptr<FileHandle> FileHandle::forWritingTo(const std::filesystem::path& url) {
    int fd = ::open(url.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) throw PosixError(errno, "open for writing", url);
    return std::make_shared<FileHandle>(fd);
}

FileHandle::~FileHandle() { close(); }

void FileHandle::write(std::string_view data) {
    while (!data.empty()) {
        ssize_t written = ::write(fd_, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw PosixError(errno, "write to the file");
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::uint64_t FileHandle::offset() const {
    off_t offset = ::lseek(fd_, 0, SEEK_CUR);
    if (offset < 0) throw PosixError(errno, "read the file offset");
    return static_cast<std::uint64_t>(offset);
}

std::uint64_t FileHandle::seekToEnd() {
    off_t offset = ::lseek(fd_, 0, SEEK_END);
    if (offset < 0) throw PosixError(errno, "seek to the end of the file");
    return static_cast<std::uint64_t>(offset);
}

void FileHandle::synchronize() {
    if (::fsync(fd_) != 0) throw PosixError(errno, "synchronize the file");
}

void FileHandle::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace tolvane
