#pragma once
// How a type takes part in JSON coding.
//
// A type codes itself in one place, in either of two forms:
//   - members:        static T decode(const Decoder&);   void encode(Encoder&) const;
//   - a specialization of `Coding<T>` (for enumerations and types we do not own):
//                     static T decode(const Decoder&);   static void encode(const T&, Encoder&);
// Members win when both exist. Declare a specialization right after its type,
// before any code that codes a value of it. The standard types (bool, integers, floating
// point, std::string, std::optional, std::vector, std::map with string keys)
// come with their codings (StandardCoding.h).
//
// Error texts and log lines name types the platform's way ("Bool", "String",
// "Int", "Array<String>", "Dictionary<String, ToolPreference>"). A type gives
// its name with `static constexpr std::string_view codingTypeName` (or
// `Coding<T>::typeName()`); otherwise its C++ name without namespaces or
// enclosing classes is used.
#include <any>
#include <concepts>
#include <map>
#include <string>
#include <string_view>
#include <typeinfo>

namespace tolvane {

class Decoder;
class Encoder;

// Values a caller hands to every type being coded (as the platform's coder
// user info): for example "doNotEncodeDefaultValues" -> bool.
using CodingUserInfo = std::map<std::string, std::any, std::less<>>;

// The value under `key` when it is there and holds a T, else null.
template <typename T>
const T* findUserInfo(const CodingUserInfo& userInfo, std::string_view key) {
    auto found = userInfo.find(key);
    return found == userInfo.end() ? nullptr : std::any_cast<T>(&found->second);
}

// Specialize for types that cannot carry members. The primary template codes
// nothing.
template <typename T>
struct Coding {};

template <typename T>
concept Decodable = requires(const Decoder& decoder) {
    { T::decode(decoder) } -> std::same_as<T>;
} || requires(const Decoder& decoder) {
    { Coding<T>::decode(decoder) } -> std::same_as<T>;
};

template <typename T>
concept Encodable = requires(const T& value, Encoder& encoder) {
    value.encode(encoder);
} || requires(const T& value, Encoder& encoder) {
    Coding<T>::encode(value, encoder);
};

namespace coding_detail {

// The C++ name of the type without namespaces and enclosing classes.
std::string unqualifiedTypeName(const std::type_info& type);

}  // namespace coding_detail

// The platform-style name of T for error texts and log lines.
template <typename T>
std::string codingTypeName() {
    if constexpr (requires { std::string_view(T::codingTypeName); }) {
        return std::string(std::string_view(T::codingTypeName));
    } else if constexpr (requires { { Coding<T>::typeName() } -> std::convertible_to<std::string>; }) {
        return Coding<T>::typeName();
    } else {
        return coding_detail::unqualifiedTypeName(typeid(T));
    }
}

namespace coding_detail {

template <Decodable T>
T decodeWith(const Decoder& decoder) {
    if constexpr (requires { { T::decode(decoder) } -> std::same_as<T>; }) {
        return T::decode(decoder);
    } else {
        return Coding<T>::decode(decoder);
    }
}

template <Encodable T>
void encodeWith(const T& value, Encoder& encoder) {
    if constexpr (requires { value.encode(encoder); }) {
        value.encode(encoder);
    } else {
        Coding<T>::encode(value, encoder);
    }
}

}  // namespace coding_detail

}  // namespace tolvane
