/*
 * Builds a URL only from text that passes every check, so no invalid URL value can exist. Decoding
 * reads one string through fromString and turns a refusal into a data-corrupted error. Encoding
 * writes the stored text back unchanged.
 */
#include "URL.h"

#include "Coding.h"
#include "Unicode.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tolvane {
namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isSpaceOrControl(UChar32 scalar) {
    return (U_GET_GC_MASK(scalar) & (U_GC_Z_MASK | U_GC_CC_MASK)) != 0;
}

}  // namespace

std::optional<URL> URL::fromString(std::string_view text) {
    if (text.empty() || !unicode::isValidUTF8(text)) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int64_t>(text.size());
    for (int64_t i = 0; i < length;) {
        const int64_t start = i;
        UChar32 scalar;
        // The text is already known to be valid UTF-8, so each step yields a real scalar and moves
        // i past all of its bytes. start keeps the scalar's first byte for the "%" check below.
        U8_NEXT(bytes, i, length, scalar);
        if (isSpaceOrControl(scalar)) return std::nullopt;
        if (scalar == '%') {
            const auto at = static_cast<std::size_t>(start);
            if (at + 2 >= text.size() || !isHexDigit(text[at + 1]) || !isHexDigit(text[at + 2])) return std::nullopt;
        }
    }
    return URL(std::string(text));
}

URL URL::decode(const Decoder& decoder) {
    auto url = fromString(decoder.decodeString());
    if (!url) throw decoder.dataCorruptedError("Invalid URL string.");
    return *std::move(url);
}

void URL::encode(Encoder& encoder) const { encoder.encodeString(text_); }

}  // namespace tolvane
