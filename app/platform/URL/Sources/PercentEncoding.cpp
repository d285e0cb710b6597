/*
 * Decodes "%XX" escapes in one pass and copies every other byte unchanged. The caller's
 * PercentDecoding chooses whether a stray "%" refuses the whole text or is kept as written, and
 * whether the result must be UTF-8. An escaped NUL is refused under any rules.
 */
#include "PercentEncoding.h"

#include "Unicode.h"

namespace tolvane {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> removingPercentEncoding(std::string_view text, PercentDecoding rules) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Both digits must lie inside the text, so "%4" in the last two bytes leaves both at -1,
        // and the "%" counts as stray rather than reading past the end.
        const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            if (!rules.keepsMalformedEscapes) return std::nullopt;
            decoded += '%';
            continue;
        }
        if (high == 0 && low == 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (rules.requiresUTF8 && !unicode::isValidUTF8(decoded)) return std::nullopt;
    return decoded;
}

}  // namespace tolvane
