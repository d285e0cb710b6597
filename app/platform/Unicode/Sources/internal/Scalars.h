#pragma once
// Walking the Unicode scalars of UTF-8 text. An ill-formed sequence is one
// step with `wellFormed` false (and U+FFFD as its scalar).
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace tolvane::unicode::detail {

// A byte below 0x80 is a whole ASCII scalar, never part of a longer one.
inline bool isASCIIByte(char byte) { return static_cast<unsigned char>(byte) < 0x80; }

// Calls `visit(scalar, begin, end, wellFormed)` for each scalar from the
// start while it returns true.
template <typename Visit>
void forEachScalar(std::string_view text, Visit&& visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int64_t>(text.size());
    for (int64_t i = 0; i < length;) {
        const int64_t begin = i;
        UChar32 scalar;
        U8_NEXT(bytes, i, length, scalar);
        const bool wellFormed = scalar >= 0;
        if (!visit(static_cast<char32_t>(wellFormed ? scalar : 0xFFFD), static_cast<std::size_t>(begin),
                   static_cast<std::size_t>(i), wellFormed)) {
            return;
        }
    }
}

// The same from the end backwards. ICU steps back in 32-bit offsets, so a
// text beyond 2 GiB throws std::length_error.
template <typename Visit>
void forEachScalarBackward(std::string_view text, Visit&& visit) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        throw std::length_error("text too long to walk backwards");
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (int32_t i = static_cast<int32_t>(text.size()); i > 0;) {
        const int32_t end = i;
        UChar32 scalar;
        U8_PREV(bytes, 0, i, scalar);
        const bool wellFormed = scalar >= 0;
        if (!visit(static_cast<char32_t>(wellFormed ? scalar : 0xFFFD), static_cast<std::size_t>(i),
                   static_cast<std::size_t>(end), wellFormed)) {
            return;
        }
    }
}

}  // namespace tolvane::unicode::detail
