/*
 * Tests AttributedString's run and character invariants, IndexedAttributedString's cutting by
 * character offset, and CharacterSet's membership rules. Most strings are built with pieces, which
 * appends one-attribute strings in order, so each test also exercises how append merges runs and
 * joins characters. Expected results are exact runs or equality with a differently built string;
 * the equality checks hold only because runs are normalized.
 */
#include "AttributedText.h"
#include "Unicode.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tolvane {
namespace {

const TextAttributes red{{"foregroundColor", RGBAColor{1, 0, 0, 1}}};
const TextAttributes blue{{"foregroundColor", RGBAColor{0, 0, 1, 1}}};
const TextAttributes bold{{"font", std::string("Menlo-Bold")}};

// Starting empty and appending means empty parts add nothing and equal neighbours merge.
AttributedString pieces(std::initializer_list<std::pair<std::string, TextAttributes>> parts) {
    AttributedString result;
    for (const auto& [text, attributes] : parts) result.append(AttributedString(text, attributes));
    return result;
}

TEST(AttributedString, AppendKeepsRunsMinimalAndTilingTheText) {
    // The empty blue part adds no run and the red parts merge into {0,4}; "é" takes two bytes,
    // {4,2}.
    const auto text = pieces({{"ab", red}, {"cd", red}, {"", blue}, {"é", bold}});
    EXPECT_EQ(text.text(), "abcdé");
    EXPECT_EQ(text.runs(), (std::vector<AttributeRun>{{{0, 4}, red}, {{4, 2}, bold}}));
    EXPECT_EQ(text, pieces({{"abc", red}, {"d", red}, {"é", bold}}));
    EXPECT_NE(text, pieces({{"abcd", red}, {"é", blue}}));
    EXPECT_TRUE(AttributedString().runs().empty());

    // Appends the string to itself, which append handles through a copy.
    auto twice = text;
    twice.append(twice);
    EXPECT_EQ(twice, pieces({{"abcd", red}, {"é", bold}, {"abcd", red}, {"é", bold}}));
    EXPECT_EQ(text.text(), "abcdé");  // the copy was independent
}

TEST(AttributedString, SetAttributesSplitsAndMergesRuns) {
    auto text = AttributedString("abcdef", red);
    text.setAttributes(blue, {2, 2});
    EXPECT_EQ(text, pieces({{"ab", red}, {"cd", blue}, {"ef", red}}));
    // Blue on {0,3} touches the blue run {2,2}, so the two merge into {0,4}, leaving red {4,2}.
    text.setAttributes(blue, {0, 3});
    EXPECT_EQ(text.runs(), (std::vector<AttributeRun>{{{0, 4}, blue}, {{4, 2}, red}}));
    text.setAttributes(red, {0, 6});
    EXPECT_EQ(text, AttributedString("abcdef", red));
}

TEST(AttributedString, RemoveRangeTakesItsAttributesAlong) {
    auto text = pieces({{"ab", red}, {"cd", blue}, {"ef", red}});
    // Removing {1,4} leaves "a" and "f", both red, as one run.
    text.removeRange({1, 4});
    EXPECT_EQ(text, AttributedString("af", red));
    text.removeRange({0, 2});
    EXPECT_EQ(text, AttributedString());
}

TEST(AttributedString, RangesMustCoverWholeCharacters) {
    // The "é" here is 3 bytes and x sits at byte 3. {0,1} ends inside "é", {3,2} passes the end,
    // {5,0} starts past it, and {1,SIZE_MAX} would overflow an addition.
    auto text = AttributedString("e\u0301x", red);  // "é" as e + combining acute, then x
    EXPECT_THROW(text.setAttributes(blue, {0, 1}), AttributedTextRangeError);
    EXPECT_THROW(text.removeRange({1, 2}), AttributedTextRangeError);
    EXPECT_THROW(text.removeRange({3, 2}), AttributedTextRangeError);
    EXPECT_THROW(text.removeRange({5, 0}), AttributedTextRangeError);
    EXPECT_THROW(text.removeRange({1, SIZE_MAX}), AttributedTextRangeError);
    EXPECT_THROW(text.substring({0, 1}), AttributedTextRangeError);
    // Every refused call left the string unchanged.
    EXPECT_EQ(text, AttributedString("e\u0301x", red));
    text.setAttributes(blue, {3, 1});
    EXPECT_EQ(text, pieces({{"e\u0301", red}, {"x", blue}}));
}

TEST(AttributedString, JoinedCharactersTakeTheAttributesOfTheirFirstPart) {
    // A combining mark appended after a letter becomes part of it.
    EXPECT_EQ(pieces({{"ae", red}, {"\u0301b", blue}}).runs(),
              (std::vector<AttributeRun>{{{0, 4}, red}, {{4, 1}, blue}}));

    // Flag letters pair up from the left: A + BC reads as AB + C.
    const std::string a = "\U0001F1E6", b = "\U0001F1E7", c = "\U0001F1E8";
    // Each flag letter is 4 bytes: A and B pair into the red {0,8}, and C stays blue {8,4}.
    EXPECT_EQ(pieces({{a, red}, {b + c, blue}}).runs(),
              (std::vector<AttributeRun>{{{0, 8}, red}, {{8, 4}, blue}}));

    // Removing the letter between A and BC pairs them up the same way.
    auto text = pieces({{a, red}, {"x", bold}, {b + c, blue}});
    // Removing x at byte 4 lets A and B pair up.
    text.removeRange({4, 1});
    EXPECT_EQ(text.runs(), (std::vector<AttributeRun>{{{0, 8}, red}, {{8, 4}, blue}}));
    // After the pairing, {8,4} is a whole character, so the range check passes.
    EXPECT_NO_THROW(text.removeRange({8, 4}));
}

TEST(AttributedString, CountsCharactersThroughEveryEdit) {
    const std::string a = "\U0001F1E6", b = "\U0001F1E7", c = "\U0001F1E8";
    auto text = pieces({{"ae", red}, {"\u0301b\r", blue}});
    auto expectCounted = [&](const char* step) {
        // Checks the count kept through each edit against a fresh count of the whole text.
        EXPECT_EQ(text.characterCount(), unicode::graphemeCount(text.text())) << step;
    };
    expectCounted("a combining mark joined by an append");
    text.append(AttributedString("\n" + a, bold));
    expectCounted("CR LF joined by an append");
    text.append(AttributedString(b + c, red));
    expectCounted("flag letters paired anew by an append");
    text.removeRange({0, 1});
    expectCounted("a removal at the start");
    text.setAttributes(red, {0, 3});
    expectCounted("attributes set");
    EXPECT_EQ(AttributedString().characterCount(), 0u);
    // CR LF is one character, so "x\r\n" counts 2.
    EXPECT_EQ(AttributedString("x\r\n", red).characterCount(), 2u);
}

TEST(AttributedString, RemoveAttributeMergesTheRunsItMadeEqual) {
    TextAttributes redOnBlue = red;
    redOnBlue.emplace("backgroundColor", RGBAColor{0, 0, 1, 1});
    auto text = pieces({{"ab", redOnBlue}, {"cd", red}, {"ef", bold}});
    // Dropping the background makes the first two runs equal red, so they merge into {0,4}.
    text.removeAttribute("backgroundColor");
    EXPECT_EQ(text.runs(), (std::vector<AttributeRun>{{{0, 4}, red}, {{4, 2}, bold}}));
    text.removeAttribute("font");
    // Dropping font leaves the last run with no attributes, still different from red, so it stays
    // separate.
    EXPECT_EQ(text.runs(), (std::vector<AttributeRun>{{{0, 4}, red}, {{4, 2}, {}}}));
}

// A text of characters that join several scalars, across attribute runs.
AttributedString mixedCharacters() {
    // Ten characters: a, CR LF, "é", a hand with a skin-tone modifier, a flag pair, x, a joiner
    // sequence, a newline, a NUL and z. The two-argument std::string keeps the NUL, which a plain
    // literal would end at.
    return pieces({{"a\r\n", red},
                   {"e\u0301\U0001F44D\U0001F3FD", blue},
                   {"\U0001F1E6\U0001F1E7x", bold},
                   {"\U0001F469\u200D\U0001F4BB\n", red},
                   {std::string("\0z", 2), blue}});
}

// For all 66 pairs lower ≤ upper over 10 characters, the indexed cut must equal the string with
// its tail and head removed.
TEST(IndexedAttributedString, CutsEveryCharacterRangeAsRemovingTheRestWould) {
    const AttributedString whole = mixedCharacters();
    const IndexedAttributedString indexed(whole);
    const std::size_t count = indexed.characterCount();
    ASSERT_EQ(count, 10u);
    ASSERT_EQ(count, whole.characterCount());
    const auto starts = unicode::graphemeClusters(whole.text());
    // Character `count` maps to the text's end, since starts has no entry for it.
    auto byteOffset = [&](std::size_t character) {
        return character == count ? whole.text().size()
                                  : static_cast<std::size_t>(starts[character].data() - whole.text().data());
    };
    for (std::size_t lower = 0; lower <= count; ++lower) {
        for (std::size_t upper = lower; upper <= count; ++upper) {
            SCOPED_TRACE(testing::Message() << lower << "..<" << upper);
            auto expected = whole;
            // The tail goes first, so byteOffset(lower) still points at the same byte when the
            // head is removed.
            expected.removeRange({byteOffset(upper), whole.text().size() - byteOffset(upper)});
            expected.removeRange({0, byteOffset(lower)});
            const AttributedString piece(indexed.substring({lower, upper}));
            EXPECT_EQ(piece, expected);
            EXPECT_EQ(piece.characterCount(), upper - lower);
        }
    }
}

TEST(IndexedAttributedString, RefusesRangesOutsideTheText) {
    const IndexedAttributedString indexed(mixedCharacters());
    // The upper bound 11 is past the 10 characters, {3,2} is reversed, and an empty string has no
    // character 0.
    EXPECT_THROW(indexed.substring({0, 11}), std::out_of_range);
    EXPECT_THROW(indexed.substring({3, 2}), std::out_of_range);
    EXPECT_THROW(IndexedAttributedString(AttributedString()).substring({0, 1}), std::out_of_range);
    // An empty range at the very end is allowed and yields an empty string.
    EXPECT_EQ(AttributedString(indexed.substring({10, 10})), AttributedString());
}

TEST(CharacterSet, ACharacterBelongsWhenAllItsScalarsDo) {
    const auto whitespaces = CharacterSet::whitespaces();
    const auto newlines = CharacterSet::newlines();
    const auto both = CharacterSet::whitespacesAndNewlines();
    const auto dashes = CharacterSet(U"-*");
    struct Case {
        std::string character;
        bool whitespace, newline, dash;
    };
    // The no-break and ideographic spaces are space separators. "\r\n" is two newline scalars in
    // one character. A space with a combining mark fails because the mark is not whitespace, and
    // "\xff" is ill-formed.
    const Case cases[] = {
        {" ", true, false, false},
        {"\t", true, false, false},
        {"\u00A0", true, false, false},  // no-break space
        {"\u3000", true, false, false},  // ideographic space
        {"\n", false, true, false},
        {"\r\n", false, true, false},  // one character of two newline scalars
        {"\u2028", false, true, false},
        {"\u0085", false, true, false},
        {" \u0301", false, false, false},  // a space carrying a combining mark
        {"-", false, false, true},
        {"a", false, false, false},
        {"", false, false, false},
        {"\xff", false, false, false},  // ill-formed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.character));
        EXPECT_EQ(whitespaces.containsCharacter(c.character), c.whitespace);
        EXPECT_EQ(newlines.containsCharacter(c.character), c.newline);
        EXPECT_EQ(both.containsCharacter(c.character), c.whitespace || c.newline);
        EXPECT_EQ(dashes.containsCharacter(c.character), c.dash);
    }
}

}  // namespace
}  // namespace tolvane
