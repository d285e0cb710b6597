/*
 * Makes the predefined sets as flags and a custom set as a std::set of code points. containsScalar
 * checks the flags through the Unicode helpers and then the explicit set. containsCharacter
 * decodes UTF-8 with ICU's U8_NEXT and requires every scalar to be in the set.
 */
#include "CharacterSet.h"

#include "Unicode.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace tolvane {

CharacterSet CharacterSet::whitespaces() {
    CharacterSet set;
    set.whitespaces_ = true;
    return set;
}

CharacterSet CharacterSet::newlines() {
    CharacterSet set;
    set.newlines_ = true;
    return set;
}

CharacterSet CharacterSet::whitespacesAndNewlines() {
    CharacterSet set;
    set.whitespaces_ = true;
    set.newlines_ = true;
    return set;
}

CharacterSet::CharacterSet(std::u32string_view scalars) : scalars_(scalars.begin(), scalars.end()) {}

bool CharacterSet::containsScalar(char32_t scalar) const {
    if (whitespaces_ && unicode::isWhitespaceScalar(scalar)) return true;
    if (newlines_ && unicode::isNewlineScalar(scalar)) return true;
    return scalars_.contains(scalar);
}

bool CharacterSet::containsCharacter(std::string_view character) const {
    if (character.empty()) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(character.data());
    const auto length = static_cast<int32_t>(character.size());
    // ICU's macro indexes with int32_t, so longer views are refused rather than truncated.
    if (static_cast<std::size_t>(length) != character.size()) return false;
    for (int32_t i = 0; i < length;) {
        UChar32 scalar;
        U8_NEXT(bytes, i, length, scalar);
        // U8_NEXT gives a negative scalar for an ill-formed sequence, which makes the character
        // not a member.
        if (scalar < 0 || !containsScalar(static_cast<char32_t>(scalar))) return false;
    }
    return true;
}

}  // namespace tolvane
