/*
 * Converts UTF-8 bytes into UTF-16 code units and records, for each unit, the byte offset where
 * its scalar starts, plus a final entry equal to the input size. Each lead byte sets how many
 * continuation bytes must follow and narrows the allowed range of the first one. Any sequence that
 * fails becomes a single U+FFFD, and reading resumes at the byte that broke it. Scalars at or
 * above U+10000 become a surrogate pair whose two units share the scalar's start offset.
 */
#include "Utf16.h"

namespace tolvane::highlighting {

Utf16Text toUtf16(std::string_view utf8) {
    Utf16Text result;
    // No byte sequence yields more UTF-16 units than it has bytes: a four-byte scalar gives two
    // units. So utf8.size() is enough for units, and byteOffsets needs one more slot for the end
    // entry.
    result.units.reserve(utf8.size());
    result.byteOffsets.reserve(utf8.size() + 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    std::size_t i = 0;
    while (i < size) {
        const std::size_t start = i;
        const unsigned char lead = bytes[i++];
        // U+FFFD is the default, so lead bytes that no branch accepts (0x80–0xC1 and 0xF5–0xFF)
        // each become one replacement character covering one byte.
        char32_t scalar = 0xFFFD;
        if (lead < 0x80) {
            scalar = lead;
        } else {
            int needed = 0;
            unsigned char lower = 0x80, upper = 0xBF;
            if (lead >= 0xC2 && lead <= 0xDF) {
                needed = 1;
                scalar = lead & 0x1F;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                needed = 2;
                scalar = lead & 0x0F;
                // Narrowing the first continuation byte rejects overlong forms (E0 needs A0 or
                // above, F0 needs 90 or above). Capping it for ED keeps surrogates out, and
                // capping it for F4 keeps scalars at or below U+10FFFF.
                if (lead == 0xE0) lower = 0xA0;
                if (lead == 0xED) upper = 0x9F;  // no surrogates
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                needed = 3;
                scalar = lead & 0x07;
                if (lead == 0xF0) lower = 0x90;
                if (lead == 0xF4) upper = 0x8F;
            }
            if (needed == 0) {
                scalar = 0xFFFD;
            } else {
                // Stops at the first byte that cannot continue: the maximal
                // ill-formed subpart is one U+FFFD, the byte is read again.
                bool complete = true;
                for (int k = 0; k < needed; ++k) {
                    // On failure the offending byte is not consumed, so the next loop pass starts
                    // from it. For "\xE2\x82b", E2 82 passes, 'b' fails, one U+FFFD covers bytes
                    // 9–10, and 'b' is then read at offset 11.
                    if (i >= size || bytes[i] < lower || bytes[i] > upper) {
                        complete = false;
                        break;
                    }
                    scalar = (scalar << 6) | (bytes[i++] & 0x3F);
                    // Only the first continuation byte has the narrowed range; every later one may
                    // be any of 0x80–0xBF.
                    lower = 0x80;
                    upper = 0xBF;
                }
                if (!complete) scalar = 0xFFFD;
            }
        }
        const auto offset = static_cast<std::uint32_t>(start);
        if (scalar >= 0x10000) {
            // For U+1F600: value is 0xF600, the high unit is 0xD800 + 0x3D = 0xD83D, and the low
            // unit is 0xDC00 + 0x200 = 0xDE00.
            const char32_t value = scalar - 0x10000;
            result.units.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
            result.units.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
            result.byteOffsets.push_back(offset);
            result.byteOffsets.push_back(offset);
        } else {
            result.units.push_back(static_cast<char16_t>(scalar));
            result.byteOffsets.push_back(offset);
        }
    }
    // The end entry lets a unit range [a, b) map to bytes through byteOffsets[b], even when b is
    // the last unit.
    result.byteOffsets.push_back(static_cast<std::uint32_t>(size));
    return result;
}

}  // namespace tolvane::highlighting
