/*
 * Reads typed values out of a parsed ordered JSON document, and also gives the demangled type
 * names used in error texts. A `Decoder` points at one value and its JSON type. `container()` and
 * `unkeyedContainer()` check that type and return keyed or unkeyed views that share the decoder's
 * path pointer and user info. Those views make decoders for members or elements that carry only a
 * pending key, so a full `CodingPath` is built in `sharedPath()` only when an error, a nested
 * container or `codingPath()` asks for it. Number reads accept all three of nlohmann's number
 * kinds and report a value the target range cannot hold exactly as data corrupted.
 */
#include "Decoder.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace tolvane {

using Json = nlohmann::ordered_json;

namespace coding_detail {

// `__cxa_demangle` allocates with malloc, hence `std::free` as the deleter; a nonzero status or
// null result falls back to the mangled name.
std::string unqualifiedTypeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    // Drop every qualifier outside template arguments: "a::B<c::D>::E" -> "E".
    int depth = 0;
    std::size_t start = 0;
    // Counts angle-bracket depth so a "::" inside template arguments is ignored and `start` ends
    // just past the last top-level "::": "std::vector<a::B>" gives start 5 and "vector<a::B>".
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<') ++depth;
        if (name[i] == '>') --depth;
        if (depth == 0 && name.compare(i, 2, "::") == 0) start = i + 2;
    }
    return name.substr(start);
}

}  // namespace coding_detail

namespace {

// How a JSON type is named in "found ... instead" texts.
std::string describeFound(const Json& value) {
    // Binary and discarded values fall out of the switch and are described as unsupported.
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    case Json::value_t::binary:
    case Json::value_t::discarded: break;
    }
    return "an unsupported value";
}

// Expected-type names reported when a value cannot be opened as an object or an array.
const std::string objectTypeName = "Dictionary<String, Any>";
const std::string arrayTypeName = "Array<Any>";

// The error for a value that is not of `expectedType`: value-not-found for
// null, a type mismatch otherwise.
DecodingError mismatch(const Json& value, const CodingPath& path, const std::string& expectedType) {
    // Null is reported as a missing value of the expected type; every other wrong JSON type is a
    // type mismatch.
    if (value.is_null()) {
        return DecodingError::valueNotFound(
            expectedType, {path, "Expected " + expectedType + " value but found null instead.", std::nullopt});
    }
    return DecodingError::typeMismatch(
        expectedType,
        {path, "Expected to decode " + expectedType + " but found " + describeFound(value) + " instead.", std::nullopt});
}

DecodingError doesNotFit(const CodingPath& path, std::string_view typeName) {
    return DecodingError::dataCorrupted(
        {path, "Parsed JSON number does not fit in " + std::string(typeName) + ".", std::nullopt});
}

DecodingError keyNotFound(const CodingPath& path, std::string_view key) {
    return DecodingError::keyNotFound(CodingKey::member(std::string(key)),
                                      {path, "No value associated with key \"" + std::string(key) + "\".", std::nullopt});
}

}  // namespace

// MARK: Decoder

Decoder::Decoder(const Json& value, CodingPath codingPath, const CodingUserInfo& userInfo)
    : value_(&value), path_(std::make_shared<const CodingPath>(std::move(codingPath))), userInfo_(&userInfo) {}

// For member and element decoders: `path_` stays empty until `sharedPath()` builds it from
// `containerPath_` and `key_`.
Decoder::Decoder(const Json& value, std::shared_ptr<const CodingPath> containerPath, PendingKey key,
                 const CodingUserInfo& userInfo)
    : value_(&value), containerPath_(std::move(containerPath)), key_(key), userInfo_(&userInfo) {}

const std::shared_ptr<const CodingPath>& Decoder::sharedPath() const {
    // `path_` is set by the public constructor, so `containerPath_` is only dereferenced for
    // decoders made by the containers. The built path is cached in the mutable `path_`, and later
    // calls and nested containers share the same pointer.
    if (!path_) {
        CodingKey key;
        switch (key_.kind) {
        case PendingKey::Kind::member: key = CodingKey::member(*key_.name); break;
        case PendingKey::Kind::dictionaryKey: key = CodingKey::dictionaryKey(*key_.name); break;
        case PendingKey::Kind::index: key = CodingKey::index(static_cast<int>(key_.index)); break;
        }
        path_ = std::make_shared<const CodingPath>(appending(*containerPath_, std::move(key)));
    }
    return path_;
}

KeyedDecodingContainer Decoder::container() const {
    // Checks the JSON type before building the path; building the error also calls `codingPath()`,
    // so a failure builds the path too.
    if (!value_->is_object()) throw mismatch(*value_, codingPath(), objectTypeName);
    return KeyedDecodingContainer(*value_, sharedPath(), *userInfo_);
}

UnkeyedDecodingContainer Decoder::unkeyedContainer() const {
    if (!value_->is_array()) throw mismatch(*value_, codingPath(), arrayTypeName);
    return UnkeyedDecodingContainer(*value_, sharedPath(), *userInfo_);
}

bool Decoder::decodeNil() const { return value_->is_null(); }

