#include "StringHelpers.h"

#include "Unicode.h"

namespace tolvane {

std::vector<std::uint8_t> utf8Data(std::string_view text) { return {text.begin(), text.end()}; }

std::optional<std::int64_t> intValue(std::string_view text) { return decimalInteger(text); }

CodingKey stringCodingKey(std::string text) { return CodingKey::dictionaryKey(std::move(text)); }

CodingKey stringCodingKey(std::int64_t value) { return CodingKey{std::to_string(value), value}; }

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::filesystem::path absoluteFilePath(std::filesystem::path path) {
    if (!path.is_relative()) return path;
    std::error_code error;
    auto current = std::filesystem::current_path(error);
    return error ? path : current / path;
}

std::optional<std::string> removingPercentEncoding(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]);
        int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // A NUL would cut the text short wherever it is used as a path.
        if (high == 0 && low == 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (!unicode::isValidUTF8(decoded)) return std::nullopt;
    return decoded;
}

std::filesystem::path asURLWithPath(std::string_view text) {
    std::filesystem::path path = removingPercentEncoding(text).value_or(std::string(text));
    return absoluteFilePath(std::move(path));
}

}  // namespace tolvane
