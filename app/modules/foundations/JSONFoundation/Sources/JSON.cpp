#include "JSON.h"
#include "JSONDocument.h"
#include "internal/HashCombine.h"

#include <cmath>

namespace tolvane {

JSON JSON::object(std::initializer_list<std::pair<std::string, JSONValue>> members) {
    return JSON(JSONValue::object(members));
}

JSON JSON::object(const std::vector<std::pair<std::string, JSONValue>>& members) {
    return JSON(JSONValue::object(members));
}

JSON JSON::array(std::initializer_list<JSONValue> elements) { return JSON(JSONValue::array(elements)); }

nlohmann::ordered_json JSON::asAny() const { return value_.asAny(); }

std::string JSON::asJSONData(JSONOutputFormatting options) const { return writeJSON(asAny(), options); }

std::size_t JSON::hashValue() const {
    // A value hashes its case first; a document's own case numbers differ.
    std::size_t valueHash = value_.hashValue();
    return combineHashes(kind() == Kind::object ? 0 : 1, valueHash);
}

JSON Coding<JSON>::decode(const Decoder& decoder) {
    if (decoder.json().is_object()) return JSON(decoder.decode<JSONValue>());
    decoder.unkeyedContainer();  // throws the array attempt's error for anything but an array
    return JSON(decoder.decode<JSONValue>());
}

void Coding<JSON>::encode(const JSON& value, Encoder& encoder) { encoder.encode(value.asValue()); }

}  // namespace tolvane