bool Decoder::decodeBool() const {
    if (!value_->is_boolean()) throw mismatch(*value_, codingPath(), "Bool");
    return value_->get<bool>();
}

std::string Decoder::decodeString() const {
    if (!value_->is_string()) throw mismatch(*value_, codingPath(), "String");
    return value_->get_ref<const std::string&>();
}

double Decoder::decodeDouble() const {
    switch (value_->type()) {
    case Json::value_t::number_float: return value_->get<double>();
    // Integers are accepted as doubles; 64-bit integers above 2^53 may be rounded by the
    // conversion.
    case Json::value_t::number_integer: return static_cast<double>(value_->get<std::int64_t>());
    case Json::value_t::number_unsigned: return static_cast<double>(value_->get<std::uint64_t>());
    default: throw mismatch(*value_, codingPath(), "Double");
    }
}

// Example for min -128, max 127: 100 returns 100, 200 or 2.5 fails as data corrupted, and "x"
// fails as a type mismatch naming `typeName`.
std::int64_t Decoder::decodeSigned(std::int64_t min, std::int64_t max, std::string_view typeName) const {
    switch (value_->type()) {
    case Json::value_t::number_integer: {
        auto value = value_->get<std::int64_t>();
        if (value < min || value > max) throw doesNotFit(codingPath(), typeName);
        return value;
    }
    case Json::value_t::number_unsigned: {
        auto value = value_->get<std::uint64_t>();
        // An unsigned number has no sign to test, so only the upper bound is checked; nlohmann
        // parses non-negative integer literals into this kind.
        if (value > static_cast<std::uint64_t>(max)) throw doesNotFit(codingPath(), typeName);
        return static_cast<std::int64_t>(value);
    }
    case Json::value_t::number_float: {
        // A whole number written with a fraction or exponent ("3.0", "1e2")
        // is read exactly; anything else does not fit.
        double value = value_->get<double>();
        // 2^63 is exact as a double, and every whole double in [-2^63, 2^63) converts to int64
        // without overflow.
        constexpr double limit = 9223372036854775808.0;  // 2^63
        // The bounds are checked before the cast because converting an out-of-range double is
        // undefined. NaN fails the `trunc` test and infinities fail the bounds: 3.0 gives 3, and
        // 3.5 or 1e19 fails.
        if (std::trunc(value) != value || value < -limit || value >= limit) throw doesNotFit(codingPath(), typeName);
        auto whole = static_cast<std::int64_t>(value);
        if (whole < min || whole > max) throw doesNotFit(codingPath(), typeName);
        return whole;
    }
    default: throw mismatch(*value_, codingPath(), std::string(typeName));
    }
}

std::uint64_t Decoder::decodeUnsigned(std::uint64_t max, std::string_view typeName) const {
    switch (value_->type()) {
    case Json::value_t::number_unsigned: {
        auto value = value_->get<std::uint64_t>();
        if (value > max) throw doesNotFit(codingPath(), typeName);
        return value;
    }
    case Json::value_t::number_integer: {
        auto value = value_->get<std::int64_t>();
        // A negative value is rejected before the cast, which would otherwise wrap to a huge
        // unsigned number.
        if (value < 0 || static_cast<std::uint64_t>(value) > max) throw doesNotFit(codingPath(), typeName);
        return static_cast<std::uint64_t>(value);
    }
    case Json::value_t::number_float: {
        double value = value_->get<double>();
        // 2^64 as a double; every double below it converts exactly.
        constexpr double limit = 18446744073709551616.0;
        // The checks run left to right, so the cast in the last test only sees whole values in [0,
        // 2^64): with max 255, 1e2 gives 100 and -1.0 or 256.0 fails.
        if (std::trunc(value) != value || value < 0 || value >= limit || static_cast<std::uint64_t>(value) > max) {
            throw doesNotFit(codingPath(), typeName);
        }
        return static_cast<std::uint64_t>(value);
    }
    default: throw mismatch(*value_, codingPath(), std::string(typeName));
    }
}

// For type readers that accept the JSON type but reject its content; the error carries this
// value's path.
DecodingError Decoder::dataCorruptedError(std::string debugDescription) const {
    return DecodingError::dataCorrupted({codingPath(), std::move(debugDescription), std::nullopt});
}

DecodingError Decoder::typeMismatchError(std::string expectedType) const {
    return mismatch(*value_, codingPath(), expectedType);
}

// MARK: KeyedDecodingContainer

KeyedDecodingContainer::KeyedDecodingContainer(const Json& object, std::shared_ptr<const CodingPath> path,
                                               const CodingUserInfo& userInfo)
    : object_(&object), path_(std::move(path)), userInfo_(&userInfo) {}

const std::pair<const std::string, Json>* KeyedDecodingContainer::find(std::string_view key) const {
    // Linear scan of the ordered object's storage returning the first member with that name; the
    // pointer refers into the document, so names handed to decoders stay valid as long as the
    // document does.
    for (const auto& member : object_->get_ref<const Json::object_t&>()) {
        if (member.first == key) return &member;
    }
    return nullptr;
}

