#pragma once
// Keys of a coding path: the member names and array indices that lead from
// the top of a JSON document to one value in it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// One step of a coding path: an object member (string value only), an array
// element (integer value, with "Index <n>" as its string value), or a key of
// a dictionary coded as an object (its text, and its integer value when the
// text is a decimal integer, so that paths show "5" as "[5]").
struct CodingKey {
    std::string stringValue;
    std::optional<std::int64_t> intValue;

    static CodingKey member(std::string name) { return {std::move(name), std::nullopt}; }
    static CodingKey index(int position) { return {"Index " + std::to_string(position), position}; }
    static CodingKey dictionaryKey(std::string text);

    friend bool operator==(const CodingKey&, const CodingKey&) = default;
};

// The text as a signed 64-bit decimal: one optional "+" or "-", then one or
// more ASCII digits, nothing else (no spaces, no other digits). None for
// anything else and for values outside the 64-bit range; the most negative
// value is accepted.
std::optional<std::int64_t> decimalInteger(std::string_view text);

// The keys from the outermost inwards; empty at the top of a document.
using CodingPath = std::vector<CodingKey>;

// The path as a bracketed list, as log lines show it: "[]" when empty,
// "[settings, 0, name]" otherwise (indices as numbers, names as they stand).
std::string bracketedCodingPath(const CodingPath& path);

// The path in member-access form, as debug descriptions show it:
// ".settings[0].name"; the empty string when empty.
std::string dottedCodingPath(const CodingPath& path);

// `path` followed by `key`.
CodingPath appending(const CodingPath& path, CodingKey key);

}  // namespace tolvane
