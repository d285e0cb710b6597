/*
 * Codings for the standard types, one `Coding` specialisation each, all of the same shape: a type
 * name for texts, a `decode` that reads from a `Decoder`, and an `encode` that writes into an
 * `Encoder`. The optional, vector and map codings build on their element type's own coding. Their
 * `decode` and `encode` each carry their own requirement, so an element type that can only be
 * encoded still gets an encode-only coding.
 */
#pragma once
// Codings of the standard types: bool, integers, floating point, text,
// std::optional (null when empty), std::vector (array) and std::map with
// string keys (object).
#include "Decoder.h"
#include "Encoder.h"

#include <concepts>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace tolvane {

template <>
struct Coding<bool> {
    static std::string typeName() { return "Bool"; }
    static bool decode(const Decoder& decoder) { return decoder.decodeBool(); }
    static void encode(bool value, Encoder& encoder) { encoder.encodeBool(value); }
};

template <>
struct Coding<std::string> {
    static std::string typeName() { return "String"; }
    static std::string decode(const Decoder& decoder) { return decoder.decodeString(); }
    static void encode(const std::string& value, Encoder& encoder) { encoder.encodeString(value); }
};

namespace coding_detail {

// Leaves out bool and the character types, so none of them takes the integer coding below; bool
// has its own coding.
template <typename T>
concept CodedInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                       !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t> &&
                       !std::same_as<T, wchar_t>;

}  // namespace coding_detail

// Every signed width is "Int" and every unsigned one "UInt" in texts; reading
// checks the width's own range.
template <coding_detail::CodedInteger T>
struct Coding<T> {
    // All widths share one name, so int8_t and int64_t both read as "Int".
    static std::string typeName() { return std::is_signed_v<T> ? "Int" : "UInt"; }
    static T decode(const Decoder& decoder) {
        if constexpr (std::is_signed_v<T>) {
            // The bounds are the width's own: for int8_t the decoder gets -128 and 127, and the
            // cast then narrows the result to T.
            return static_cast<T>(
                decoder.decodeSigned(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), typeName()));
        } else {
            return static_cast<T>(decoder.decodeUnsigned(std::numeric_limits<T>::max(), typeName()));
        }
    }
    static void encode(T value, Encoder& encoder) {
        if constexpr (std::is_signed_v<T>) {
            encoder.encodeSigned(value);
        } else {
            encoder.encodeUnsigned(value);
        }
    }
};

template <>
struct Coding<double> {
    static std::string typeName() { return "Double"; }
    static double decode(const Decoder& decoder) { return decoder.decodeDouble(); }
    static void encode(double value, Encoder& encoder) { encoder.encodeDouble(value); }
};

template <>
struct Coding<float> {
    static std::string typeName() { return "Float"; }
    static float decode(const Decoder& decoder) {
        double value = decoder.decodeDouble();
        // The range check comes before the cast. A double such as 1e39 is past float's largest
        // value (about 3.4e38), so it fails as corrupted data rather than becoming infinity.
        // Values inside the range round to the nearest float.
        if (value > std::numeric_limits<float>::max() || value < std::numeric_limits<float>::lowest()) {
            throw decoder.dataCorruptedError("Parsed JSON number does not fit in Float.");
        }
        return static_cast<float>(value);
    }
    // Every float widens to a double exactly, so the text is that double's shortest form.
    static void encode(float value, Encoder& encoder) { encoder.encodeDouble(value); }
};

template <typename T>
    requires Decodable<T> || Encodable<T>
struct Coding<std::optional<T>> {
    static std::string typeName() { return "Optional<" + codingTypeName<T>() + ">"; }
    static std::optional<T> decode(const Decoder& decoder)
        requires Decodable<T>
    {
        if (decoder.decodeNil()) return std::nullopt;
        return decoder.decode<T>();
    }
    static void encode(const std::optional<T>& value, Encoder& encoder)
        requires Encodable<T>
    {
        if (value) {
            encoder.encode(*value);
        } else {
            encoder.encodeNil();
        }
    }
};

template <typename T>
    requires Decodable<T> || Encodable<T>
struct Coding<std::vector<T>> {
    static std::string typeName() { return "Array<" + codingTypeName<T>() + ">"; }
    static std::vector<T> decode(const Decoder& decoder)
        requires Decodable<T>
    {
        UnkeyedDecodingContainer elements = decoder.unkeyedContainer();
        std::vector<T> result;
        result.reserve(elements.count());
        while (!elements.isAtEnd()) result.push_back(elements.decode<T>());
        return result;
    }
    static void encode(const std::vector<T>& value, Encoder& encoder)
        requires Encodable<T>
    {
        UnkeyedEncodingContainer elements = encoder.unkeyedContainer();
        for (const T& element : value) elements.encode(element);
    }
};

// An object whose member names are the map's keys.
template <typename T, typename Compare>
    requires Decodable<T> || Encodable<T>
struct Coding<std::map<std::string, T, Compare>> {
    static std::string typeName() { return "Dictionary<String, " + codingTypeName<T>() + ">"; }
    static std::map<std::string, T, Compare> decode(const Decoder& decoder)
        requires Decodable<T>
    {
        std::map<std::string, T, Compare> result;
        decoder.container().forEachMember([&](const std::string& key, const Decoder& member) {
            // insert_or_assign keeps one entry per key. Should a key come twice, the last value
            // read is the one that stays.
            result.insert_or_assign(key, member.decode<T>());
        });
        return result;
    }
    static void encode(const std::map<std::string, T, Compare>& value, Encoder& encoder)
        requires Encodable<T>
    {
        KeyedEncodingContainer members = encoder.container();
        for (const auto& [key, member] : value) members.encode(key, member);
    }
};

}  // namespace tolvane
