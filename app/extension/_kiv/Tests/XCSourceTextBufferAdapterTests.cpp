// The editor's buffer seen through the diff engine's interface: every
// failure in the buffer's words, what each operation does to the lines and
// selections, and a large change applied as the plain test buffer applies it.
#include "_kiv.h"

#include "FileChangeBuilder.h"
#include "InMemoryTextBuffer.h"
#include "TestSupport.h"

#include "Unicode.h"

#include <gmock/gmock.h>

namespace tolvane {
namespace {

using ::testing::ElementsAre;

// linesOf wraps the lines in buffer contents, leaving the selections at their defaults.
XCSourceTextBufferContents linesOf(std::vector<XCSourceTextLine> lines) { return {.lines = std::move(lines)}; }

// The last line has no line end, as a file's last line can.
const std::vector<XCSourceTextLine> threeLines{std::string("a\n"), std::string("b\n"), std::string("c")};

TEST(XCSourceTextBufferAdapter, ReportsEachFailureAsTheBuffersErrorAndChangesNothing) {
    enum class Operation { read, readInPlace, insert, remove };
    // Read and remove accept 0..count-1, while insert also accepts count. For an empty buffer, the
    // message prints the upper bound as count-1, which is -1.
    const struct {
        std::vector<XCSourceTextLine> lines;
        Operation operation;
        std::int64_t index;
        std::string message;
    } cases[] = {
        {{}, Operation::read, 0, "Index 0 out of bounds. Buffer has 0 lines (valid range: 0..-1)."},
        {threeLines, Operation::read, -1, "Index -1 is negative. Buffer has 3 lines."},
        {threeLines, Operation::read, 3, "Index 3 out of bounds. Buffer has 3 lines (valid range: 0..2)."},
        {{std::string("a\n"), XCSourceTextBufferObject{"NSNumber"}, std::string("c")}, Operation::read, 1,
         "Failed to cast line at index 1 to String. Actual type: NSNumber. Buffer has 3 lines."},
        {threeLines, Operation::insert, 4, "Index 4 out of bounds. Buffer has 3 lines (valid range: 0..3)."},
        {threeLines, Operation::insert, -1, "Index -1 is negative. Buffer has 3 lines."},
        {threeLines, Operation::remove, 3, "Index 3 out of bounds. Buffer has 3 lines (valid range: 0..2)."},
        {{}, Operation::remove, 0, "Index 0 out of bounds. Buffer has 0 lines (valid range: 0..-1)."},
        {threeLines, Operation::remove, -2, "Index -2 is negative. Buffer has 3 lines."},
    };
    for (const auto& c : cases) {
        // A read fails alike whether it copies the line or lends it in place.
        std::vector<Operation> operations{c.operation};
        // Each read case runs twice: once copying the line, and once lending it to a callback.
        if (c.operation == Operation::read) operations.push_back(Operation::readInPlace);
        for (const Operation operation : operations) {
            XCSourceTextBuffer buffer(linesOf(c.lines));
            XCSourceTextBufferAdapter adapter(buffer);
            // lent must stay false, because a failing read must not call the callback.
            bool lent = false;
            try {
                switch (operation) {
                    case Operation::read: adapter.line(c.index); break;
                    case Operation::readInPlace: adapter.readLine(c.index, [&](std::string_view) { lent = true; }); break;
                    case Operation::insert: adapter.insert("x\n", c.index); break;
                    case Operation::remove: adapter.removeLine(c.index); break;
                }
                // This is reached only when the operation returned instead of throwing.
                ADD_FAILURE() << c.message << ": nothing thrown";
            } catch (const NSError& error) {
                EXPECT_EQ(error.domain(), "XCSourceTextBuffer");
                EXPECT_EQ(error.code(), 0);
                // The error carries exactly one userInfo entry, whose text is the localized
                // description.
                EXPECT_EQ(error.userInfo().size(), 1u);
                EXPECT_EQ(error.localizedDescription(), c.message);
            }
            EXPECT_FALSE(lent) << c.message;
            // The lines are compared after the failure to show that a rejected operation left the
            // buffer as it was.
            EXPECT_EQ(buffer.contents().lines, c.lines) << c.message;
        }
    }
}

TEST(XCSourceTextBufferAdapter, MapsLinesAndSelectionsOntoTheBuffer) {
    XCSourceTextBuffer buffer({.lines = threeLines, .selections = {{{0, 0}, {0, 1}}}});
    XCSourceTextBufferAdapter adapter(buffer);

    // Inserting at the line count appends. The text is stored as given, even without a line end.
    adapter.insert("no line end", 3);
    EXPECT_EQ(adapter.lineCount(), 4);
    EXPECT_EQ(adapter.line(3), "no line end") << "appended as given";
    std::string lent;
    adapter.readLine(1, [&](std::string_view text) { lent = text; });
    EXPECT_EQ(lent, "b\n") << "lent as the buffer holds it";
    adapter.removeLine(0);
    // The lines are concatenated as held: "b\n" + "c" + "no line end" gives "b\ncno line end".
    EXPECT_EQ(adapter.completeBuffer(), "b\ncno line end");

    // set appends to the selections the buffer already has, so the original {0,0}-{0,1} range
    // stays first.
    adapter.set({{{1, 0}, {1, 2}}, {{2, 0}, {2, 0}}});
    EXPECT_THAT(adapter.getSelections(),
                ElementsAre(TextRange{{0, 0}, {0, 1}}, TextRange{{1, 0}, {1, 2}}, TextRange{{2, 0}, {2, 0}}));
    // The adapter writes straight through, so the buffer's own selections match.
    EXPECT_THAT(buffer.selections(), ElementsAre(XCSourceTextRange{{0, 0}, {0, 1}}, XCSourceTextRange{{1, 0}, {1, 2}},
                                                 XCSourceTextRange{{2, 0}, {2, 0}}));
    adapter.removeSelections();
    EXPECT_THAT(adapter.getSelections(), ElementsAre());
}

// changeOf builds a FileChange around the given line changes, holding the other constructor
// arguments fixed across cases.
FileChange changeOf(std::vector<LineChange> lines) {
    return FileChange(*URL::fromString("file:///tmp/a.swift"), "", "", std::move(lines), std::nullopt, "c");
}

// update reads lines through the adapter, and a failed read is reported as "Failed to read line N
// from buffer: " followed by the buffer's own message. Both sides are trimmed before they are
// compared, so "  C\n" against "  c \r\n" reports 'C' against 'c'.
TEST(XCSourceTextBufferAdapter, AChangeChecksTheBuffersLinesInTheBuffersWords) {
    const std::vector<XCSourceTextLine> withObject{std::string("a\n"), XCSourceTextBufferObject{"NSNumber"},
                                                   std::string("  c \r\n")};
    const struct {
        std::string name;
        std::vector<LineChange> lines;
        std::string thrown;  // none when it applies
        std::vector<XCSourceTextLine> after;
    } cases[] = {
        {"a line that is not text",
         {LineChange::unchanged(0, 0, {}, "a\n"), LineChange::removed(1, {}, "1\n")},
         "Failed to read line 1 from buffer: Failed to cast line at index 1 to String. Actual type: NSNumber. "
         "Buffer has 3 lines.",
         withObject},
        {"a line past the end", {LineChange::unchanged(3, 3, {}, "d\n")},
         "Failed to read line 3 from buffer: Index 3 out of bounds. Buffer has 3 lines (valid range: 0..2).",
         withObject},
        {"a line that differs after trimming", {LineChange::removed(2, {}, "  C\n")},
         "Line 2 content does not match expected content for removal. Expected: 'C', Actual: 'c'", withObject},
        {"an unchanged line that differs", {LineChange::unchanged(0, 0, {}, "b\n")},
         "Unchanged line 0 content does not match buffer content. Expected: 'b', Actual: 'a'", withObject},
        {"a line equal only once trimmed", {LineChange::removed(2, {}, "c"), LineChange::added(2, {}, "C\n")}, "",
         {std::string("a\n"), XCSourceTextBufferObject{"NSNumber"}, std::string("C\n")}},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE labels every expectation in this iteration with the case name.
        SCOPED_TRACE(c.name);
        XCSourceTextBuffer buffer(linesOf(withObject));
        XCSourceTextBufferAdapter adapter(buffer);
        std::string thrown;
        try {
            SourceModificationHelpers::update(adapter, changeOf(c.lines));
        } catch (const AppError& error) {
            thrown = error.localizedDescription();
        }
        // An empty string means the change applied without throwing.
        EXPECT_EQ(thrown, c.thrown);
        // Every rejected change leaves all three lines, the non-text one included, exactly as they
        // were.
        EXPECT_EQ(buffer.contents().lines, c.after);
    }
}

TEST(XCSourceTextBufferAdapter, AppliesALargeChangeAsThePlainBufferDoes) {
    // The 20,000-line run is skipped under the thread sanitizer for the reason the support code
    // gives.
    if (testing::threadSanitized) GTEST_SKIP() << testing::singleThreadedSkipReason;
    std::string text;
    for (int line = 0; line < 20'000; ++line) text += "line " + std::to_string(line) + (line % 5 ? "\n" : "\r\n");
    std::map<std::int64_t, std::vector<std::string>> replacements;
    for (std::int64_t line = 3; line < 20'000; line += 7) replacements[line] = {"new " + std::to_string(line) + "\n"};
    replacements[0] = {"inserted\n", "line 0\r\n"};
    // An empty replacement removes the last line.
    replacements[19'999] = {};
    const FileChange change = testing::fileChangeReplacingLines(text, replacements);

    std::vector<std::string> lines;
    for (std::string_view line : unicode::splitLines(text)) lines.emplace_back(line);
    testing::InMemoryTextBuffer plain(lines, {{{1, 0}, {1, 0}}});
    SourceModificationHelpers::update(plain, change);

    XCSourceTextBuffer buffer({.lines = std::vector<XCSourceTextLine>(lines.begin(), lines.end()),
                               .selections = {{{1, 0}, {1, 0}}}});
    XCSourceTextBufferAdapter adapter(buffer);
    SourceModificationHelpers::update(adapter, change);

    // Both buffers must end with the same text, that text must equal the change's suggested new
    // content, and the selections must match too.
    EXPECT_EQ(adapter.completeBuffer(), plain.completeBuffer());
    EXPECT_EQ(adapter.completeBuffer(), change.suggestedNewContent);
    EXPECT_EQ(adapter.getSelections(), plain.getSelections());
}

}  // namespace
}  // namespace tolvane
