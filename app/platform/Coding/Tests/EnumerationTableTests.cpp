/*
 * These tests cover enumerationTable, which builds at compile time a table of rows, each pairing a
 * case with its raw text and possibly further columns. From those rows the table answers allCases
 * in row order, rawValue, fromRawValue and row, and it encodes and decodes a case as its raw text.
 * Level uses the plain RawValueRow. Mode is a wrapper class whose decode and encode only hand off
 * to its own table, which has an extra displayName column.
 */
#include "Coding.h"

#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <string_view>

namespace tolvane {
namespace {

enum class Level { low, middle, high };

// The row for high has an empty raw value, yet fromRawValue("") still gives nullopt, as
// OnlyAnExactRawValueNamesACase checks.
constexpr auto levels = enumerationTable<RawValueRow<Level>>("Level", {
    {Level::low, "low"},
    {Level::middle, "middle value"},
    {Level::high, ""},  // no text form
});

// The wrapped form the closed sets with members use.
class Mode {
public:
    enum Case { direct, viaEditor };
    // The implicit conversions in both directions let Mode::direct stand wherever a Mode is
    // expected, and let two Modes be compared through Case.
    constexpr Mode(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static Mode decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;

private:
    Case value_;
};

// The table reads its case from value and its text from rawValue. displayName is an extra column,
// reached only through row().
struct ModeRow {
    Mode value;
    std::string_view rawValue;
    std::string_view displayName;
};

constexpr auto modes = enumerationTable<ModeRow>("Mode", {
    {Mode::direct, "direct I/O", "Direct"},
    {Mode::viaEditor, "Xcode Extension", "Through the editor"},
});

// These two are defined after modes because they refer to the table, and the table in turn needs
// the complete Mode for its rows.
Mode Mode::decode(const Decoder& decoder) { return modes.decode(decoder); }
void Mode::encode(Encoder& encoder) const { modes.encode(*this, encoder); }

TEST(EnumerationTable, CasesRawValuesAndColumnsComeFromTheRows) {
    EXPECT_THAT(levels.allCases(), ::testing::ElementsAre(Level::low, Level::middle, Level::high));
    EXPECT_THAT(modes.allCases(), ::testing::ElementsAre(Mode::direct, Mode::viaEditor));
    EXPECT_EQ(levels.rawValue(Level::middle), "middle value");
    // A value outside the table gives an empty string instead of throwing.
    EXPECT_EQ(levels.rawValue(static_cast<Level>(7)), "");  // no case of the table
    EXPECT_EQ(modes.rawValue(Mode::viaEditor), "Xcode Extension");
    EXPECT_EQ(modes.row(Mode::viaEditor).displayName, "Through the editor");
    EXPECT_EQ(levels.typeName(), "Level");
    // Built at compile time.
    static_assert(modes.fromRawValue("direct I/O") == std::optional<Mode>(Mode::direct));
}

// Matching is exact, byte for byte: a difference in case, a trailing space or a leading part of a
// raw value gives nullopt, and so does the enumerator's own name.
TEST(EnumerationTable, OnlyAnExactRawValueNamesACase) {
    struct Case {
        std::string_view text;
        std::optional<Level> level;
    } cases[] = {
        {"low", Level::low},
        {"middle value", Level::middle},
        {"Low", std::nullopt},
        {"low ", std::nullopt},
        {"middle", std::nullopt},
        {"high", std::nullopt},  // the case name is not its raw value
        {"", std::nullopt},      // even though one row has no text form
    };
    for (const auto& c : cases) EXPECT_EQ(levels.fromRawValue(c.text), c.level) << '"' << c.text << '"';
    EXPECT_EQ(modes.fromRawValue("Direct"), std::nullopt);  // another column is no raw value
}

// Each case is written as the JSON string of its raw value, and decoding that text gives the case
// back. Any other string is dataCorrupted, a number is typeMismatch and null is valueNotFound. The
// message names the type but never the text that was read.
TEST(EnumerationTable, CodesAsTheRawValueAndRefusesAnythingElse) {
    for (Mode mode : modes.allCases()) {
        EXPECT_EQ(JSONEncoder().encode(mode), JSONEncoder().encode(std::string(modes.rawValue(mode))));
        EXPECT_EQ(JSONDecoder().decode<Mode>(JSONEncoder().encode(mode)), mode);
    }
    // The "/" inside the raw value is written escaped, as every JSON string is here.
    EXPECT_EQ(JSONEncoder().encode(Mode(Mode::direct)), R"("direct I\/O")");
    auto decode = [](std::string_view json) { return JSONDecoder().decode<Mode>(json); };

    struct Failure {
        std::string_view json;
        DecodingError::Kind kind;
    } failures[] = {
        {R"("xcode extension")", DecodingError::Kind::dataCorrupted},
        {R"("Direct")", DecodingError::Kind::dataCorrupted},
        {R"("")", DecodingError::Kind::dataCorrupted},
        {"1", DecodingError::Kind::typeMismatch},
        {"null", DecodingError::Kind::valueNotFound},
    };
    for (const auto& failure : failures) {
        try {
            decode(failure.json);
            ADD_FAILURE() << failure.json << " was read";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), failure.kind) << failure.json;
            if (failure.kind == DecodingError::Kind::dataCorrupted) {
                // The stored text is never quoted: it may be a secret.
                EXPECT_EQ(error.context().debugDescription, "Cannot initialize Mode from invalid String value.");
            }
        }
    }
}

}  // namespace
}  // namespace tolvane
