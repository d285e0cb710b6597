#pragma once
// One value of a property list (an Info.plist, a user-defaults suite): text,
// a signed 64-bit integer, a 64-bit real, a Boolean, bytes, an array or a
// dictionary with text keys. A plain value type (copies are independent),
// compared member by member.
//
// The XML and binary forms are the platform's property-list formats, read
// and written here only: XML is written through libplist, and both forms are
// read by readers of our own, which limit nesting and never recurse past the
// limit. Text and keys end at a NUL character, as in those formats; dates
// and other kinds a foreign file may hold are skipped when it is read.
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvane {

class PropertyListValue {
public:
    using Data = std::vector<std::uint8_t>;
    using Array = std::vector<PropertyListValue>;
    using Dictionary = std::map<std::string, PropertyListValue, std::less<>>;

    enum class Kind { string, integer, real, boolean, data, array, dictionary };

    PropertyListValue(std::string value) : value_(std::move(value)) {}
    PropertyListValue(std::string_view value) : value_(std::string(value)) {}
    PropertyListValue(const char* value) : value_(std::string(value)) {}
    template <std::integral Integer>
        requires(!std::same_as<Integer, bool>)
    PropertyListValue(Integer value) : value_(static_cast<std::int64_t>(value)) {}
    PropertyListValue(double value) : value_(value) {}
    PropertyListValue(float value) : value_(static_cast<double>(value)) {}
    PropertyListValue(bool value) : value_(value) {}
    PropertyListValue(Data value) : value_(std::move(value)) {}
    PropertyListValue(Array value) : value_(std::move(value)) {}
    PropertyListValue(Dictionary value) : value_(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }

    // Each gives the value only when it is of exactly that kind.
    const std::string* string() const { return std::get_if<std::string>(&value_); }
    std::optional<std::int64_t> integer() const;
    std::optional<double> real() const;
    std::optional<bool> boolean() const;
    const Data* data() const { return std::get_if<Data>(&value_); }
    const Array* array() const { return std::get_if<Array>(&value_); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&value_); }

    // An integer, real or Boolean as a number (true is 1); none for other kinds.
    std::optional<double> number() const;

    friend bool operator==(const PropertyListValue&, const PropertyListValue&) = default;

private:
    // Index order is `Kind`'s order.
    std::variant<std::string, std::int64_t, double, bool, Data, Array, Dictionary> value_;
};

// The dictionary as an XML property list.
std::string propertyListXML(const PropertyListValue::Dictionary& dictionary);

// The dictionary at the root of an XML or binary property list; none when the
// bytes are not a property list, its root is not a dictionary, its arrays and
// dictionaries nest deeper than 512 levels (the root is one), or a binary
// document's shared values would expand far beyond its size. No input makes
// it abort or exhaust the stack; callers bound the size of what they read.
std::optional<PropertyListValue::Dictionary> dictionaryFromPropertyList(std::string_view bytes);

}  // namespace tolvane
