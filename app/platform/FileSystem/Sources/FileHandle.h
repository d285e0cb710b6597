#pragma once
// An open file written through its descriptor: the platform's file handle.
//
// One owner at a time: calls on one handle must not overlap (the logger, for
// one, writes through a serial queue). The descriptor is closed by `close()`
// or when the handle is destroyed.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace tolvane {

class FileHandle {
public:
    // Opens an existing file for writing, at offset 0. The file is neither
    // created nor truncated. Throws PosixError (a missing file: ENOENT).
    static std::shared_ptr<FileHandle> forWritingTo(const std::filesystem::path& url);

    explicit FileHandle(int fileDescriptor) : fd_(fileDescriptor) {}
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Writes all of `data` at the current offset and moves past it.
    // Throws PosixError.
    void write(std::string_view data);
    // The current offset. Throws PosixError.
    std::uint64_t offset() const;
    // Moves to the end of the file and returns that offset. Throws PosixError.
    std::uint64_t seekToEnd();
    // Flushes written bytes to the storage device. Throws PosixError.
    void synchronize();
    // Closes the descriptor; later writes fail with EBADF. Idempotent.
    void close();

private:
    int fd_;
};

}  // namespace tolvane
