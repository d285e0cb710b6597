#pragma once
// The errors of the file-system stand-in.
#include "Errors.h"

#include <filesystem>
#include <string>

namespace tolvane {

// A failed system call, told by its `errno` (the platform's POSIX error
// domain). The text names what was attempted and on which path.
class PosixError final : public Error {
public:
    // `operation` is a verb phrase ("open", "watch"); `reason` replaces the
    // system's text for the code when it explains the failure better.
    PosixError(int code, std::string operation, std::filesystem::path path = {}, std::string reason = {});

    int code() const { return code_; }
    const std::string& operation() const { return operation_; }
    const std::filesystem::path& path() const { return path_; }

    // "Could not <operation> “<path>”: <reason>".
    std::string localizedDescription() const override;
    // "POSIX error <code> (<ENAME>)".
    std::string debugDescription() const override;

private:
    int code_;
    std::string operation_;
    std::filesystem::path path_;
    std::string reason_;
};

// A file's bytes are not text in the encoding it was read with.
class TextDecodingError final : public Error {
public:
    TextDecodingError(std::filesystem::path path, std::string encodingName)
        : path_(std::move(path)), encodingName_(std::move(encodingName)) {}

    const std::filesystem::path& path() const { return path_; }

    std::string localizedDescription() const override;

private:
    std::filesystem::path path_;
    std::string encodingName_;
};

}  // namespace tolvane
