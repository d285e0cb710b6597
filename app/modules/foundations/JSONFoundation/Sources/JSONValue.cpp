/*
 * Implements `JSONValue`, which holds a string, number, boolean, null, or a shared immutable
 * object or array. It provides conversion to `nlohmann::ordered_json`, equality, hashing and
 * coding. Strings compare and hash by their Unicode NFC form, so canonically equal texts are equal
 * and hash alike. Object equality and hashing ignore member order, while array equality and
 * hashing follow it. Decoding walks an `nlohmann::ordered_json` tree recursively. Encoding writes
 * through the coding layer's keyed and unkeyed containers and recurses into nested values.
 */
#include "JSONValue.h"
#include "JSONDocument.h"
#include "internal/HashCombine.h"

#include "Unicode.h"

#include <functional>

namespace tolvane {

namespace {

// ASCII text is its own NFC form; only other text goes to ICU. Ill-formed
// text keeps its bytes, as `unicode::canonicallyEqual` compares it.
template <typename Body>
auto withCanonicalForm(std::string_view text, Body&& body) {
    // ASCII is already in NFC form, and invalid UTF-8 cannot be normalised, so both pass their own
    // bytes. Only other text pays for the copy that `nfc` returns.
    if (unicode::isASCII(text) || !unicode::isValidUTF8(text)) return body(text);
    std::string normalized = unicode::nfc(text);
    // The view points into `normalized`, so `body` must not keep it past this call.
    return body(std::string_view(normalized));
}

std::size_t hashText(std::string_view text) {
    // Hashing the canonical form keeps hashes consistent with `operator==`. For example, a
    // precomposed "é" and "e" followed by a combining accent hash alike.
    return withCanonicalForm(text, [](std::string_view canonical) { return std::hash<std::string_view>{}(canonical); });
}

JSONObject objectFrom(const auto& members) {
    JSONObject object;
    // `insert_or_assign` lets the later of two equal keys win: the pairs (a, 1) then (a, 2) give
    // {a: 2}.
    for (const auto& [key, value] : members) object.insert_or_assign(key, value);
    return object;
}

}  // namespace

bool CanonicalTextLess::operator()(std::string_view a, std::string_view b) const {
    // Compares the NFC forms byte by byte, so two keys that normalise alike are treated as
    // equivalent.
    return withCanonicalForm(a, [&](std::string_view left) {
        return withCanonicalForm(b, [&](std::string_view right) { return left < right; });
    });
}

// MARK: JSONValue

JSONValue::JSONValue(JSONObject object) : storage_(std::make_shared<const JSONObject>(std::move(object))) {}

JSONValue::JSONValue(JSONArray array) : storage_(std::make_shared<const JSONArray>(std::move(array))) {}

JSONValue JSONValue::object(std::initializer_list<std::pair<std::string, JSONValue>> members) {
    return JSONValue(objectFrom(members));
}

JSONValue JSONValue::object(const std::vector<std::pair<std::string, JSONValue>>& members) {
    return JSONValue(objectFrom(members));
}

JSONValue JSONValue::array(std::initializer_list<JSONValue> elements) { return JSONValue(JSONArray(elements)); }

// Returns nullptr when the value is not an object. The pointer stays valid while any copy of this
// value holds the shared storage.
const JSONObject* JSONValue::asObject() const {
    const auto* object = std::get_if<std::shared_ptr<const JSONObject>>(&storage_);
    return object ? object->get() : nullptr;
}

const JSONArray* JSONValue::asArray() const {
    const auto* array = std::get_if<std::shared_ptr<const JSONArray>>(&storage_);
    return array ? array->get() : nullptr;
}

std::optional<bool> JSONValue::asBool() const {
    const bool* boolean = std::get_if<bool>(&storage_);
    return boolean ? std::optional<bool>(*boolean) : std::nullopt;
}

std::optional<double> JSONValue::asNumber() const {
    const double* number = std::get_if<double>(&storage_);
    return number ? std::optional<double>(*number) : std::nullopt;
}

nlohmann::ordered_json JSONValue::asAny() const {
    switch (kind()) {
    case Kind::string: return *asString();
    case Kind::object: {
        // Keys are unique already; append without the ordered map's search.
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        auto& storage = object.get_ref<nlohmann::ordered_json::object_t&>();
        // Reserving up front avoids regrowing the vector for objects with many members.
        storage.reserve(asObject()->size());
        // `Container::emplace_back` calls the underlying vector directly instead of the ordered
        // map's emplace. Member order follows the iteration order of `JSONObject`.
        for (const auto& [key, member] : *asObject()) storage.Container::emplace_back(key, member.asAny());
        return object;
    }
    case Kind::array: {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const JSONValue& element : *asArray()) array.push_back(element.asAny());
        return array;
    }
    case Kind::boolean: return *asBool();
    case Kind::number: return *asNumber();
    case Kind::null: break;
    }
    // Null falls through to here, and nullptr converts to a JSON null.
    return nullptr;
}

