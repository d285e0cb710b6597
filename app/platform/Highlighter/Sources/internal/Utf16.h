#pragma once
// UTF-8 text as the UTF-16 code units the JavaScript engine works in, with
// the way back to byte offsets of the original text.
#include <cstdint>
#include <string_view>
#include <string>
#include <vector>

namespace tolvane::highlighting {

struct Utf16Text {
    std::u16string units;
    // For each unit, the byte offset of the scalar it belongs to (the second
    // unit of a surrogate pair points at the scalar's start, so no offset
    // lands inside a character's bytes); one more entry for the end.
    std::vector<std::uint32_t> byteOffsets;
};

// Ill-formed UTF-8 becomes one U+FFFD per maximal ill-formed subpart, as the
// Unicode stand-in counts it, so character counts agree; NUL survives.
Utf16Text toUtf16(std::string_view utf8);

}  // namespace tolvane::highlighting
