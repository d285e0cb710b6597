/*
 * Reads and writes TextPosition and TextRange as JSON objects whose keys are all required. A range
 * decodes and encodes each end through TextPosition.
 */
#include "TextRange.h"

#include "Coding.h"

namespace tolvane {

TextRange::TextPosition TextRange::TextPosition::decode(const Decoder& decoder) {
    auto members = decoder.container();
    // The braced list reads line before column, and a missing key throws.
    return {members.decode<std::int64_t>("line"), members.decode<std::int64_t>("column")};
}

void TextRange::TextPosition::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("line", line);
    members.encode("column", column);
}

TextRange TextRange::decode(const Decoder& decoder) {
    auto members = decoder.container();
    // start is read before end, and a failure in either end fails the whole range.
    return {members.decode<TextPosition>("start"), members.decode<TextPosition>("end")};
}

void TextRange::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("start", start);
    members.encode("end", end);
}

}  // namespace tolvane