std::vector<std::string> KeyedDecodingContainer::allKeys() const {
    std::vector<std::string> keys;
    keys.reserve(object_->size());
    // `ordered_json` keeps insertion order, so this is the order the members appear in the parsed
    // text.
    for (const auto& [name, value] : object_->items()) keys.push_back(name);
    return keys;
}

bool KeyedDecodingContainer::contains(std::string_view key) const { return find(key) != nullptr; }

bool KeyedDecodingContainer::decodeNil(std::string_view key) const {
    const auto* member = find(key);
    // A missing key throws, while a present null returns true; `contains()` is the way to ask
    // without throwing.
    if (member == nullptr) throw keyNotFound(codingPath(), key);
    return member->second.is_null();
}

KeyedDecodingContainer KeyedDecodingContainer::nestedContainer(std::string_view key) const {
    return memberDecoder(key).container();
}

UnkeyedDecodingContainer KeyedDecodingContainer::nestedUnkeyedContainer(std::string_view key) const {
    return memberDecoder(key).unkeyedContainer();
}

Decoder KeyedDecodingContainer::memberDecoder(std::string_view key) const {
    const auto* member = find(key);
    if (member == nullptr) throw keyNotFound(codingPath(), key);
    // The pending key points at the name stored in the document, not at the caller's `key` view,
    // so it outlives this call.
    return Decoder(member->second, path_, {Decoder::PendingKey::Kind::member, &member->first}, *userInfo_);
}

std::optional<Decoder> KeyedDecodingContainer::presentMemberDecoder(std::string_view key) const {
    const auto* member = find(key);
    // Treats null like a missing key; this is what makes `decodeIfPresent` return none for both.
    if (member == nullptr || member->second.is_null()) return std::nullopt;
    return Decoder(member->second, path_, {Decoder::PendingKey::Kind::member, &member->first}, *userInfo_);
}

void KeyedDecodingContainer::forEachMember(
    const std::function<void(const std::string& key, const Decoder& value)>& visit) const {
    for (const auto& [name, value] : object_->get_ref<const Json::object_t&>()) {
        // Members are keyed as dictionary keys, not member names, so paths show them in bracket
        // form.
        visit(name, Decoder(value, path_, {Decoder::PendingKey::Kind::dictionaryKey, &name}, *userInfo_));
    }
}

DecodingError KeyedDecodingContainer::dataCorruptedError(std::string_view key, std::string debugDescription) const {
    // The key is appended whether or not the member exists, so the error points at the member
    // itself.
    return DecodingError::dataCorrupted(
        {appending(codingPath(), CodingKey::member(std::string(key))), std::move(debugDescription), std::nullopt});
}

// MARK: UnkeyedDecodingContainer

UnkeyedDecodingContainer::UnkeyedDecodingContainer(const Json& array, std::shared_ptr<const CodingPath> path,
                                                   const CodingUserInfo& userInfo)
    : array_(&array), path_(std::move(path)), userInfo_(&userInfo) {}

std::size_t UnkeyedDecodingContainer::count() const { return array_->size(); }

Decoder UnkeyedDecodingContainer::currentDecoder(const std::string& expectedType) const {
    // Checks for the end first, because `currentElement()` indexes the array without a bounds
    // check.
    if (isAtEnd()) throw atEndError(expectedType);
    return currentElement();
}

Decoder UnkeyedDecodingContainer::currentElement() const {
    // The element's index is stored in the pending key and turned into a `CodingKey` only if a
    // path is built.
    return Decoder((*array_)[currentIndex_], path_, {Decoder::PendingKey::Kind::index, nullptr, currentIndex_},
                   *userInfo_);
}

DecodingError UnkeyedDecodingContainer::atEndError(const std::string& expectedType) const {
    return DecodingError::valueNotFound(
        expectedType, {appending(codingPath(), CodingKey::index(static_cast<int>(currentIndex_))),
                       "Unkeyed container is at end.", std::nullopt});
}

bool UnkeyedDecodingContainer::decodeNil() {
    // Only a null element is consumed; for any other value the index stays put so the caller can
    // read that element next.
    if (!currentDecoder("Optional<Any>").decodeNil()) return false;
    ++currentIndex_;
    return true;
}

KeyedDecodingContainer UnkeyedDecodingContainer::nestedContainer() {
    // The index moves only after `container()` returns, so a type mismatch leaves the container on
    // the same element.
    KeyedDecodingContainer nested = currentDecoder(objectTypeName).container();
    ++currentIndex_;
    return nested;
}

UnkeyedDecodingContainer UnkeyedDecodingContainer::nestedUnkeyedContainer() {
    UnkeyedDecodingContainer nested = currentDecoder(arrayTypeName).unkeyedContainer();
    ++currentIndex_;
    return nested;
}

Decoder UnkeyedDecodingContainer::elementDecoder() {
    // "Any" is only the expected type reported when the array is already at its end; the element
    // itself is not checked.
    Decoder element = currentDecoder("Any");
    ++currentIndex_;
    return element;
}

}  // namespace tolvane
