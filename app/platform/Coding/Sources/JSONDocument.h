#pragma once
// Parsed JSON documents (nlohmann-json's `ordered_json`, members in document
// order), for the code that reads or builds documents itself rather than
// typed values. Include it only there: nlohmann-json is heavy to compile.
#include "JSONCoders.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace tolvane {

// Parses JSON text. Text that is not one whole JSON document (a NUL byte
// anywhere, or nesting deeper than 512 levels, included) fails with a
// data-corrupted `DecodingError` at the empty path whose underlying error
// tells where; no part of the text is quoted.
nlohmann::ordered_json parseJSON(std::string_view text);

template <Encodable T>
nlohmann::ordered_json JSONEncoder::encodeToJSON(const T& value) const {
    return coding_detail::encodeDocument([&](Encoder& encoder) { encoder.encode(value); }, userInfo);
}

template <Decodable T>
T JSONDecoder::decodeFromJSON(const nlohmann::ordered_json& document) const {
    return Decoder(document, {}, userInfo).decode<T>();
}

}  // namespace tolvane
