#pragma once
// The owner of one open file descriptor, and the one loop that writes a whole
// buffer through a descriptor. Every part of the file-system stand-in that
// opens a file holds it in a `FileDescriptor`.
#include <filesystem>
#include <string_view>
#include <utility>

namespace tolvane {

// Closes its descriptor when destroyed. Movable, not copyable; one owner at
// a time, so calls on one object must not overlap.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

    // Closes now. False when the close reported an error (a late write
    // failure on some file systems); the descriptor is gone either way.
    bool close();

private:
    void reset();

    int fd_ = -1;
};

// Writes all of `data` through `fd`, past short writes and interruptions.
// Throws PosixError naming `path` (when given).
void writeAll(int fd, std::string_view data, const std::filesystem::path& path = {});

}  // namespace tolvane
