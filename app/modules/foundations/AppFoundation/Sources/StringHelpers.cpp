/*
 * Thin conversions over shared code: integers go through `decimalInteger`, coding keys through
 * `CodingKey`, and file paths are made absolute against the current folder.
 */
#include "StringHelpers.h"

namespace tolvane {

std::vector<std::uint8_t> utf8Data(std::string_view text) { return {text.begin(), text.end()}; }

std::optional<std::int64_t> intValue(std::string_view text) { return decimalInteger(text); }

CodingKey stringCodingKey(std::string text) { return CodingKey::dictionaryKey(std::move(text)); }

CodingKey stringCodingKey(std::int64_t value) { return CodingKey{std::to_string(value), value}; }

// If the current folder cannot be read, the relative path comes back unchanged instead of failing.
std::filesystem::path absoluteFilePath(std::filesystem::path path) {
    if (!path.is_relative()) return path;
    std::error_code error;
    auto current = std::filesystem::current_path(error);
    return error ? path : current / path;
}

// When decoding fails, the text is kept as given, escapes included.
std::filesystem::path asURLWithPath(std::string_view text) {
    std::filesystem::path path = removingPercentEncoding(text).value_or(std::string(text));
    return absoluteFilePath(std::move(path));
}

}  // namespace tolvane
