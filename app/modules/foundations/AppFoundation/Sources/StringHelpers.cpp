#include "StringHelpers.h"

#include "Unicode.h"

#include <limits>

namespace tolvane {

std::vector<std::uint8_t> utf8Data(std::string_view text) { return {text.begin(), text.end()}; }

std::optional<std::int64_t> intValue(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // The magnitude in unsigned arithmetic, so that -2^63 fits.
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(magnitude);
}

CodingKey stringCodingKey(std::string text) {
    auto number = intValue(text);
    std::optional<int> integer;
    if (number && *number >= std::numeric_limits<int>::min() && *number <= std::numeric_limits<int>::max()) {
        integer = static_cast<int>(*number);
    }
    return CodingKey{std::move(text), integer};
}

CodingKey stringCodingKey(int value) { return CodingKey{std::to_string(value), value}; }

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
