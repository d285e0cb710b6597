#pragma once
// `EnumerationTable`: the one description of a closed set whose stored form is
// text. One row per case, in declaration order, holding the case, its raw
// value (the stored text) and whatever else the type shows for it (names,
// descriptions). Everything a closed set offers comes from the table:
//   - `allCases()`: the cases in declaration order;
//   - `rawValue(case)` and `row(case)` for the other columns;
//   - `fromRawValue(text)`: exact and case-sensitive; none for any other text;
//   - the JSON form: the raw value as a string; any other string fails as
//     data corrupted, "Cannot initialize <type name> from invalid String
//     value." (the string is not quoted: stored values may be secrets).
// A row whose raw value is empty stands for a case without a text form: no
// text reads as it.
//
// A row is any aggregate with members `value` and `rawValue`; `RawValueRow`
// is the plain one. The case is an enumeration, or a class wrapping one that
// converts to its nested `Case`. Tables are built at compile time, which also
// checks them: every case once, in declaration order, and no raw value twice.
//
//   constexpr auto levels = enumerationTable<RawValueRow<LogLevel>>("LogLevel", {
//       {LogLevel::trace, "trace"},
//       {LogLevel::debug, "debug"},
//   });
//   std::string_view name(LogLevel level) { return levels.rawValue(level); }
//
// Tables are constants: safe to share between threads.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tolvane {

class Decoder;
class Encoder;

template <typename Value>
struct RawValueRow {
    Value value;
    std::string_view rawValue;
};

namespace coding_detail {

// The position of a case in its declaration.
template <typename Value>
constexpr std::size_t caseIndex(Value value) {
    if constexpr (std::is_enum_v<Value>) {
        return static_cast<std::size_t>(value);
    } else {
        return static_cast<std::size_t>(static_cast<typename Value::Case>(value));
    }
}

// Reads a string and returns the position of the (non-empty) raw value equal
// to it; throws data corrupted naming the type for any other string.
std::size_t decodeRawValueIndex(const Decoder& decoder, std::span<const std::string_view> rawValues,
                                std::string_view typeName);
void encodeRawValue(Encoder& encoder, std::string_view rawValue);

}  // namespace coding_detail

template <typename Row, std::size_t N>
class EnumerationTable {
public:
    using Value = std::remove_cvref_t<decltype(std::declval<Row>().value)>;

    consteval EnumerationTable(std::string_view typeName, const Row (&rows)[N])
        : EnumerationTable(typeName, rows, std::make_index_sequence<N>()) {}

    constexpr std::string_view typeName() const { return typeName_; }
    constexpr std::span<const Value> allCases() const { return cases_; }

    // The row of a case of the table.
    constexpr const Row& row(Value value) const { return rows_[coding_detail::caseIndex(value)]; }
    // Empty for a value that is no case of the table.
    constexpr std::string_view rawValue(Value value) const {
        const std::size_t index = coding_detail::caseIndex(value);
        return index < N ? rawValues_[index] : std::string_view();
    }

    constexpr std::optional<Value> fromRawValue(std::string_view text) const {
        for (std::size_t i = 0; i < N; ++i) {
            if (!rawValues_[i].empty() && rawValues_[i] == text) return cases_[i];
        }
        return std::nullopt;
    }

    Value decode(const Decoder& decoder) const {
        return cases_[coding_detail::decodeRawValueIndex(decoder, rawValues_, typeName_)];
    }
    void encode(Value value, Encoder& encoder) const { coding_detail::encodeRawValue(encoder, rawValue(value)); }

private:
    template <std::size_t... I>
    consteval EnumerationTable(std::string_view typeName, const Row (&rows)[N], std::index_sequence<I...>)
        : typeName_(typeName), rows_{rows[I]...}, cases_{rows[I].value...}, rawValues_{rows[I].rawValue...} {
        for (std::size_t i = 0; i < N; ++i) {
            if (coding_detail::caseIndex(cases_[i]) != i) throw "the rows must list every case once, in order";
            for (std::size_t j = 0; j < i; ++j) {
                if (!rawValues_[i].empty() && rawValues_[i] == rawValues_[j]) throw "a raw value stands twice";
            }
        }
    }

    std::string_view typeName_;
    std::array<Row, N> rows_;
    std::array<Value, N> cases_;
    std::array<std::string_view, N> rawValues_;
};

// The table of `rows` (see above); `typeName` names the type in errors.
template <typename Row, std::size_t N>
consteval EnumerationTable<Row, N> enumerationTable(std::string_view typeName, const Row (&rows)[N]) {
    return EnumerationTable<Row, N>(typeName, rows);
}

}  // namespace tolvane
