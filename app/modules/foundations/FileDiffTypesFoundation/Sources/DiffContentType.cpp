/*
 * Converts DiffContentType to and from its raw strings and its JSON form through a single table.
 * Every member below delegates to that table, so a case's raw value is written only once.
 */
#include "DiffContentType.h"

#include "Coding.h"

namespace tolvane {

namespace {

// The rows are listed in the enum's declaration order, which allCases promises to keep.
constexpr auto contentTypes = enumerationTable<RawValueRow<DiffContentType>>("DiffContentType", {
    {DiffContentType::removed, "removed"},
    {DiffContentType::added, "added"},
    {DiffContentType::unchanged, "unchanged"},
});

}  // namespace

std::optional<DiffContentType> DiffContentType::fromRawValue(std::string_view rawValue) {
    return contentTypes.fromRawValue(rawValue);
}

std::span<const DiffContentType> DiffContentType::allCases() { return contentTypes.allCases(); }

std::string_view DiffContentType::rawValue() const { return contentTypes.rawValue(*this); }

DiffContentType DiffContentType::decode(const Decoder& decoder) { return contentTypes.decode(decoder); }

void DiffContentType::encode(Encoder& encoder) const { contentTypes.encode(*this, encoder); }

}  // namespace tolvane
