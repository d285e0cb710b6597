/*
 * Tests the free text functions: grapheme clustering and counting, alphanumeric and
 * letter-or-number checks, uppercasing, NFC, UTF-8 validity, the white space and newline sets, and
 * canonical equality. The last two tests check that counting from several threads at once, and
 * counting again inside a cluster visitor, still give the right answers.
 */
#include "Unicode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tolvane::unicode {
namespace {

// Clusters must tile the text and their number must equal `graphemeCount`. "\n\r" splits in two
// because only CR followed by LF joins.
TEST(Unicode, GraphemeClustersTileTheText) {
    struct Case {
        std::string text;
        std::vector<std::string_view> clusters;
    };
    const Case cases[] = {
        {"", {}},
        {"ab", {"a", "b"}},
        {"a\r\nb\n\r", {"a", "\r\n", "b", "\n", "\r"}},
        {"e\u0301x", {"e\u0301", "x"}},                                   // letter + combining mark
        {"\U0001F1F8\U0001F1EA!", {"\U0001F1F8\U0001F1EA", "!"}},       // flag: two regional indicators
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", {"\U0001F468\u200D\U0001F469\u200D\U0001F467"}},
        {"\r\n\u0301", {"\r\n", "\u0301"}},                              // a mark never joins CR LF
        {"a\xFF" "b", {"a", "\xFF", "b"}},                               // ill-formed byte is a character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graphemeClusters(c.text), c.clusters) << c.text;
        EXPECT_EQ(graphemeCount(c.text), c.clusters.size()) << c.text;
    }
}

TEST(Unicode, AlphanumericMeansEveryScalarIsLetterMarkOrNumber) {
    struct Case {
        std::string character;
        bool alphanumeric;
    };
    const Case cases[] = {
        {"k", true},       {"7", true},  {"\u00E9", true}, {"e\u0301", true}, {"\u0663", true},  // Arabic-Indic 3
        {"\u2167", true},  {"_", false}, {"-", false},     {" ", false},      {"\U0001F600", false},
        {"\u00E9\u200D", false},                                                                     // ZWJ is Cf
        {"", false},       {"\xC3", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAlphanumericCharacter(c.character), c.alphanumeric) << c.character;
}

// Full mapping can change the length: ß becomes "SS", so the result is not a per-scalar map.
TEST(Unicode, UppercasingUsesFullCaseMapping) {
    EXPECT_EQ(uppercased("l"), "L");
    EXPECT_EQ(uppercased("1;a"), "1;A");
    EXPECT_EQ(uppercased("stra\u00DFe"), "STRASSE");
    EXPECT_EQ(uppercased("\u00E9t\u00E9"), "\u00C9T\u00C9");
    EXPECT_EQ(uppercased("\u0131"), "I");  // dotless i, no Turkish tailoring
}

// Only canonical composition applies: U+212B and A plus ring normalize alike, while the fi
// ligature keeps its own form.
TEST(Unicode, NfcComposesCanonicallyEquivalentTexts) {
    EXPECT_EQ(nfc("e\u0301"), "\u00E9");
    EXPECT_EQ(nfc("\u00E9"), "\u00E9");
    EXPECT_EQ(nfc("A\u030A"), nfc("\u212B"));  // A + ring and the Angstrom sign
    EXPECT_EQ(nfc("plain"), "plain");
    EXPECT_NE(nfc("\uFB01"), "fi");            // compatibility forms stay apart
}

// Each bad input is rejected as a whole, even when valid ASCII comes first, as in "a\xE2\x82".
TEST(Unicode, Utf8Validity) {
    for (std::string_view good : {"", "abc", "\u00E9", "\U0001F600"}) EXPECT_TRUE(isValidUTF8(good)) << good;
    for (std::string_view bad : {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "a\xE2\x82"})
        EXPECT_FALSE(isValidUTF8(bad)) << bad;
}

TEST(Unicode, LetterOrNumberGoesByTheFirstScalar) {
    struct Case {
        std::string character;
        bool letterOrNumber;
    };
    const Case cases[] = {
        {"k", true},         {"7", true},       {"e\u0301", true},  {"\u00BD", true},   // vulgar fraction: numeric
        {"\u2167", true},    {"\u4E00", true},  {"\u0345", true},    // a mark that is Alphabetic
        {"_", false},        {" ", false},      {"\u0301", false},   {"\U0001F600", false},
        {"", false},         {"\xC3", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isLetterOrNumber(c.character), c.letterOrNumber) << c.character;
}

// Controls such as U+0000 and U+001F, zero-width space, U+180E and U+FEFF are in neither set.
// `isBlank` is true for empty text and needs every character to be white space or newline, so a
// space carrying a mark, or an ill-formed byte, makes the text not blank.
TEST(Unicode, WhitespaceAndNewlineSets) {
    for (char32_t scalar : {U' ', U'\t', U'\u00A0', U'\u2003', U'\u3000'}) {
        EXPECT_TRUE(isWhitespaceScalar(scalar)) << static_cast<uint32_t>(scalar);
        EXPECT_FALSE(isNewlineScalar(scalar)) << static_cast<uint32_t>(scalar);
    }
    for (char32_t scalar : {U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u2028', U'\u2029'}) {
        EXPECT_TRUE(isNewlineScalar(scalar)) << static_cast<uint32_t>(scalar);
    }
    for (char32_t scalar : {U'x', U'\u200B', U'\u0000', U'\u001F', U'\u180E', U'\uFEFF'}) {
        EXPECT_FALSE(isWhitespaceOrNewlineScalar(scalar)) << static_cast<uint32_t>(scalar);
    }
    EXPECT_TRUE(isBlank(""));
    EXPECT_TRUE(isBlank(" \r\n\u2029\t"));
    EXPECT_FALSE(isBlank(" \u0301"));
    EXPECT_FALSE(isBlank(" \xFF"));
}

// Equal bytes compare equal even when ill-formed, but \xFF never matches U+FFFD, so ill-formed
// bytes are not replaced before comparing. Each pair is checked both ways.
TEST(Unicode, CanonicalEqualityComparesBytesThenNfcForms) {
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    const Case cases[] = {
        {"foo", "foo", true},           {"foo", "Foo", false},         {"\u00E9", "e\u0301", true},
        {"A\u030A", "\u212B", true},    {"\uFB01", "fi", false},        {"\xFF", "\xFF", true},
        {"\xFF", "\xFE", false},         {"\xFF", "\uFFFD", false},      {"", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canonicallyEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(canonicallyEqual(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

TEST(Unicode, ThreadsIterateIndependently) {
    std::vector<std::jthread> threads;
    std::atomic<int> wrong{0};
    // Four threads each count the same text 200 times and tally any wrong count atomically.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (graphemeCount("e\u0301\U0001F1F8\U0001F1EAz") != 3) ++wrong;
            }
        });
    }
    // Destroying the jthreads joins them, so every count has finished before the check.
    threads.clear();
    EXPECT_EQ(wrong, 0);
}

TEST(Unicode, AVisitorMayWalkCharactersItself) {
    std::vector<std::size_t> counts;
    forEachGraphemeCluster("e\u0301\U0001F44B\U0001F3FD", [&](std::string_view character) {
        counts.push_back(graphemeCount(std::string(character) + "\u00E9x"));
    });
    EXPECT_EQ(counts, (std::vector<std::size_t>{3, 3}));
}

}  // namespace
}  // namespace tolvane::unicode
