#pragma once
// Shared plumbing of the closed sets that are stored by their raw values.
#include "Coding.h"

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::settings_detail {

// The case of `Enumeration::allCases()` whose raw value is exactly the text.
template <typename Enumeration>
std::optional<Enumeration> caseWithRawValue(std::string_view rawValue) {
    for (auto value : Enumeration::allCases()) {
        if (value.rawValue() == rawValue) return value;
    }
    return std::nullopt;
}

// Reads a string and takes the case with that raw value; any other string
// fails as data corrupted (without quoting it).
template <typename Enumeration>
Enumeration decodeRawValue(const Decoder& decoder) {
    auto value = caseWithRawValue<Enumeration>(decoder.decodeString());
    if (!value) {
        throw decoder.dataCorruptedError("Cannot initialize " + std::string(Enumeration::codingTypeName) +
                                         " from invalid String value.");
    }
    return *value;
}

}  // namespace tolvane::settings_detail
