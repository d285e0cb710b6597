/*
 * Tests the character diff from end to end and in its steps. `getCharacterDiff` runs git's word
 * diff, and `characterDiffToLineChanges` reads it into runs per line with the index of the first
 * line shown. Results are compared as `debugDescription` strings, where {-…-} marks removed text
 * and {+…+} added text. Table cases, a locale case, hunk handling and a random-text check that
 * every run lies on both texts cover the whole path. Direct cases cover `wholeCharacterRuns`,
 * `refineWordChanges` and `merged`.
 */
#include "FileDiffFoundation.h"
#include "GitTestSupport.h"
#include "Unicode.h"
#include "internal/WordRuns.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace tolvane {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The result as `debugDescription` lines, which read like the diff.
struct Described {
    // One description per line of runs, in order.
    std::vector<std::string> lines;
    std::int64_t firstDiffLine = 0;

    // Two results are equal only when both the lines and the first line index match.
    friend bool operator==(const Described&, const Described&) = default;
    // Lets gtest print a failed comparison as the lines together with their starting line.
    friend void PrintTo(const Described& described, std::ostream* out) {
        *out << ::testing::PrintToString(described.lines) << " from line " << described.firstDiffLine;
    }
};

Described described(const CharacterDiffLines& result) {
    Described made{{}, result.firstDiffLine};
    for (const auto& line : result.lineChanges) made.lines.push_back(FileDiff::debugDescription(line));
    return made;
}

// The full path: git's diff of the two texts, read back into lines and then described.
Described characterDiff(std::string_view oldText, std::string_view newText) {
    return described(
        FileDiff::characterDiffToLineChanges(FileDiff::getCharacterDiff(oldText, newText), oldText, newText));
}

std::string numbered(int count, int changedLine = -1, std::string_view changed = {}) {
    std::string text;
    for (int i = 0; i < count; ++i) text += i == changedLine ? std::string(changed) : fmt::format("line {}\n", 100 + i);
    return text;
}

TEST(CharacterDiff, ReadsRunsLineByLine) {
    const struct {
        std::string name;
        std::string oldText;
        std::string newText;
        Described expected;
    } cases[] = {
        {"equal texts", "same\n", "same\n", {{}, 0}},
        {"a word changed in part shows whole", "cat", "car", {{"{-cat-}{+car+}"}, 0}},
        {"the line before a change stays, quiet lines after it go", "a\nb\nc\n", "a\nx\nc\n",
         {{"a\n", "{-b-}{+x+}\n"}, 0}},
        {"quiet context around a change in the middle of line 29 goes", numbered(40), numbered(40, 29, "line 1x9\n"),
         {{"line {-129-}{+1x9+}\n"}, 29}},
        {"the line before a change at the start of line 29 stays", numbered(40), numbered(40, 29, "xine 129\n"),
         {{"line 128\n", "{-line-}{+xine+} 129\n"}, 28}},
        {"each punctuation character is a word of its own", "a+b", "a-b", {{"a{-+-}{+-+}b"}, 0}},
        {"a space after a changed word stays unchanged", "foo bar", "fox bar", {{"{-foo-}{+fox+} bar"}, 0}},
        {"a line feed only the old text has at the end", "abc\n", "abc", {{"abc{-\n-}"}, 0}},
        {"a line feed only the new text has at the end", "abc", "abc\n", {{"abc{+\n+}"}, 0}},
        {"a removed line", "a\nb\nc\n", "a\nc\n", {{"a\n", "{-b\n-}"}, 0}},
        {"an added line", "a\nc\n", "a\nb\nc\n", {{"a\n", "{+b\n+}"}, 0}},
        // The decomposed accent and the skin tone change inside one
        // character: git cuts it, the runs hold it whole. (git's output is
        // trimmed, so a last common line feed does not show.)
        {"a combining accent changed", "caf" "e\u0301\n", "caf" "e\u0300\n", {{"{-caf" "e\u0301-}{+caf" "e\u0300+}"}, 0}},
        {"a skin tone changed", "ok 👍🏻!\n", "ok 👍🏿!\n", {{"ok {-👍🏻-}{+👍🏿+}!"}, 0}},
        {"a combining mark removed", "na\u0308ive\nend\n", "naive\nend\n", {{"{-na\u0308ive-}{+naive+}\n"}, 0}},
        // git keeps the CR of a CR LF inside the run: the line is added or
        // removed all the same.
        {"a line added to a CR LF file", "a\r\nb\r\n", "a\r\nc\r\nb\r\n", {{"a\r\n", "{+c\r\n+}"}, 0}},
        {"a line removed from a CR LF file", "a\r\nb\r\nc\r\n", "a\r\nc\r\n", {{"a\r\n", "{-b\r\n-}"}, 0}},
        {"a line end changed from LF to CR LF", "x\nz", "y\r\nz", {{"{-x\n-}", "{+y\r\n+}"}, 0}},
    };
    // The case's name is shown with any failure.
    for (const auto& c : cases) EXPECT_EQ(characterDiff(c.oldText, c.newText), c.expected) << c.name;
}

