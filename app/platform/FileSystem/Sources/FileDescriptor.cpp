/*
 * Closes owned descriptors and writes whole buffers through one. Both close paths forget the
 * descriptor before closing it.
 */
#include "FileDescriptor.h"

#include "FileErrors.h"

#include <cerrno>
#include <unistd.h>

namespace tolvane {

bool FileDescriptor::close() {
    // The descriptor is forgotten even when `close` fails, and a descriptor that is not open
    // counts as closed.
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
}

void FileDescriptor::reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

void writeAll(int fd, std::string_view data, const std::filesystem::path& path) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw PosixError(errno, "write to the file", path);
        }
        // After a short write, only the remaining bytes are sent on the next pass.
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace tolvane
