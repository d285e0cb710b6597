#pragma once
// Conversions of text. Pure functions, safe from any thread. Percent-decoding
// (`removingPercentEncoding`) is the URL stand-in's.
#include "CodingKey.h"
#include "URL.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The text's UTF-8 bytes.
std::vector<std::uint8_t> utf8Data(std::string_view text);

// The text as a signed 64-bit decimal: one optional "+" or "-", then one or
// more ASCII digits, nothing else (no spaces, no other digits). None for
// anything else and for values outside the 64-bit range; the most negative
// value is accepted.
std::optional<std::int64_t> intValue(std::string_view text);

// The text as a coding key: its string value is the text, its integer value
// `intValue` of the text.
CodingKey stringCodingKey(std::string text);
// An integer as a coding key: its decimal text, and the integer.
CodingKey stringCodingKey(std::int64_t value);

// The path itself when absolute, else taken from the current folder.
std::filesystem::path absoluteFilePath(std::filesystem::path path);

// A file path from the text, percent-decoded when that works, else as given;
// a relative path is taken from the current folder.
std::filesystem::path asURLWithPath(std::string_view text);

}  // namespace tolvane