TEST(CharacterDiff, DoesNotDependOnTheCallersLocale) {
    // Under the C locale a "." of git's would split é into two bytes.
    testing::ScopedEnvironmentVariable locale("LC_ALL", "C");
    // é and è are single code points of two UTF-8 bytes each, so one split byte would show as
    // broken runs.
    EXPECT_EQ(characterDiff("é", "è"), (Described{{"{-é-}{+è+}"}, 0}));
    EXPECT_EQ(characterDiff("x = \"ça\"\n", "x = \"là\"\n"), (Described{{"x = \"{-ça-}{+là+}\""}, 0}));
}

TEST(CharacterDiff, ChangesFarApartStayOneHunk) {
    const std::string oldText = numbered(30);
    std::string newText = numbered(30, 2, "line 1X2\n");
    newText.replace(newText.find("127"), 3, "1Y7");
    const std::string diff = FileDiff::getCharacterDiff(oldText, newText);
    // The texts contain no '@', so four of them mean exactly one "@@ … @@" header; two headers
    // would give eight.
    EXPECT_EQ(std::ranges::count(diff, '@'), 4) << diff;  // one header
    const Described result = described(FileDiff::characterDiffToLineChanges(diff, oldText, newText));
    EXPECT_EQ(result.firstDiffLine, 2);
    // The lines run from 2 through 27, which is 26 in all.
    ASSERT_EQ(result.lines.size(), 26u);
    EXPECT_EQ(result.lines.front(), "line {-102-}{+1X2+}\n");
    EXPECT_EQ(result.lines.back(), "line {-127-}{+1Y7+}\n");
}

TEST(CharacterDiff, AHunkHeaderInsideTheBodyIsReadAndPassed) {
    // What git writes for two changes twelve lines apart without the wide
    // context: the second header stands inside the body.
    const std::string oldText = numbered(15);
    std::string newText = numbered(15, 1, "line 1X1\n");
    newText.replace(newText.find("113"), 3, "1Y3");
    // A hand-written diff with a second hunk header inside the body.
    const std::string diff = "@@ -1,5 +1,5 @@\nline 100\nline 1[-01-]{+X1+}\nline 102\nline 103\nline 104\n"
                             "@@ -11,5 +11,5 @@\nline 110\nline 111\nline 112\nline 1[-13-]{+Y3+}\nline 114";
    const CharacterDiffLines result = FileDiff::characterDiffToLineChanges(diff, oldText, newText);
    // The second header is read as common text and the scan moves on: the
    // first change is right, the second is still found, and every run is
    // text of the diff (nothing is read outside either text).
    ASSERT_FALSE(result.lineChanges.empty());
    EXPECT_EQ(result.firstDiffLine, 1);
    EXPECT_EQ(FileDiff::debugDescription(result.lineChanges.front()), "line {-101-}{+1X1+}\n");
    EXPECT_THAT(FileDiff::debugDescription(result.lineChanges.back()),
                ::testing::AllOf(::testing::HasSubstr("{-113"), ::testing::HasSubstr("1Y3")));
    for (const auto& line : result.lineChanges) {
        // An empty run would mean a piece was read from outside either text.
        for (const auto& run : line) EXPECT_FALSE(run.text.empty());
    }
}

// Walks both texts as the presentation does, with two cursors counting
// characters, and checks that every run is the text it stands on.
void expectRunsOnTheTexts(const CharacterDiffLines& result, const std::string& oldText, const std::string& newText,
                          const std::string& context) {
    // Each index addresses its text by character count, the same unit the cursors use.
    const unicode::GraphemeIndex oldIndex(oldText);
    const unicode::GraphemeIndex newIndex(newText);
    const auto lineStart = [](const std::string& text, std::int64_t line) {
        const auto starts = unicode::lineStartOffsets(text);
        return starts[static_cast<std::size_t>(std::min<std::int64_t>(line, static_cast<std::int64_t>(starts.size()) - 1))];
    };
    // Both cursors start at the first line shown, in their own texts.
    std::size_t oldCursor = lineStart(oldText, result.firstDiffLine);
    std::size_t newCursor = lineStart(newText, result.firstDiffLine);
    for (std::size_t line = 0; line < result.lineChanges.size(); ++line) {
        const auto& runs = result.lineChanges[line];
        ASSERT_FALSE(runs.empty()) << context;
        // Every line but the last must end with a line feed, or the lines would not follow the
        // texts.
        if (line + 1 < result.lineChanges.size()) {
            EXPECT_TRUE(runs.back().text.ends_with('\n')) << context;
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const CharacterLevelChange& run = runs[i];
            ASSERT_FALSE(run.text.empty()) << context;
            if (i > 0) {
                // Neighbouring runs of one line differ in type, so the runs come back merged.
                EXPECT_NE(run.type, runs[i - 1].type) << context;
            }
            const std::size_t count = unicode::graphemeCount(run.text);
            // Removed and unchanged runs lie on the old text, and added and unchanged runs on the
            // new. Each cursor moves only over the runs of its own text.
            if (run.type != DiffContentType::added) {
                ASSERT_LE(oldCursor + count, oldIndex.characterCount()) << context;
                EXPECT_EQ(oldIndex.substring({oldCursor, oldCursor + count}), run.text) << context;
                oldCursor += count;
            }
            if (run.type != DiffContentType::removed) {
                ASSERT_LE(newCursor + count, newIndex.characterCount()) << context;
                EXPECT_EQ(newIndex.substring({newCursor, newCursor + count}), run.text) << context;
                newCursor += count;
            }
        }
    }
}

