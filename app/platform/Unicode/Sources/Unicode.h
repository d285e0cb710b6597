#pragma once
// Stand-in for the platform's Unicode text facilities, backed by ICU.
//
// Text is UTF-8 in `std::string`. A "character" is one extended grapheme
// cluster (a carriage return followed by a line feed is one); pure ASCII text
// takes a fast path that never reaches ICU. Ill-formed UTF-8 is read as
// U+FFFD per bad sequence, so every byte still belongs to exactly one
// character and the views below always tile their input.
//
// Character offsets, lines and cuts by character offset are in TextIndex.h.
//
// Everything here is a pure function of its arguments and safe to call from
// any thread.
#include "TextIndex.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::unicode {

// True when every byte is below 0x80.
bool isASCII(std::string_view text);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool isValidUTF8(std::string_view text);

// Calls `visit` with each character of the text, in order; each view points
// into `text`.
void forEachGraphemeCluster(std::string_view text, const std::function<void(std::string_view)>& visit);

// The characters of the text, as views into it.
std::vector<std::string_view> graphemeClusters(std::string_view text);

// The number of characters of the text.
std::size_t graphemeCount(std::string_view text);

// True when every Unicode scalar of the character belongs to the letters,
// marks or numbers (general categories L*, M*, N*). False for an empty view
// and for ill-formed UTF-8.
bool isAlphanumericCharacter(std::string_view character);

// True when the character's first scalar is Alphabetic or has a numeric type
// (decimal, digit or numeric), the test by which diffs tell words apart.
// False for an empty view and for an ill-formed first scalar.
bool isLetterOrNumber(std::string_view character);

// The platform's white-space set: the space separators (general category Zs)
// and the tab U+0009.
bool isWhitespaceScalar(char32_t scalar);
// The platform's newline set: U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isNewlineScalar(char32_t scalar);
// The union of the two: general category Z, U+0009 to U+000D and U+0085.
bool isWhitespaceOrNewlineScalar(char32_t scalar);

// True when every scalar of the text is white space or a newline (so also
// for the empty text). An ill-formed sequence is neither.
bool isBlank(std::string_view text);

// The text without the characters at either end that consist of white space
// and newlines only. Whole characters go or stay: a space that carries a
// combining mark is kept.
std::string_view trimmingWhitespaceAndNewlines(std::string_view text);

// The text in upper case by the full, locale-independent case mapping
// ("ß" becomes "SS").
std::string uppercased(std::string_view text);

// The text in Normalization Form C. Canonically equivalent texts have equal
// NFC forms, so comparing these compares texts as the platform's strings do.
std::string nfc(std::string_view text);

// Equality of texts as the platform's strings compare them: equal bytes, or
// else equal NFC forms ("é" equals "e" + U+0301). Ill-formed UTF-8 equals
// only the same bytes.
bool canonicallyEqual(std::string_view a, std::string_view b);

}  // namespace tolvane::unicode
