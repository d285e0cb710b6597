/*
 * Runs SourceModificationHelpers::update over a table of cases, each on a fresh in-memory buffer
 * that records its edit calls. Each case gives the starting lines, a FileChange built with the
 * small helpers below, and what must hold afterwards: the lines, the selections, the edit calls in
 * order, the thrown message and the single error line logged. The failing cases expect the lines
 * unchanged and no edit recorded, so they check that every line is validated before any edit runs.
 * The passing cases fix the edit order: removals from the highest line down, insertions from the
 * lowest up.
 */
#include "FileDiffFoundation.h"
#include "InMemoryTextBuffer.h"

#include "AppFoundation.h"
#include "LoggingServiceInterface.h"
#include "SystemLog.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using testing::InMemoryTextBuffer;

// Every helper passes the character range {0, 0}; no case here varies it.
LineChange removed(std::int64_t line, std::string content) {
    return LineChange::removed(line, {0, 0}, std::move(content));
}
LineChange added(std::int64_t line, std::string content) { return LineChange::added(line, {0, 0}, std::move(content)); }
// Old and new line get the same number.
LineChange unchanged(std::int64_t line, std::string content) {
    return LineChange::unchanged(line, line, {0, 0}, std::move(content));
}

// The URL, the empty old and suggested content and the id "c" are the same for every case; only
// the line changes and the new selections vary. With newSelections left absent, a passing case
// expects the buffer's saved selection to remain.
FileChange change(std::vector<LineChange> lines, std::optional<std::vector<TextRange>> newSelections = std::nullopt) {
    return FileChange(*URL::fromString("file:///tmp/a.swift"), "", "", std::move(lines), std::move(newSelections), "c");
}

// Every buffer starts with this selection.
const TextRange savedSelection{{0, 1}, {0, 2}};
// Differs from savedSelection, so a case can tell whether the new selections replaced the saved
// one.
const TextRange newSelection{{1, 0}, {1, 3}};

