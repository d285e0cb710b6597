#pragma once
// `JSON`: one immutable JSON document, an object or an array (in this order),
// holding `JSON::Value`s. Equality and hashing follow `JSONValue`'s rules; a
// document hashes its case (0 object, 1 array) before its content.
//
// Values are immutable; copies share their content and may be passed
// between threads freely.
#include "JSONValue.h"

#include <map>

namespace tolvane {

class JSON {
public:
    using Value = JSONValue;
    using Object = JSONObject;
    using Array = JSONArray;

    enum class Kind { object, array };

    JSON(JSONObject object) : value_(std::move(object)) {}
    JSON(JSONArray array) : value_(std::move(array)) {}

    // An object from key-value pairs (written in place or as a list); when a
    // key occurs twice the later value wins.
    static JSON object(std::initializer_list<std::pair<std::string, JSONValue>> members);
    static JSON object(const std::vector<std::pair<std::string, JSONValue>>& members);
    static JSON array(std::initializer_list<JSONValue> elements);

    // An object with each value's `asJSONValue`.
    template <JSONValueConvertible T, typename Compare>
    explicit JSON(const std::map<std::string, T, Compare>& members) : value_(JSONObject{}) {
        JSONObject object;
        for (const auto& [key, member] : members) object.insert_or_assign(key, asJSONValue(member));
        value_ = JSONValue(std::move(object));
    }

    // The JSON form of any encodable value; fails (with the decoder's type
    // mismatch) when that form is not an object or an array.
    template <Encodable T>
    static JSON encoding(const T& value) {
        return JSONDecoder().decode<JSON>(JSONEncoder().encode(value));
    }

    Kind kind() const { return value_.kind() == JSONValue::Kind::object ? Kind::object : Kind::array; }
    // The same content as a value (object or array).
    const JSONValue& asValue() const { return value_; }
    const JSONObject* asObject() const { return value_.asObject(); }
    const JSONArray* asArray() const { return value_.asArray(); }
    // As `JSONValue::asAny` (a document of JSONDocument.h).
    nlohmann::ordered_json asAny() const;

    // A T read from this document's JSON form. Throws the coders' errors.
    template <Decodable T>
    T decode() const {
        return value_.decode<T>();
    }

    // The document as UTF-8 JSON text written with the given options. A
    // non-finite number fails with an `EncodingError` (invalid value) before
    // anything is written. Text that is not UTF-8 fails the same way, so the
    // result is always valid UTF-8 and the two forms are the same bytes.
    std::string asJSONData(JSONOutputFormatting options = {}) const;
    std::string asJSONString(JSONOutputFormatting options = {}) const { return asJSONData(options); }

    std::size_t hashValue() const;
    friend bool operator==(const JSON& a, const JSON& b) { return a.value_ == b.value_; }

private:
    explicit JSON(JSONValue value) : value_(std::move(value)) {}
    friend struct Coding<JSON>;

    JSONValue value_;  // always an object or an array
};

// Reads an object or an array; anything else fails with the error of
// reading an array.
template <>
struct Coding<JSON> {
    static std::string typeName() { return "JSON"; }
    static JSON decode(const Decoder& decoder);
    static void encode(const JSON& value, Encoder& encoder);
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::JSON> {
    std::size_t operator()(const tolvane::JSON& value) const { return value.hashValue(); }
};
