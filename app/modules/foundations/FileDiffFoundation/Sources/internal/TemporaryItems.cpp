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
#include <system_error>
#include <utility>

namespace tolvane::FileDiff::detail {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(std::string operation, const fs::path& path, int code = errno) {
    throw PosixError(code, std::move(operation), path);
}

constexpr std::size_t bufferSize = 64 * 1024;

void writeBytes(int fd, const fs::path& path, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("write", path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Closes the descriptor however the write ends.
class OpenFile {
public:
    OpenFile(const fs::path& path, int flags) : path_(path), fd_(::open(path.c_str(), flags | O_CLOEXEC, 0600)) {
        if (fd_ < 0) fail(flags & O_CREAT ? "create" : "open", path);
    }
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int get() const { return fd_; }

    void writeAll(std::string_view bytes) { writeBytes(fd_, path_, bytes); }

    // A late write failure shows only here on some file systems.
    void close() {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0 && errno != EINTR) fail("write", path_);
    }

private:
    fs::path path_;
    int fd_;
};

}  // namespace

fs::path temporaryRoot() {
    const char* folder = std::getenv("TMPDIR");
    if (folder != nullptr && fs::path(folder).is_absolute()) return folder;
    return "/tmp";
}

ItemNames itemNames(std::string_view kind, std::string_view extension) {
    const std::string id = UUID().uuidString();
    return {fmt::format("{}-0-{}{}", kind, id, extension), fmt::format("{}-1-{}{}", kind, id, extension)};
}

TemporaryItems::~TemporaryItems() {
    for (const fs::path& path : made_ | std::views::reverse) {
        std::error_code ignored;
        fs::remove_all(path, ignored);  // removes links themselves, never what they point to
    }
}

void TemporaryItems::makeFile(const fs::path& path, std::string_view bytes) {
    OpenFile file(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
    made_.push_back(path);
    file.writeAll(bytes);
    file.close();
}

NewFile TemporaryItems::makeFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fail("create", path);
    made_.push_back(path);
    return NewFile(path, fd);
}

NewFile::NewFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) { buffer_.reserve(bufferSize); }

NewFile::NewFile(NewFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      size_(other.size_) {}

NewFile::~NewFile() {
    if (fd_ >= 0) ::close(fd_);
}

void NewFile::append(std::string_view bytes) {
    size_ += bytes.size();
    if (buffer_.size() + bytes.size() > bufferSize) flush();
    if (bytes.size() >= bufferSize) {
        writeBytes(fd_, path_, bytes);
    } else {
        buffer_ += bytes;
    }
}

void NewFile::flush() {
    writeBytes(fd_, path_, buffer_);
    buffer_.clear();
}

void NewFile::close() {
    flush();
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) fail("write", path_);
}

void TemporaryItems::makeFolder(const fs::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0) fail("create the folder", path);
    made_.push_back(path);
}

fs::path TemporaryItems::makeUniqueFolder(const fs::path& parent, std::string_view prefix) {
    std::string name = (parent / prefix).string() + "XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) fail("create a folder in", parent);
    made_.emplace_back(name);
    return made_.back();
}

void writeFile(const fs::path& path, std::string_view bytes) {
    OpenFile file(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
    file.writeAll(bytes);
    file.close();
}

void makeParentFolders(const fs::path& folder, const fs::path& path) {
    fs::path current = folder;
    for (const fs::path& component : path.lexically_relative(folder).parent_path()) {
        current /= component;
        if (::mkdir(current.c_str(), 0700) == 0) continue;
        struct stat status;
        if (errno != EEXIST) fail("create the folder", current);
        if (::lstat(current.c_str(), &status) != 0) fail("create the folder", current);
        if (!S_ISDIR(status.st_mode)) fail("create the folder", current, ENOTDIR);
    }
}

std::string readFile(const fs::path& path, std::size_t maximumBytes) {
    OpenFile file(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    struct stat status;
    if (::fstat(file.get(), &status) != 0) fail("read", path);
    if (!S_ISREG(status.st_mode)) fail("read", path, EINVAL);
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0) return bytes;
        if (count < 0) {
            if (errno == EINTR) continue;
            fail("read", path);
        }
        if (static_cast<std::size_t>(count) > maximumBytes - bytes.size()) fail("read", path, EFBIG);
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

}  // namespace tolvane::FileDiff::detail
