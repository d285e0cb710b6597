/*
 * Builds the texts of the file errors. A custom reason overrides the system message for the code,
 * and a missing path drops the quoted name.
 */
#include "FileErrors.h"

#include <fmt/format.h>

#include <cstring>
#include <system_error>

namespace tolvane {

PosixError::PosixError(int code, std::string operation, std::filesystem::path path, std::string reason)
    : code_(code), operation_(std::move(operation)), path_(std::move(path)), reason_(std::move(reason)) {}

std::string PosixError::localizedDescription() const {
    // With no reason given, ENOENT gives the system message "No such file or directory".
    auto reason = reason_.empty() ? std::generic_category().message(code_) : reason_;
    if (path_.empty()) return fmt::format("Could not {}: {}", operation_, reason);
    return fmt::format("Could not {} “{}”: {}", operation_, path_.string(), reason);
}

std::string PosixError::debugDescription() const {
    // glibc returns null for codes it has no name for, hence the "unknown" fallback.
    const char* name = ::strerrorname_np(code_);
    return fmt::format("POSIX error {} ({})", code_, name ? name : "unknown");
}

std::string TextDecodingError::localizedDescription() const {
    return fmt::format("The file “{}” couldn’t be opened using text encoding {}.", path_.filename().string(),
                       encodingName_);
}

}  // namespace tolvane
