#pragma once
// `JSONValue` (also `JSON::Value`): one immutable JSON value of six cases,
// in this order: string, object, array, boolean, number, null.
//
// Numbers are one 64-bit double: integers are converted when a value is made
// and nothing records that a number was written as an integer. Booleans are
// never numbers. Objects are maps with unique keys; arrays keep their order.
//
// Equality: same case and equal content. Text compares by canonical
// equivalence (equal NFC forms), object keys too; numbers by floating-point
// equality (+0 == -0, NaN equals nothing, itself included). Hashing agrees
// with equality and does not depend on the order of object members; hash
// values mean something only within one process run.
//
// Values are immutable; copies share their content and may be passed
// between threads freely.
#include "Coding.h"

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tolvane {

// Orders texts by their NFC forms, so canonically equivalent keys are one key.
struct CanonicalTextLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

class JSONValue;
using JSONObject = std::map<std::string, JSONValue, CanonicalTextLess>;
using JSONArray = std::vector<JSONValue>;

class JSONValue {
public:
    enum class Kind { string, object, array, boolean, number, null };

    // Literals: null, text, Booleans, integers and floating-point numbers.
    JSONValue() : storage_(nullptr) {}
    JSONValue(std::nullptr_t) : storage_(nullptr) {}
    JSONValue(const char* text) : storage_(std::string(text)) {}
    JSONValue(std::string text) : storage_(std::move(text)) {}
    JSONValue(std::string_view text) : storage_(std::string(text)) {}
    template <std::same_as<bool> B>
    JSONValue(B boolean) : storage_(boolean) {}
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    JSONValue(I integer) : storage_(static_cast<double>(integer)) {}
    template <std::floating_point F>
    JSONValue(F number) : storage_(static_cast<double>(number)) {}
    JSONValue(JSONObject object);
    JSONValue(JSONArray array);

    // An object from key-value pairs; when a key occurs twice the later value
    // wins.
    static JSONValue object(std::initializer_list<std::pair<std::string, JSONValue>> members);
    static JSONValue object(const std::vector<std::pair<std::string, JSONValue>>& members);
    static JSONValue array(std::initializer_list<JSONValue> elements);

    // The JSON form of any encodable value (encoded with a default
    // `JSONEncoder`, read back with a default `JSONDecoder`). Throws the
    // coders' errors.
    template <Encodable T>
    static JSONValue encoding(const T& value);

    Kind kind() const { return static_cast<Kind>(storage_.index()); }

    // The content when the case matches, else none.
    const std::string* asString() const { return std::get_if<std::string>(&storage_); }
    const JSONObject* asObject() const;
    const JSONArray* asArray() const;
    std::optional<bool> asBool() const;
    std::optional<double> asNumber() const;

    // The content as plain JSON data (null is a JSON null, not an empty
    // optional); member order is the object's key order.
    nlohmann::ordered_json asAny() const;  // see JSONDocument.h

    // A T read from this value's JSON form. Throws the coders' errors.
    template <Decodable T>
    T decode() const;

    // Indented JSON text with sorted keys, or none when the value has no JSON
    // text (a non-finite number).
    std::optional<std::string> prettyPrintedString() const;

    std::size_t hashValue() const;
    friend bool operator==(const JSONValue& a, const JSONValue& b);

private:
    // Alternatives in the order of `Kind`.
    using Storage = std::variant<std::string, std::shared_ptr<const JSONObject>, std::shared_ptr<const JSONArray>, bool,
                                 double, std::nullptr_t>;
    Storage storage_;
};

// Writes the value through the encoder's containers (objects in key order,
// sorted only if the encoder sorts); reads any JSON value, every number as a
// double.
template <>
struct Coding<JSONValue> {
    static std::string typeName() { return "Value"; }
    static JSONValue decode(const Decoder& decoder);
    static void encode(const JSONValue& value, Encoder& encoder);
};

// Types with a fixed JSON value: text, signed integers, Booleans and
// optionals of these (null when empty). Other types join by overloading
// `asJSONValue` in their own namespace.
JSONValue asJSONValue(const std::string& text);
template <std::same_as<bool> B>
JSONValue asJSONValue(B boolean) {
    return JSONValue(boolean);
}
template <std::signed_integral I>
JSONValue asJSONValue(I integer) {
    return JSONValue(integer);
}

template <typename T>
    requires requires(const T& wrapped) {
        { asJSONValue(wrapped) } -> std::same_as<JSONValue>;
    }
JSONValue asJSONValue(const std::optional<T>& value) {
    return value ? asJSONValue(*value) : JSONValue(nullptr);
}

template <typename T>
concept JSONValueConvertible = requires(const T& value) {
    { asJSONValue(value) } -> std::same_as<JSONValue>;
};

template <Encodable T>
JSONValue JSONValue::encoding(const T& value) {
    return JSONDecoder().decode<JSONValue>(JSONEncoder().encode(value));
}

template <Decodable T>
T JSONValue::decode() const {
    return JSONDecoder().decode<T>(JSONEncoder().encode(*this));
}

}  // namespace tolvane

template <>
struct std::hash<tolvane::JSONValue> {
    std::size_t operator()(const tolvane::JSONValue& value) const { return value.hashValue(); }
};
