/*
 * Tests the SEARCH/REPLACE handling of FileDiff: isLLMDiff recognises text made only of blocks and
 * white space, parse turns blocks into SearchReplace pairs fitted to the file's line ends, and
 * apply performs them in order on whole characters. Size limits, use from several threads and the
 * block finder itself are tested too. The outcome helper turns a thrown DiffError into a
 * comparable Thrown value, so each table case can name either a result or an error. The block
 * finder is compared on random texts with testing::regexBlocks as reference.
 */
#include "FileDiffFoundation.h"
#include "RegexBlockMatcher.h"
#include "internal/BlockMatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>
#include <variant>

namespace tolvane {
namespace FileDiff {

// Declared in the types' own namespaces so gtest finds them by argument-dependent lookup and
// failures print the quoted strings.
void PrintTo(const SearchReplace& change, std::ostream* out) {
    *out << "{" << ::testing::PrintToString(change.search) << ", " << ::testing::PrintToString(change.replace) << "}";
}

namespace detail {

void PrintTo(const BlockMatch& block, std::ostream* out) {
    *out << "[" << block.begin << ", " << block.end << ") search " << ::testing::PrintToString(block.search)
         << " replace " << ::testing::PrintToString(block.replace);
}

}  // namespace detail
}  // namespace FileDiff

namespace {

using FileDiff::SearchReplace;

// Search and replace bring their own line feeds and nothing follows the end marker: block("a\n",
// "b\n") gives "<<<<<<< SEARCH\na\n=======\nb\n>>>>>>> REPLACE", so callers add any separator
// themselves.
std::string block(std::string_view search, std::string_view replace) {
    return "<<<<<<< SEARCH\n" + std::string(search) + "=======\n" + std::string(replace) + ">>>>>>> REPLACE";
}

// What an operation gave: its value, or the error's kind and descriptions.
struct Thrown {
    DiffError::Kind kind;
    std::string localized;
    std::string debug;

