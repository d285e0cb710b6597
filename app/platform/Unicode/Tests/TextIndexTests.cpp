/*
 * Checks the character index model against the plain grapheme cluster walk: fixed cases for
 * counting, splitting lines, line starts and cutting by character range, then out-of-range ranges,
 * random byte mixes and whitespace trimming. `expectConsistent` is the shared check. It builds the
 * boundary set from `graphemeClusters`, then requires `isCharacterBoundary`,
 * `GraphemeIndex::characterOffset` and `GraphemeIndex::byteOffset` to agree with that set at every
 * byte.
 */
#include "Unicode.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <stdexcept>

namespace tolvane::unicode {
namespace {

// The byte offsets at which characters start, the text's size included, as
// the plain cluster walk finds them.
std::set<std::size_t> boundariesByWalk(std::string_view text) {
    // Seeding with 0 and the size puts both ends in the set even for the empty text, where the
    // walk yields no cluster; for "ab" the set becomes {0, 1, 2}.
    std::set<std::size_t> boundaries{0, text.size()};
    for (std::string_view character : graphemeClusters(text)) {
        // Each cluster is a view into `text`, so its start offset is the pointer difference.
        boundaries.insert(static_cast<std::size_t>(character.data() - text.data()));
    }
    return boundaries;
}

// Every view of the text model agrees with the cluster walk.
void expectConsistent(std::string_view text) {
    const auto boundaries = boundariesByWalk(text);
    const GraphemeIndex index(text);
    EXPECT_EQ(index.characterCount(), boundaries.size() - 1);
    // Counts the boundaries met so far, which is the character index of the current boundary byte.
    std::size_t offset = 0;
    // Runs one byte past the end, so an offset beyond the text must be reported as no boundary by
    // both lookups.
    for (std::size_t byte = 0; byte <= text.size() + 1; ++byte) {
        const bool boundary = boundaries.contains(byte);
        EXPECT_EQ(isCharacterBoundary(text, byte), boundary) << "byte " << byte;
        EXPECT_EQ(index.characterOffset(byte).has_value(), boundary) << "byte " << byte;
        if (boundary) {
            // Boundaries are met in ascending order, so the k-th one found must be where character
            // k starts; the last one checks that `byteOffset(count)` gives the text's size.
            EXPECT_EQ(index.byteOffset(offset), byte);
            ++offset;
        }
    }
}

TEST(TextIndex, CountsCutsAndLinesByCharacter) {
    struct Case {
        std::string_view name;
        std::string text;
        std::size_t count;
        std::vector<std::string_view> lines;
        std::vector<std::size_t> lineStarts;
        CharacterRange cut;
        std::string_view cutText;
    };
    const Case cases[] = {
        {"empty", "", 0, {}, {0}, {0, 0}, ""},
        {"ASCII", "ab\ncd", 5, {"ab\n", "cd"}, {0, 3, 5}, {1, 4}, "b\nc"},
        {"blank lines", "\n\n", 2, {"\n", "\n"}, {0, 1, 2}, {1, 2}, "\n"},
        {"CR LF ends a line and is one character", "a\r\nb\r\n", 4, {"a\r\n", "b\r\n"}, {0, 2, 4}, {1, 2}, "\r\n"},
        {"lone CR does not end a line", "a\rb\n", 4, {"a\rb\n"}, {0, 4}, {1, 2}, "\r"},
        {"é precomposed", "caf\u00E9\nx", 6, {"caf\u00E9\n", "x"}, {0, 5, 6}, {3, 4}, "\u00E9"},
        {"é decomposed", "cafe\u0301\nx", 6, {"cafe\u0301\n", "x"}, {0, 5, 6}, {3, 4}, "e\u0301"},
        {"emoji with skin tone", "\U0001F44B\U0001F3FD!\n", 3, {"\U0001F44B\U0001F3FD!\n"}, {0, 3}, {0, 1},
         "\U0001F44B\U0001F3FD"},
        {"invalid UTF-8", "a\xFF\xE2\x82\nb", 5, {"a\xFF\xE2\x82\n", "b"}, {0, 4, 5}, {1, 3}, "\xFF\xE2\x82"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GraphemeIndex index(c.text);
        EXPECT_EQ(index.characterCount(), c.count);
        EXPECT_EQ(graphemeCount(c.text), c.count);
        EXPECT_EQ(splitLines(c.text), c.lines);
        EXPECT_EQ(lineStartOffsets(c.text), c.lineStarts);
        EXPECT_EQ(index.substring(c.cut), c.cutText);
        EXPECT_EQ(substring(c.text, c.cut), c.cutText);
        // Cutting the full range must give back the text unchanged, ill-formed bytes included.
        EXPECT_EQ(index.substring({0, c.count}), c.text);
        expectConsistent(c.text);
    }
}

TEST(TextIndex, RangesOutsideTheTextThrow) {
    const std::string text = "e\u0301x";
    const GraphemeIndex index(text);
    for (CharacterRange bad : {CharacterRange{0, 3}, CharacterRange{2, 1}, CharacterRange{3, 3}}) {
        EXPECT_THROW(index.substring(bad), std::out_of_range) << bad.lower << ".." << bad.upper;
        EXPECT_THROW(substring(text, bad), std::out_of_range) << bad.lower << ".." << bad.upper;
    }
    // `byteOffset` accepts the count itself (here 2, the end), so 3 is the first offset that
    // throws.
    EXPECT_THROW(index.byteOffset(3), std::out_of_range);
    EXPECT_EQ(substring(text, {2, 2}), "");
}

// Builds 300 texts of 0 to 11 pieces from a fixed-seed generator, so a failure repeats; each must
// pass the consistency check, and trimming may cut only at character boundaries.
TEST(TextIndex, RandomBytesNeverBreakTheModel) {
    // Fragments that join, split or break UTF-8 in every way the model meets.
    const std::string_view pieces[] = {"a", "\r", "\n", " ", "\xFF", "\xE2\x82", "\u0301", "\u00E9",
                                       "\U0001F44B", "\U0001F3FD", "\u200D", "\U0001F1F8", "\u0600", "\t"};
    std::mt19937 random(14);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) text += pieces[random() % std::size(pieces)];
        // Prints the bytes, so a failing random text can be read back.
        SCOPED_TRACE(testing::PrintToString(text));
        expectConsistent(text);
        const std::string_view trimmed = trimmingWhitespaceAndNewlines(text);
        const auto boundaries = boundariesByWalk(text);
        // `trimmed` is a view into `text`, so pointer differences give its start and end byte
        // offsets.
        EXPECT_TRUE(boundaries.contains(static_cast<std::size_t>(trimmed.data() - text.data())));
        EXPECT_TRUE(boundaries.contains(static_cast<std::size_t>(trimmed.data() + trimmed.size() - text.data())));
    }
}

TEST(TextIndex, TrimmingTakesWholeWhitespaceCharactersFromBothEnds) {
    struct Case {
        std::string text;
        std::string_view trimmed;
    };
    const Case cases[] = {
        {"    foo  \n", "foo"},
        {"\t\r\n\v\f\u0085\u00A0\u2028\u2029\u3000 fo o \r\n", "fo o"},
        {"  ", ""},
        {"", ""},
        {"\u200Bx\u200B", "\u200Bx\u200B"},   // zero-width space is not white space
        {"  \u0301x", " \u0301x"},            // a space carrying a mark is kept whole
        {"x \u0301 ", "x \u0301"},
        {"\xFF ", "\xFF"},
        {" a\u00E9b\t", "a\u00E9b"},             // ASCII at both ends, not between
        {"a \u00A0", "a"},                        // ASCII only at the start
    };
    // Covers white space beyond ASCII (U+0085, U+00A0, U+2028, U+3000), zero-width space, which is
    // kept, and marks that glue onto a space so that its character is no longer blank.
    for (const auto& c : cases) EXPECT_EQ(trimmingWhitespaceAndNewlines(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace tolvane::unicode
