#pragma once
// One line of a line diff: removed from the old text, added in the new text,
// or unchanged in both.
//
// Line numbers count from 0. `characterRange` is the half-open range of
// character offsets (extended grapheme clusters) that the line occupies in
// its whole text: the old text for a removed line, the new text for an added
// or unchanged one. `content` is the line's text with its line end, if any.
//
// JSON: one object with exactly one key, the case's name, holding the case's
// values, for example
//   {"unchanged": {"oldLine": 2, "newLine": 3, "characterRange": [10, 14], "content": "abc\n"}}
// Reading ignores keys that name no case; no case key or more than one is a
// type mismatch ("Invalid number of keys found, expected one."), and a range
// whose lower bound exceeds its upper bound is data corrupted.
//
// A plain value, safe to share between threads.
#include "DiffContentType.h"
#include "IntRange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tolvane {

class Decoder;
class Encoder;

class LineChange {
public:
    struct Removed {
        std::int64_t oldLine = 0;
        IntRange characterRange;
        std::string content;

        friend bool operator==(const Removed&, const Removed&) = default;
    };
    struct Added {
        std::int64_t newLine = 0;
        IntRange characterRange;
        std::string content;

        friend bool operator==(const Added&, const Added&) = default;
    };
    struct Unchanged {
        std::int64_t oldLine = 0;
        std::int64_t newLine = 0;
        IntRange characterRange;
        std::string content;

        friend bool operator==(const Unchanged&, const Unchanged&) = default;
    };
    using Value = std::variant<Removed, Added, Unchanged>;

    LineChange(Removed value) : value_(std::move(value)) {}
    LineChange(Added value) : value_(std::move(value)) {}
    LineChange(Unchanged value) : value_(std::move(value)) {}

    static LineChange removed(std::int64_t oldLine, IntRange characterRange, std::string content);
    static LineChange added(std::int64_t newLine, IntRange characterRange, std::string content);
    static LineChange unchanged(std::int64_t oldLine, std::int64_t newLine, IntRange characterRange,
                                std::string content);

    // The case and its values.
    const Value& value() const { return value_; }

    const std::string& content() const;
    IntRange characterRange() const;
    // `oldLine` of a removed or unchanged line; none for an added one.
    std::optional<std::int64_t> oldLineNumber() const;
    // `newLine` of an added or unchanged line; none for a removed one.
    std::optional<std::int64_t> newLineNumber() const;
    bool isAdded() const { return std::holds_alternative<Added>(value_); }
    bool isRemoved() const { return std::holds_alternative<Removed>(value_); }
    bool isUnchanged() const { return std::holds_alternative<Unchanged>(value_); }
    DiffContentType type() const;

    // Same case and every value equal.
    friend bool operator==(const LineChange&, const LineChange&) = default;

    static constexpr std::string_view codingTypeName = "LineChange";
    static LineChange decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

private:
    Value value_;
};

}  // namespace tolvane
