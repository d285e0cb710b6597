#pragma once
// Reads outside files the way every reader here must: regular files only
// (never blocking on a FIFO or a device), and only up to a size cap.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tolvane::theme_files {

// The whole file, or none when it cannot be opened, is not a regular file,
// holds more than `maximumSize` bytes or fails to read.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maximumSize);

}  // namespace tolvane::theme_files