std::optional<std::string> JSONValue::prettyPrintedString() const {
    try {
        // Sorted keys make the text the same for equal objects built in different orders. Any
        // exception thrown while encoding gives nullopt instead of propagating.
        return JSONEncoder(JSONOutputFormatting{.prettyPrinted = true, .sortedKeys = true}).encode(*this);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::size_t JSONValue::hashValue() const {
    // Seeding with the variant index keeps kinds apart: the string "1" and the number 1 start from
    // different seeds.
    std::size_t hash = storage_.index();
    switch (kind()) {
    case Kind::string: return combineHashes(hash, hashText(*asString()));
    case Kind::object: {
        // Members hashed on their own and combined by exclusive or, so the
        // order of members does not matter.
        std::size_t members = 0;
        for (const auto& [key, member] : *asObject()) members ^= combineHashes(hashText(key), member.hashValue());
        return combineHashes(hash, members);
    }
    case Kind::array: {
        // Mixing in the size and then each element in turn makes array hashes depend on order,
        // unlike object hashes.
        hash = combineHashes(hash, asArray()->size());
        for (const JSONValue& element : *asArray()) hash = combineHashes(hash, element.hashValue());
        return hash;
    }
    case Kind::boolean: return combineHashes(hash, std::hash<bool>{}(*asBool()));
    case Kind::number: {
        // `operator==` treats -0.0 and 0.0 as equal, so both must reach `std::hash` as the same
        // value.
        double number = *asNumber();
        return combineHashes(hash, std::hash<double>{}(number == 0 ? 0.0 : number));  // -0 hashes as +0
    }
    case Kind::null: break;
    }
    return hash;
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    // Canonical equivalence here matches the NFC form that `hashText` hashes.
    case JSONValue::Kind::string: return unicode::canonicallyEqual(*a.asString(), *b.asString());
    case JSONValue::Kind::object: {
        const JSONObject& left = *a.asObject();
        const JSONObject& right = *b.asObject();
        // Equal sizes, plus every left key found on the right with an equal member, prove equality
        // whatever the member order.
        if (left.size() != right.size()) return false;
        for (const auto& [key, member] : left) {
            auto found = right.find(key);
            if (found == right.end() || !(member == found->second)) return false;
        }
        return true;
    }
    case JSONValue::Kind::array: return *a.asArray() == *b.asArray();
    case JSONValue::Kind::boolean: return *a.asBool() == *b.asBool();
    // Plain double comparison, so -0.0 equals 0.0 and NaN never equals itself.
    case JSONValue::Kind::number: return *a.asNumber() == *b.asNumber();
    case JSONValue::Kind::null: return true;
    }
    return false;
}

JSONValue asJSONValue(const std::string& text) { return JSONValue(text); }

// MARK: Coding

namespace {

JSONValue fromJSON(const nlohmann::ordered_json& json) {
    using Type = nlohmann::ordered_json::value_t;
    switch (json.type()) {
    case Type::null: return nullptr;
    case Type::string: return json.get_ref<const std::string&>();
    case Type::boolean: return json.get<bool>();
    // Signed and unsigned integers are read at their full width before becoming a JSONValue.
    case Type::number_integer: return json.get<std::int64_t>();
    case Type::number_unsigned: return json.get<std::uint64_t>();
    case Type::number_float: return json.get<double>();
    case Type::object: {
        JSONObject object;
        // Members are inserted in the order `items()` yields them, recursing into each nested
        // value.
        for (const auto& [key, member] : json.items()) object.insert_or_assign(key, fromJSON(member));
        return object;
    }
    case Type::array: {
        JSONArray array;
        // Reserving once avoids regrowth while the elements are converted.
        array.reserve(json.size());
        for (const auto& element : json) array.push_back(fromJSON(element));
        return array;
    }
    case Type::binary:
    // `decode` rejects binary and discarded values before calling this, and any other caller gets
    // null.
    case Type::discarded: break;
    }
    return nullptr;
}

}  // namespace

JSONValue Coding<JSONValue>::decode(const Decoder& decoder) {
    const nlohmann::ordered_json& json = decoder.json();
    // Neither kind has a JSON value form, so both fail with a type mismatch naming "Value".
    if (json.is_binary() || json.is_discarded()) throw decoder.typeMismatchError("Value");
    return fromJSON(json);
}

void Coding<JSONValue>::encode(const JSONValue& value, Encoder& encoder) {
    switch (value.kind()) {
    case JSONValue::Kind::string: encoder.encodeString(*value.asString()); return;
    case JSONValue::Kind::object: {
        KeyedEncodingContainer members = encoder.container();
        // Each member is written under its key, and nested values recurse through this same
        // encoder.
        for (const auto& [key, member] : *value.asObject()) members.encode(key, member);
        return;
    }
    case JSONValue::Kind::array: {
        UnkeyedEncodingContainer elements = encoder.unkeyedContainer();
        for (const JSONValue& element : *value.asArray()) elements.encode(element);
        return;
    }
    case JSONValue::Kind::boolean: encoder.encodeBool(*value.asBool()); return;
    // Numbers are always written as doubles, because that is the only form the value holds.
    case JSONValue::Kind::number: encoder.encodeDouble(*value.asNumber()); return;
    case JSONValue::Kind::null: encoder.encodeNil(); return;
    }
}

}  // namespace tolvane
