#pragma once
// An open file written through its descriptor: the platform's file handle.
//
// One owner at a time: calls on one handle must not overlap (the logger, for
// one, writes through a serial queue). The descriptor is closed by `close()`
// or when the handle is destroyed.
#include "FileDescriptor.h"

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

    // `path` names the file in error texts.
    explicit FileHandle(FileDescriptor file, std::filesystem::path path = {})
        : file_(std::move(file)), path_(std::move(path)) {}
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
    FileDescriptor file_;
    std::filesystem::path path_;
};

}  // namespace tolvane
