#include "DiffContentType.h"

#include "Coding.h"

#include <array>
#include <utility>

namespace tolvane {
namespace {

// Every case with its raw value, in declaration order.
constexpr std::array<std::pair<DiffContentType, std::string_view>, 3> rawValues{{
    {DiffContentType::removed, "removed"},
    {DiffContentType::added, "added"},
    {DiffContentType::unchanged, "unchanged"},
}};

template <std::size_t... I>
constexpr auto casesOf(std::index_sequence<I...>) {
    return std::array<DiffContentType, sizeof...(I)>{rawValues[I].first...};
}

constexpr auto cases = casesOf(std::make_index_sequence<rawValues.size()>());

}  // namespace

std::optional<DiffContentType> DiffContentType::fromRawValue(std::string_view rawValue) {
    for (const auto& [value, text] : rawValues) {
        if (text == rawValue) return value;
    }
    return std::nullopt;
}

std::span<const DiffContentType> DiffContentType::allCases() { return cases; }

std::string_view DiffContentType::rawValue() const {
    for (const auto& [value, text] : rawValues) {
        if (value == value_) return text;
    }
    return {};
}

DiffContentType DiffContentType::decode(const Decoder& decoder) {
    auto value = fromRawValue(decoder.decodeString());
    if (!value) throw decoder.dataCorruptedError("Cannot initialize DiffContentType from invalid String value.");
    return *value;
}

void DiffContentType::encode(Encoder& encoder) const { encoder.encodeString(rawValue()); }

}  // namespace tolvane