// Small random texts of letters, marks, emoji with modifiers, punctuation
// and LF or CR LF ends.
TEST(CharacterDiff, RunsFitBothTextsForRandomEdits) {
    // The fixed seed keeps every round the same from run to run.
    std::mt19937 random(105);
    const std::vector<std::string> pieces{"a", "b", "ab", " ", "+", "e\u0301", "e\u0300", "\u0301", "👍", "👍🏻", "👍🏿",
                                          "é", "\r", "\n", "\r\n", "x1"};
    const auto text = [&] {
        std::string made;
        // Each text has 0 to 15 pieces, so empty texts come up too.
        for (int i = 0, count = static_cast<int>(random() % 16); i < count; ++i) made += pieces[random() % pieces.size()];
        return made;
    };
    for (int round = 0; round < 200; ++round) {
        const std::string oldText = text();
        const std::string newText = text();
        // The {:?} format escapes control characters, so CR and LF are visible in a failure.
        const std::string context = fmt::format("old {:?} new {:?}", oldText, newText);
        const CharacterDiffLines result = FileDiff::characterDiffToLineChanges(
            FileDiff::getCharacterDiff(oldText, newText), oldText, newText);
        expectRunsOnTheTexts(result, oldText, newText, context + " gave " + ::testing::PrintToString(described(result)));
        // Equal texts must give no lines at all.
        if (oldText == newText) {
            EXPECT_TRUE(result.lineChanges.empty()) << context;
        }
    }
}

using Runs = std::vector<CharacterLevelChange>;
CharacterLevelChange removedRun(std::string text) { return {std::move(text), DiffContentType::removed}; }
CharacterLevelChange addedRun(std::string text) { return {std::move(text), DiffContentType::added}; }
CharacterLevelChange unchangedRun(std::string text) { return {std::move(text), DiffContentType::unchanged}; }

TEST(CharacterDiff, WidensRunsToWholeCharacters) {
    const struct {
        Runs runs;
        Runs expected;
    } cases[] = {
        {{unchangedRun("e"), removedRun("\u0301"), addedRun("\u0300")},
         {removedRun("e\u0301"), addedRun("e\u0300")}},
        {{removedRun("a"), addedRun("o"), unchangedRun("\u0301x")},
         {removedRun("a\u0301"), addedRun("o\u0301"), unchangedRun("x")}},
        {{unchangedRun("ab"), removedRun("\u0301")}, {unchangedRun("a"), removedRun("b\u0301"), addedRun("b")}},
        {{unchangedRun("e"), addedRun("x"), unchangedRun("\u0301!")},
         {removedRun("e\u0301"), addedRun("ex\u0301"), unchangedRun("!")}},
        {{removedRun("x"), addedRun("y\r"), unchangedRun("\n")}, {removedRun("x\n"), addedRun("y\r\n")}},
        {{removedRun("c\r"), addedRun("d"), removedRun("\n")}, {removedRun("c\r\n"), addedRun("d")}},
        {{unchangedRun("a"), removedRun("b"), addedRun("c")}, {unchangedRun("a"), removedRun("b"), addedRun("c")}},
    };
    for (const auto& c : cases) {
        // The input runs are shown with any failure.
        EXPECT_EQ(FileDiff::detail::wholeCharacterRuns(c.runs), c.expected) << FileDiff::debugDescription(c.runs);
    }
}

TEST(CharacterDiff, RefinesMergesAndDescribesRuns) {
    // Adjacent runs of the same type are joined into one.
    EXPECT_EQ(FileDiff::merged({unchangedRun("a"), unchangedRun("b"), addedRun("c")}),
              (Runs{unchangedRun("ab"), addedRun("c")}));
    EXPECT_EQ(FileDiff::debugDescription({unchangedRun("a"), removedRun("b"), addedRun("c")}), "a{-b-}{+c+}");
    // A word whose first change is an addition shows the new word first.
    EXPECT_EQ(FileDiff::detail::refineWordChanges({unchangedRun("ab"), addedRun("x"), removedRun("c"), unchangedRun(" d")}),
              (Runs{addedRun("abx"), removedRun("abc"), unchangedRun(" d")}));
    // The empty removed run disappears, and "-" is not a letter or number, so it stays a lone
    // addition between unchanged runs.
    EXPECT_EQ(FileDiff::detail::refineWordChanges({unchangedRun("a"), removedRun(""), addedRun("-"), unchangedRun("b")}),
              (Runs{unchangedRun("a"), addedRun("-"), unchangedRun("b")}));
}

}  // namespace
}  // namespace tolvane
