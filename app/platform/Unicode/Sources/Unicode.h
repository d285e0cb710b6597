#pragma once
// Stand-in for the platform's Unicode text facilities, backed by ICU.
//
// Text is UTF-8 in `std::string`. A "character" is one extended grapheme
// cluster (a carriage return followed by a line feed is one); pure ASCII text
// takes a fast path that never reaches ICU. Ill-formed UTF-8 is read as
// U+FFFD per bad sequence, so every byte still belongs to exactly one
// character and the views below always tile their input.
//
// Everything here is a pure function of its arguments and safe to call from
// any thread.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::unicode {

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

// The text in upper case by the full, locale-independent case mapping
// ("ß" becomes "SS").
std::string uppercased(std::string_view text);

// The text in Normalization Form C. Canonically equivalent texts have equal
// NFC forms, so comparing these compares texts as the platform's strings do.
std::string nfc(std::string_view text);

}  // namespace tolvane::unicode
