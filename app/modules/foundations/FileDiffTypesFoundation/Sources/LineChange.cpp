/*
 * LineChange holds one of three cases in a std::variant. The accessors use std::visit, with a
 * single generic lambda for a member that every case has, and with Overloaded when the cases
 * differ. Decoding finds the case from which case-name key the JSON object holds, then reads that
 * case's values from the nested object. Encoding does the reverse and writes a single key named by
 * type().rawValue().
 */
#include "LineChange.h"

#include "Coding.h"


namespace tolvane {
namespace {

// Merges several lambdas into one visitor. std::visit then calls the best match for each case, and
// a specific overload wins over a generic one.
template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

}  // namespace

// The factories only wrap their arguments. They check neither the line numbers nor the range.
LineChange LineChange::removed(std::int64_t oldLine, IntRange characterRange, std::string content) {
    return Removed{oldLine, characterRange, std::move(content)};
}

LineChange LineChange::added(std::int64_t newLine, IntRange characterRange, std::string content) {
    return Added{newLine, characterRange, std::move(content)};
}

LineChange LineChange::unchanged(std::int64_t oldLine, std::int64_t newLine, IntRange characterRange,
                                 std::string content) {
    return Unchanged{oldLine, newLine, characterRange, std::move(content)};
}

// Returns a reference into the held case, which stays valid while this LineChange lives and is not
// reassigned.
const std::string& LineChange::content() const {
    return std::visit([](const auto& line) -> const std::string& { return line.content; }, value_);
}

IntRange LineChange::characterRange() const {
    return std::visit([](const auto& line) { return line.characterRange; }, value_);
}

// Added gets the specific overload; Removed and Unchanged fall to the generic lambda, which reads
// oldLine.
std::optional<std::int64_t> LineChange::oldLineNumber() const {
    return std::visit(Overloaded{[](const Added&) -> std::optional<std::int64_t> { return std::nullopt; },
                                 [](const auto& line) -> std::optional<std::int64_t> { return line.oldLine; }},
                      value_);
}

// Removed gets the specific overload; Added and Unchanged fall to the generic lambda, which reads
// newLine.
std::optional<std::int64_t> LineChange::newLineNumber() const {
    return std::visit(Overloaded{[](const Removed&) -> std::optional<std::int64_t> { return std::nullopt; },
                                 [](const auto& line) -> std::optional<std::int64_t> { return line.newLine; }},
                      value_);
}

DiffContentType LineChange::type() const {
    return std::visit(Overloaded{[](const Removed&) { return DiffContentType(DiffContentType::removed); },
                                 [](const Added&) { return DiffContentType(DiffContentType::added); },
                                 [](const Unchanged&) { return DiffContentType(DiffContentType::unchanged); }},
                      value_);
}

// An object such as {"added": {...}, "note": 1} decodes as Added, because keys that name no case
// are ignored.
LineChange LineChange::decode(const Decoder& decoder) {
    const auto object = decoder.container();
    // Keys are unique, so counting the cases present counts the case keys.
    std::optional<DiffContentType> found;
    int caseKeys = 0;
    for (const DiffContentType type : DiffContentType::allCases()) {
        if (object.contains(type.rawValue())) {
            found = type;
            ++caseKeys;
        }
    }
    // For example, {"removed": {...}, "added": {...}} counts 2 and {"x": {}} counts 0, and both
    // throw.
    if (caseKeys != 1) {
        throw DecodingError::typeMismatch(
            std::string(codingTypeName),
            {decoder.codingPath(), "Invalid number of keys found, expected one.", std::nullopt});
    }
    // found is set here, because exactly one case key was counted.
    const auto values = object.nestedContainer(found->rawValue());
    switch (*found) {
    case DiffContentType::removed:
        // The values of a braced list are evaluated left to right, so with several keys missing,
        // the first in the order oldLine, characterRange, content is the one reported.
        return Removed{values.decode<std::int64_t>("oldLine"), values.decode<IntRange>("characterRange"),
                       values.decode<std::string>("content")};
    case DiffContentType::added:
        return Added{values.decode<std::int64_t>("newLine"), values.decode<IntRange>("characterRange"),
                     values.decode<std::string>("content")};
    case DiffContentType::unchanged:
        return Unchanged{values.decode<std::int64_t>("oldLine"), values.decode<std::int64_t>("newLine"),
                         values.decode<IntRange>("characterRange"), values.decode<std::string>("content")};
    }
    // Each of the three cases returns, so this line is reached only for a value outside the enum.
    throw decoder.dataCorruptedError("Unknown line change.");
}

void LineChange::encode(Encoder& encoder) const {
    auto object = encoder.container();
    // For example, an added line is written as {"added": {"newLine": ..., "characterRange": ...,
    // "content": ...}}.
    auto values = object.nestedContainer(type().rawValue());
    // The line numbers are written first and the shared values after them, so an unchanged line's
    // keys come as oldLine, newLine, characterRange, content.
    std::visit(Overloaded{[&](const Removed& line) { values.encode("oldLine", line.oldLine); },
                          [&](const Added& line) { values.encode("newLine", line.newLine); },
                          [&](const Unchanged& line) {
                              values.encode("oldLine", line.oldLine);
                              values.encode("newLine", line.newLine);
                          }},
               value_);
    values.encode("characterRange", characterRange());
    values.encode("content", content());
}

}  // namespace tolvane