TEST(SourceModification, UpdateChecksEveryLineBeforeItEdits) {
    struct Case {
        std::string_view name;
        std::vector<std::string> lines;
        FileChange change;
        std::vector<std::string> expectedLines;
        std::vector<TextRange> expectedSelections;
        // The buffer's edit calls in the order they ran, written as "removeLine(n)" or
        // "insert(n)".
        std::vector<std::string> expectedEdits;
        // The thrown message and the logged line, when it fails.
        std::string thrown;
        // Both stay empty for a case that must succeed. The check below adds the "[Error] " prefix
        // to a non-empty logged line.
        std::string logged;
    };
    const std::vector<std::string> abc{"a\n", "b\n", "c\n"};
    const Case cases[] = {
        {"nothing to change restores the saved selections", abc, change({}), abc, {savedSelection}, {}, "", ""},
        {"nothing to change sets the new selections", abc, change({}, std::vector{newSelection}), abc,
         {newSelection}, {}, "", ""},
        {"empty new selections leave none", abc, change({}, std::vector<TextRange>{}), abc, {}, {}, "", ""},
        {"indentation, trailing blanks and line ends do not count", {"    foo  \n"}, change({unchanged(0, "foo")}),
         {"    foo  \n"}, {savedSelection}, {}, "", ""},
        {"CR LF matches LF", {"foo\r\n", "x\r\n"}, change({removed(0, "foo\n"), added(0, "bar\r\n")}),
         {"bar\r\n", "x\r\n"}, {savedSelection}, {"removeLine(0)", "insert(0)"}, "", ""},
        {"canonically equivalent text matches", {"caf\u00E9\n"}, change({unchanged(0, "cafe\u0301\n")}),
         {"caf\u00E9\n"}, {savedSelection}, {}, "", ""},
        {"an inner space differs", {"    foo  \n"}, change({unchanged(0, "fo o")}), {"    foo  \n"}, {}, {},
         "Unchanged line 0 content does not match buffer content. Expected: 'fo o', Actual: 'foo'",
         "Unchanged line 0 content mismatch. Expected: 'fo o', Actual: 'foo'"},
        {"letter case differs", {"foo\n"}, change({removed(0, "Foo\n")}), {"foo\n"}, {}, {},
         "Line 0 content does not match expected content for removal. Expected: 'Foo', Actual: 'foo'",
         "Line 0 content mismatch. Expected: 'Foo', Actual: 'foo'"},
        {"a removal fails after an added line", abc, change({added(0, "z\n"), removed(1, "x\n")}), abc, {}, {},
         "Line 1 content does not match expected content for removal. Expected: 'x', Actual: 'b'",
         "Line 1 content mismatch. Expected: 'x', Actual: 'b'"},
        {"removals run from the bottom up", {"0\n", "1\n", "2\n", "3\n", "4\n", "5\n"},
         change({removed(2, "2"), removed(5, "5"), removed(3, "3")}), {"0\n", "1\n", "4\n"}, {savedSelection},
         {"removeLine(5)", "removeLine(3)", "removeLine(2)"}, "", ""},
        {"insertions run from the top down", abc, change({added(4, "y\n"), added(1, "x\n")}),
         {"a\n", "x\n", "b\n", "c\n", "y\n"}, {savedSelection}, {"insert(1)", "insert(4)"}, "", ""},
        {"equal new lines keep list order", {"a\n"}, change({added(0, "x\n"), added(0, "y\n")}),
         {"y\n", "x\n", "a\n"}, {savedSelection}, {"insert(0)", "insert(0)"}, "", ""},
        {"replacing the one line", {"old\n"},
         change({removed(0, "old\n"), added(0, "new\n")}, std::vector{newSelection}), {"new\n"}, {newSelection},
         {"removeLine(0)", "insert(0)"}, "", ""},
        {"a full-file change", abc,
         change({unchanged(0, "a\n"), removed(1, "b\n"), added(1, "B\n"), unchanged(2, "c\n")}),
         {"a\n", "B\n", "c\n"}, {savedSelection}, {"removeLine(1)", "insert(1)"}, "", ""},
        {"an unchanged line past the end", {"a\n", "b\n"}, change({unchanged(3, "x")}), {"a\n", "b\n"}, {}, {},
         "Failed to read line 3 from buffer: Index 3 is out of range for 2 lines.",
         "Failed to read line 3 from buffer for unchanged validation: Index 3 is out of range for 2 lines."},
        {"a removed line past the end", {"a\n", "b\n"}, change({removed(2, "x")}), {"a\n", "b\n"}, {}, {},
         "Failed to read line 2 from buffer: Index 2 is out of range for 2 lines.",
         "Failed to read line 2 from buffer for removal validation: Index 2 is out of range for 2 lines."},
        {"a line removed twice", abc, change({removed(1, "b"), removed(1, "b")}), abc, {}, {},
         "Line 1 is removed more than once.", "Line 1 is removed more than once."},
        {"of lines removed twice, the highest is named", abc,
         change({removed(1, "b"), removed(2, "c"), removed(1, "b"), removed(2, "c")}), abc, {}, {},
         "Line 2 is removed more than once.", "Line 2 is removed more than once."},
        {"an insertion past the end", {"a\n", "b\n"}, change({added(3, "x\n")}), {"a\n", "b\n"}, {}, {},
         "Cannot insert added line at 3: the buffer has 2 lines at that point.",
         "Cannot insert added line at 3: the buffer has 2 lines at that point."},
        {"an insertion past the end after a removal", abc, change({removed(0, "a"), added(3, "x\n")}), abc, {}, {},
         "Cannot insert added line at 3: the buffer has 2 lines at that point.",
         "Cannot insert added line at 3: the buffer has 2 lines at that point."},
        {"insertions fit one after another", {"a\n"}, change({added(2, "y\n"), added(1, "x\n")}),
         {"a\n", "x\n", "y\n"}, {savedSelection}, {"insert(1)", "insert(2)"}, "", ""},
        {"a negative insertion", {"a\n"}, change({added(-1, "x\n")}), {"a\n"}, {}, {},
         "Cannot insert added line at -1: the buffer has 1 lines at that point.",
         "Cannot insert added line at -1: the buffer has 1 lines at that point."},
    };
    for (const auto& c : cases) {
        // Tags any failed expectation with the case's name.
        SCOPED_TRACE(c.name);
        InMemoryTextBuffer buffer(c.lines, {savedSelection});
        // Collects only what this case logs.
        ScopedLogCapture capture;
        // Stays empty when update does not throw, which matches the empty thrown of a passing
        // case.
        std::string thrown;
        try {
            SourceModificationHelpers::update(buffer, c.change);
        } catch (const AppError& error) {
            thrown = error.localizedDescription();
        }
        EXPECT_EQ(thrown, c.thrown);
        // A case with no logged line expects nothing in the default logger's category; otherwise
        // it expects exactly one error line.
        EXPECT_EQ(capture.texts(defaultLogger()->category()),
                  c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{"[Error] " + c.logged});
        EXPECT_EQ(buffer.lines(), c.expectedLines);
        EXPECT_EQ(buffer.getSelections(), c.expectedSelections);
        // An empty list on a failing case shows that validation stopped the update before its
        // first edit.
        EXPECT_EQ(buffer.edits(), c.expectedEdits);
    }
}

}  // namespace
}  // namespace tolvane