    // Defaulted equality compares kind and both descriptions, so a case fails if any of the three
    // differs.
    friend bool operator==(const Thrown&, const Thrown&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Thrown& thrown) {
        return out << "DiffError " << static_cast<int>(thrown.kind) << ": "
                   << ::testing::PrintToString(thrown.localized) << " / " << ::testing::PrintToString(thrown.debug);
    }
};

// Only DiffError is caught; any other exception escapes and fails the test. A void body would give
// a void alternative, which std::variant cannot hold, so void calls are wrapped in lambdas
// returning an empty string.
template <typename Body>
auto outcome(Body&& body) -> std::variant<decltype(body()), Thrown> {
    try {
        return body();
    } catch (const DiffError& error) {
        return Thrown{error.kind(), error.localizedDescription(), error.debugDescription()};
    }
}

// The debug description repeats the search between two "---" lines.
const Thrown notFound(std::string_view search) {
    return {DiffError::Kind::message, "Could not find search pattern in original content",
            "Could not find search pattern in original content\ndebugDescription: ---\n" + std::string(search) +
                "\n---"};
}

TEST(SearchReplace, IsLLMDiffWhenOnlyWhiteSpaceSurroundsTheBlocks) {
    struct Case {
        std::string text;
        bool diff;
    };
    // No-break space, line separator and ideographic space count as white space around blocks;
    // zero-width space and any words do not, and blocks may follow each other with nothing
    // between.
    const Case cases[] = {
        {"", true},
        {" \n\t", true},
        {block("a\n", "b\n"), true},
        {"\n\n" + block("a\n", "b\n") + "\n\n" + block("c\n", "d\n") + " \r\n", true},
        {"\u00A0\u2028" + block("a\n", "b\n") + "\u3000", true},
        {block("a\n", "b\n") + block("c\n", "") + "\n", true},
        {"Here is the change:\n" + block("a\n", "b\n"), false},
        {block("a\n", "b\n") + "\nDone.", false},
        {"<<<<<<< SEARCH\na\n=======\nb\n", false},        // no end marker
        {"<<<<<<< SEARCH a\n=======\nb\n>>>>>>> REPLACE", false},  // opener without its line feed
        {"x" + block("a\n", "b\n"), false},                // a block may start inside a line
        {block("a\n", "b\n") + "\u200B", false},           // zero-width space is not white space
    };
    for (const auto& c : cases) EXPECT_EQ(FileDiff::isLLMDiff(c.text), c.diff) << ::testing::PrintToString(c.text);
}

TEST(SearchReplace, ParsesEveryBlockAgainstTheFile) {
    using Parsed = std::variant<std::vector<SearchReplace>, Thrown>;
    struct Case {
        std::string_view name;
        std::string blocks;
        std::string file;
        Parsed parsed;
    };
    // An empty search is accepted only on an empty file; on any other file parse throws this.
    const Thrown emptySearch{DiffError::Kind::message, "Search pattern -- does not end with a newline character.",
                             "The diff is not correctly formatted"};
    // A search runs from its opener to the first separator that starts a line after it, so an
    // empty search followed by another block swallows that block's markers, while a separator
    // inside a line stays text.
    const Case cases[] = {
        {"empty block text, any file", "", "abc\n", std::vector<SearchReplace>{}},
        {"words before the first block",
         "Here you go:\n" + block("a\n", "b\n"), "a\n",
         Thrown{DiffError::Kind::notADiff, "The diff is not correctly formatted",
                "The diff is not correctly formatted. Could not parse Here you go:\n" + block("a\n", "b\n")}},
        {"blank lines around and between blocks",
         "\n" + block("a\n", "b\n") + "\n\n" + block("c\n", "d\n") + "\n", "a\nc\n",
         std::vector<SearchReplace>{{"a\n", "b\n"}, {"c\n", "d\n"}}},
        {"an empty replacement ends at its own end marker",
         block("a\n", "") + "\n" + block("c\n", "d\n"), "a\nc\n",
         std::vector<SearchReplace>{{"a\n", ""}, {"c\n", "d\n"}}},
        {"an empty replacement before a later empty one",
         block("a\n", "") + block("c\n", ""), "a\nc\n", std::vector<SearchReplace>{{"a\n", ""}, {"c\n", ""}}},
        {"an empty search followed by a block runs to that block's separator",
         "<<<<<<< SEARCH\n=======\nx\n>>>>>>> REPLACE\n" + block("c\n", "d\n"), "a\nc\n",
         std::vector<SearchReplace>{{"=======\nx\n>>>>>>> REPLACE\n<<<<<<< SEARCH\nc", "d\n"}}},
        {"a search whose first line is the separator",
         "<<<<<<< SEARCH\n=======\nfoo\n=======\nbar\n>>>>>>> REPLACE", "=======\nfoo\n",
         std::vector<SearchReplace>{{"=======\nfoo\n", "bar\n"}}},
        {"an empty search on an empty file", block("", "hello\n"), "", std::vector<SearchReplace>{{"", "hello\n"}}},
        {"an empty search on another file", block("", "hello\n"), "x\n", emptySearch},
        {"a separator inside the replacement's first line stays text",
         block("a\n", "x=======\n"), "a\n", std::vector<SearchReplace>{{"a\n", "x=======\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Wrapping parse in a lambda lets outcome catch its DiffError.
        EXPECT_EQ(outcome([&] { return FileDiff::parse(c.blocks, c.file); }), c.parsed);
    }
}

TEST(SearchReplace, AdjustsEachBlockToItsFile) {
    struct Case {
        std::string_view rule;
        std::string search;
        std::string replace;
        std::string file;
        SearchReplace adjusted;
        std::string applied;
    };
    // Rule 4 worked through: search "foo\n" on file "x\nfoo" has no trailing line feed to match,
    // so the feed moves to the front, giving "\nfoo" and "\nbar" and the file "x\nbar". In a CR LF
    // file the LF ends of both sides become CR LF; a file with LF before its first line end is
    // left as written.
    const Case cases[] = {
        {"1: the file is the search without its line feed", "foo\n", "bar\n", "foo", {"foo", "bar"}, "bar"},
        {"2: the file starts with the search", "foo\n", "bar\n", "foo\nx", {"foo\n", "bar\n"}, "bar\nx"},
        {"3: a line of the file is the search", "foo\n", "bar\n", "x\nfoo\ny", {"foo\n", "bar\n"}, "x\nbar\ny"},
        {"4: the last line, without line feed", "foo\n", "bar\n", "x\nfoo", {"\nfoo", "\nbar"}, "x\nbar"},
        {"4: deleting the last line takes its line feed", "foo\n", "", "x\nfoo", {"\nfoo", ""}, "x"},
        {"5: inside a line", "foo\n", "bar\n", "a foo b\n", {"foo", "bar\n"}, "a bar\n b\n"},
        {"CR LF file: 2 with CR LF ends", "foo\n", "bar\n", "foo\r\nx\r\n", {"foo\r\n", "bar\r\n"}, "bar\r\nx\r\n"},
        {"CR LF file: 3", "foo\nbaz\n", "bar\n", "x\r\nfoo\r\nbaz\r\n", {"foo\r\nbaz\r\n", "bar\r\n"},
         "x\r\nbar\r\n"},
        {"CR LF file: 4", "foo\n", "bar\n\n", "x\r\nfoo", {"\r\nfoo", "\r\nbar\r\n"}, "x\r\nbar\r\n"},
        {"CR LF file: CR LF in the block stays", "foo\r\n", "bar\n", "foo\r\n", {"foo\r\n", "bar\r\n"}, "bar\r\n"},
        {"LF file: untouched", "foo\n", "bar\n", "foo\nx\r\n", {"foo\n", "bar\n"}, "bar\nx\r\n"},
        {"no line end: untouched", "foo\n", "bar\n", "foo", {"foo", "bar"}, "bar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const auto parsed = FileDiff::parse(block(c.search, c.replace), c.file);
        // Each case is one block, so exactly one adjusted pair must come back.
        ASSERT_EQ(parsed.size(), 1u);
        EXPECT_EQ(parsed.front(), c.adjusted);
        // Applying the adjusted pair to the same file also checks that the adjustment matches the
        // file.
        EXPECT_EQ(FileDiff::apply(parsed, c.file), c.applied);
    }
}

TEST(SearchReplace, AppliesBlocksInOrderOnWholeCharacters) {
    using Applied = std::variant<std::string, Thrown>;
    struct Case {
        std::string_view name;
        std::vector<SearchReplace> changes;
        std::string text;
        Applied applied;
    };
    // Blocks apply one after another on the text so far, replacing the first occurrence only; a
    // match must cover whole characters, compared byte for byte without normalising, so "e" inside
    // "e" plus a combining accent is skipped and the later plain "e" is replaced.
    const Case cases[] = {
        {"no blocks", {}, "\nabc", std::string("\nabc")},
        {"the second block sees the first one's text", {{"a\n", "b\n"}, {"b\n", "c\n"}}, "a\n", std::string("c\n")},
        {"a search the first block replaced is not found", {{"a\n", "b\n"}, {"a\n", "c\n"}}, "a\nx\n",
         notFound("a\n")},
        {"the first occurrence only", {{"x", "y"}}, "x x", std::string("y x")},
        {"an empty search inserts at the start", {{"", "top\n"}}, "x", std::string("top\nx")},
        {"a leading line feed the blocks made goes", {{"foo", "\nbar"}}, "foo\nx", std::string("bar\nx")},
        {"a file's own leading blank line stays", {{"x\n", "y\n"}}, "\nx\n", std::string("\ny\n")},
        {"a leading CR LF stays", {{"foo", "\r\nbar"}}, "foo", std::string("\r\nbar")},
        {"e is not found inside e with an accent", {{"e", "o"}}, "e\u0301e", std::string("e\u0301o")},
        {"nor only inside it", {{"e", "o"}}, "e\u0301", notFound("e")},
        {"a whole accented character is", {{"e\u0301", "o"}}, "xe\u0301", std::string("xo")},
        {"bytes, not canonical equivalence", {{"\u00E9", "o"}}, "e\u0301", notFound("\u00E9")},
        {"half of an emoji with skin tone", {{"\U0001F44B", "!"}}, "\U0001F44B\U0001F3FD", notFound("\U0001F44B")},
        {"half of CR LF", {{"\r", "x"}}, "a\r\n", notFound("\r")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome([&] { return FileDiff::apply(c.changes, c.text); }), c.applied);
    }
}

TEST(SearchReplace, AnEmptySearchBeforeAnotherBlockNeverReachesTheFile) {
    const std::string file = "a\nc\n";
    // The first block's search swallows the second block's markers, so one pair comes back.
    const auto changes = FileDiff::parse("<<<<<<< SEARCH\n=======\nx\n>>>>>>> REPLACE\n" + block("c\n", "d\n"), file);
    ASSERT_EQ(changes.size(), 1u);
    // That long search is not in the file, so apply reports it as not found rather than writing
    // anything.
    const std::variant<std::string, Thrown> expected = notFound(changes[0].search);
    EXPECT_EQ(outcome([&] { return FileDiff::apply(changes, file); }), expected);
}

TEST(SearchReplace, RefusesWorkBeyondItsLimits) {
    // Each block searches the whole text, so the blocks times the text's size
    // are bounded, as are the block text and the text themselves.
    const std::string oneBlock = block("a\n", "b\n");
    std::string manyBlocks;
    // About 3,000 blocks, each with a line feed after its end marker.
    for (int i = 0; i < 3'000; ++i) manyBlocks += oneBlock + "\n";
    const std::string megabyte(std::size_t{1} << 20, 'x');
    // 33 MiB, just over the 32 MiB limit on content.
    const std::string huge(std::size_t{33} << 20, 'x');
    struct Case {
        std::string_view name;
        std::function<std::string()> run;
        std::string message;
    };
    const Case cases[] = {
        {"a block text over 8 MiB",
         [&] {
             // The 8 MiB of spaces after a valid block would be allowed white space, so only the
             // size check can refuse it.
             FileDiff::parse(oneBlock + std::string(std::size_t{8} << 20, ' '), "a\n");
             return std::string();
         },
         "The diff is too large to read."},
        {"3,000 blocks on 1 MiB",
         [&] {
             FileDiff::parse(manyBlocks, megabyte);
             return std::string();
         },
         "The diff has too many blocks for the size of the content."},
        {"3,000 changes on 1 MiB",
         [&] { return FileDiff::apply(std::vector<SearchReplace>(3'000, {"x", "y"}), megabyte); },
         "The diff has too many blocks for the size of the content."},
        {"a text over 32 MiB", [&] { return FileDiff::apply({{"x", "y"}}, huge); },
         "The content is too large to apply a diff to."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = outcome(c.run);
        // Every case must throw; a returned value fails before the message is read.
        ASSERT_TRUE(std::holds_alternative<Thrown>(result));
        EXPECT_EQ(std::get<Thrown>(result).localized, c.message);
    }
    // The same 3,000 blocks pass on a two-byte file, so the bound is on the product, not the
    // count.
    EXPECT_EQ(FileDiff::parse(manyBlocks, "a\n").size(), 3'000u);  // many blocks on a small file are fine
}

TEST(SearchReplace, ThreadsParseAndApplyIndependently) {
    // Non-ASCII text, so every thread walks characters with ICU.
    const std::string file = "caf\u00E9\ne\u0301 \U0001F44B\U0001F3FD\nend\n";
    const std::string blocks = block("e\u0301 \U0001F44B\U0001F3FD\n", "\u00E8\n") + "\n" + block("end\n", "fin\n");
    // The reference result is computed once on this thread before any others start.
    const std::string expected = FileDiff::apply(FileDiff::parse(blocks, file), file);
    ASSERT_EQ(expected, "caf\u00E9\n\u00E8\nfin\n");
    std::atomic<int> wrong{0};
    {
        // Each jthread joins when the vector is destroyed at the end of this block, so all counts
        // are final before wrong is read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 100; ++i) {
                    // Each thread does 100 full parse-and-apply runs and counts any result that
                    // differs from the reference.
                    if (FileDiff::apply(FileDiff::parse(blocks, file), file) != expected) ++wrong;
                }
            });
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(SearchReplace, MatcherFindsWhatTheRegexEngineFinds) {
    // Texts made of marker fragments, whole and broken, with ordinary text
    // between them; the regex engine with the replacement group made lazy is
    // the reference.
    const std::string_view fragments[] = {
        "<<<<<<< SEARCH\n", "=======\n", ">>>>>>> REPLACE", ">>>>>>> REPLACE\n", "\n", "a", "b\n", " ", "\u00E9\n",
        "<<<<<<< SEARCH", "=======", ">>>>>>>", "<", "=", "x=======\n", "\n=======\n",
    };
    // A fixed seed makes every run produce the same 3,000 texts, so a failure can be reproduced.
    std::mt19937 random(1403);
    int withBlocks = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Each text joins between 1 and 24 fragments.
        const int length = 1 + static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) text += fragments[random() % std::size(fragments)];
        const auto found = FileDiff::detail::findBlocks(text);
        // The printed text on failure is the input that made the finder and the regex disagree.
        ASSERT_EQ(found, testing::regexBlocks(text)) << ::testing::PrintToString(text);
        if (!found.empty()) ++withBlocks;
    }
    // Guards against a generator that almost never forms a block, which would make the comparison
    // check little.
    EXPECT_GT(withBlocks, 300);  // the generator does reach blocks
}

}  // namespace
}  // namespace tolvane
