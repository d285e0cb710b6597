#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tolvane::theme_files {

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maximumSize) {
    // Non-blocking so that opening a FIFO does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    if (static_cast<unsigned long long>(status.st_size) > maximumSize) return std::nullopt;

    std::string data;
    data.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (count == 0) return data;
        // The file may have grown since it was looked at.
        if (data.size() + static_cast<std::size_t>(count) > maximumSize) return std::nullopt;
        data.append(buffer, static_cast<std::size_t>(count));
    }
}

}  // namespace tolvane::theme_files
