/*
 * Matches a read string against a table's raw values by position, and writes a case's raw value as
 * a JSON string.
 */
#include "EnumerationTable.h"

#include "Decoder.h"
#include "Encoder.h"

#include <string>

namespace tolvane::coding_detail {

std::size_t decodeRawValueIndex(const Decoder& decoder, std::span<const std::string_view> rawValues,
                                std::string_view typeName) {
    const std::string text = decoder.decodeString();
    for (std::size_t i = 0; i < rawValues.size(); ++i) {
        // Rows with an empty raw value are skipped, so such a case is never read back.
        if (!rawValues[i].empty() && rawValues[i] == text) return i;
    }
    throw decoder.dataCorruptedError("Cannot initialize " + std::string(typeName) + " from invalid String value.");
}

void encodeRawValue(Encoder& encoder, std::string_view rawValue) { encoder.encodeString(rawValue); }

}  // namespace tolvane::coding_detail
