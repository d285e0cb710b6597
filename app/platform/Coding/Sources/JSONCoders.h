#pragma once
// The JSON encoder and decoder: typed values to JSON text and back.
//
// Each is a small value holding its settings; one object may be used by one
// thread at a time, and making a new one is cheap.
#include "Decoder.h"
#include "Encoder.h"
#include "JSONWriter.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace tolvane {

class JSONEncoder {
public:
    JSONEncoder() = default;
    explicit JSONEncoder(JSONOutputFormatting outputFormatting) : outputFormatting(outputFormatting) {}

    // A new encoder writing compact text with the keys of every object sorted,
    // every other setting at its default.
    static JSONEncoder sortingKeys() { return JSONEncoder(JSONOutputFormatting{.sortedKeys = true}); }

    JSONOutputFormatting outputFormatting;
    // Handed to every type being encoded (`Encoder::userInfo`).
    CodingUserInfo userInfo;

    // The value's JSON text (UTF-8). Fails with an `EncodingError`, or with
    // whatever the value's own writer throws.
    template <Encodable T>
    std::string encode(const T& value) const {
        return writeJSON(encodeToJSON(value), outputFormatting);
    }

    // The value's JSON form as a document, members in the order written.
    template <Encodable T>
    nlohmann::ordered_json encodeToJSON(const T& value) const {
        return coding_detail::encodeDocument([&](Encoder& encoder) { encoder.encode(value); }, userInfo);
    }
};

// Parses JSON text. Text that is not one whole JSON document (a NUL byte
// anywhere, or nesting deeper than 512 levels, included) fails with a data-corrupted `DecodingError` at the empty path whose
// underlying error tells where; no part of the text is quoted.
nlohmann::ordered_json parseJSON(std::string_view text);

class JSONDecoder {
public:
    // Handed to every type being decoded (`Decoder::userInfo`).
    CodingUserInfo userInfo;

    // Reads a T from JSON text; any top-level value is accepted.
    template <Decodable T>
    T decode(std::string_view text) const {
        const nlohmann::ordered_json document = parseJSON(text);
        return decodeFromJSON<T>(document);
    }

    // Reads a T from a document parsed already.
    template <Decodable T>
    T decodeFromJSON(const nlohmann::ordered_json& document) const {
        return Decoder(document, {}, userInfo).decode<T>();
    }
};

}  // namespace tolvane
