#pragma once
// Percent-decoding, the one decoder of "%XX" escapes in the system: "%" and
// two hexadecimal digits (either case) stand for the byte they spell; every
// other byte stands for itself.
//
// The rules every caller shares: an escape of NUL ("%00") leaves the text
// undecodable, since a NUL cuts a path or a C string short. The rules callers
// choose (`PercentDecoding`): whether a "%" that starts no escape ("100%",
// "%zz") leaves the text undecodable or stands for itself, and whether the
// decoded bytes must be UTF-8 (text) or may be any bytes (a file path).
//
// Pure function; safe to call from any thread.
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

struct PercentDecoding {
    // A "%" not followed by two hexadecimal digits is kept as written.
    bool keepsMalformedEscapes = false;
    // The result must be well-formed UTF-8.
    bool requiresUTF8 = true;

    // The platform's text rule: everything must decode, to UTF-8.
    static constexpr PercentDecoding text() { return {}; }
    // The bytes of a file URL's path: stray "%" kept, any bytes.
    static constexpr PercentDecoding filePath() { return {.keepsMalformedEscapes = true, .requiresUTF8 = false}; }
};

// The text with its escapes decoded, or none when the rules refuse it.
std::optional<std::string> removingPercentEncoding(std::string_view text,
                                                   PercentDecoding rules = PercentDecoding::text());

}  // namespace tolvane
