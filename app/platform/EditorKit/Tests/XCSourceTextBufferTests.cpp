// The editor's buffer: its line array against a plain vector under many
// edits, its bounds, its snapshot, and its lock seen from another thread.
#include "EditorKit.h"

#include "TestSupport.h"

#include <gmock/gmock.h>

#include <atomic>
#include <random>
#include <thread>

namespace tolvane {
namespace {

using ::testing::ElementsAre;

// Three lines whose middle entry is an object rather than text, with one selection running from
// (0, 1) to (2, 0). Each call builds a new equal value, so a buffer can later be compared against
// an untouched copy.
XCSourceTextBufferContents threeLines() {
    return {.lines = {std::string("a\n"), XCSourceTextBufferObject{"NSNumber"}, std::string("c")},
            .selections = {{{0, 1}, {2, 0}}},
            .tabWidth = 2,
            .indentationWidth = 3,
            .usesTabsForIndentation = true,
            .contentUTI = "public.swift-source"};
}

// Runs 5000 random inserts and removals on the buffer and on a plain vector side by side. The
// fixed seed 7 makes any failing step repeat exactly. The test is skipped when
// `testing::threadSanitized` is set.
TEST(XCSourceTextBuffer, EditsItsLinesAsAPlainArrayWould) {
    if (testing::threadSanitized) GTEST_SKIP() << testing::singleThreadedSkipReason;
    std::mt19937 random(7);
    std::vector<XCSourceTextLine> expected;
    XCSourceTextBuffer buffer;
    for (int step = 0; step < 5000; ++step) {
        const auto count = static_cast<std::int64_t>(expected.size());
        // Removes about one step in three, and only when there is a line to remove, so the buffer
        // tends to grow over the run.
        if (count > 0 && random() % 3 == 0) {
            const auto at = static_cast<std::int64_t>(random() % static_cast<unsigned>(count));
            expected.erase(expected.begin() + at);
            buffer.removeLine(at);
        } else {
            // The range includes `count`, so appending past the last line is tested too. With 4
            // lines, `at` falls in 0..4.
            const auto at = static_cast<std::int64_t>(random() % static_cast<unsigned>(count + 1));
            XCSourceTextLine line = std::string("line ") + std::to_string(step) + "\n";
            expected.insert(expected.begin() + at, line);
            buffer.insertLine(line, at);
        }
        ASSERT_EQ(buffer.lineCount(), static_cast<std::int64_t>(expected.size()));
        if (!expected.empty()) {
            // Checks one random line both through `line` and through `lineInPlace`. The second
            // read happens while the guard from `lock()` is held, and the guard lasts until the
            // end of this block.
            const auto probe = static_cast<std::int64_t>(random() % expected.size());
            ASSERT_EQ(buffer.line(probe), expected[static_cast<std::size_t>(probe)]) << "step " << step;
            const auto held = buffer.lock();
            ASSERT_EQ(buffer.lineInPlace(probe), expected[static_cast<std::size_t>(probe)]) << "step " << step;
        }
    }
    // Compares the whole array once more at the end, through the snapshot.
    EXPECT_EQ(buffer.contents().lines, expected);
}

TEST(XCSourceTextBuffer, RefusesIndexesItDoesNotHaveAndChangesNothing) {
    XCSourceTextBuffer buffer(threeLines());
    // On three lines the valid read indexes are 0..2, so -1 and 3 are both one step outside the
    // range.
    EXPECT_THROW(buffer.line(-1), std::out_of_range);
    EXPECT_THROW(buffer.line(3), std::out_of_range);
    EXPECT_THROW(buffer.lineInPlace(-1), std::out_of_range);
    EXPECT_THROW(buffer.lineInPlace(3), std::out_of_range);
    EXPECT_THROW(buffer.removeLine(3), std::out_of_range);
    // Insertion accepts 0..lineCount, so 3 would append and 4 is the first bad index.
    EXPECT_THROW(buffer.insertLine(std::string("x"), 4), std::out_of_range);
    EXPECT_THROW(buffer.insertLine(std::string("x"), -1), std::out_of_range);
    // After every call above has thrown, the contents still equal a new fixture, so a refused call
    // changes nothing.
    EXPECT_EQ(buffer.contents(), threeLines());

    // In an empty buffer, index 0 cannot be read or removed, but it is valid for an insert.
    XCSourceTextBuffer empty;
    EXPECT_THROW(empty.line(0), std::out_of_range);
    EXPECT_THROW(empty.removeLine(0), std::out_of_range);
    empty.insertLine(std::string("only"), 0);
    EXPECT_EQ(empty.lineCount(), 1);
}

TEST(XCSourceTextBuffer, HoldsItsSettingsSelectionsAndTextAsGiven) {
    XCSourceTextBuffer buffer(threeLines());
    EXPECT_EQ(buffer.tabWidth(), 2);
    EXPECT_EQ(buffer.indentationWidth(), 3);
    EXPECT_TRUE(buffer.usesTabsForIndentation());
    EXPECT_EQ(buffer.contentUTI(), "public.swift-source");
    // The complete text joins the text lines, "a\n" and "c"; the object line contributes nothing.
    EXPECT_EQ(buffer.completeBuffer(), "a\nc") << "an object adds no text";

    // The new selection is added after the one from the fixture, as the next check shows.
    buffer.addSelection({{1, 0}, {1, 0}});
    EXPECT_THAT(buffer.selections(), ElementsAre(XCSourceTextRange{{0, 1}, {2, 0}}, XCSourceTextRange{{1, 0}, {1, 0}}));
    buffer.removeAllSelections();
    EXPECT_THAT(buffer.selections(), ElementsAre());
}

// The editor's hand-back waits for an edit under the lock, so it sees all of
// it or none.
TEST(XCSourceTextBuffer, ASnapshotWaitsForTheHolderOfTheLock) {
    XCSourceTextBuffer buffer({.lines = {std::string("a\n")}});
    // `editing` is set only after the first half of the edit, so the thread asks for its snapshot
    // while the buffer is empty and still locked.
    std::atomic<bool> editing = false;
    std::atomic<bool> snapshotTaken = false;
    std::vector<XCSourceTextLine> seen;
    std::jthread editor;
    {
        const auto held = buffer.lock();
        // The thread starts while this scope holds the lock, so its `contents()` call should block
        // until `held` is released.
        editor = std::jthread([&] {
            while (!editing) std::this_thread::yield();
            seen = buffer.contents().lines;
            snapshotTaken = true;
        });
        buffer.removeLine(0);
        editing = true;
        // Gives the thread 20 ms to finish; if it did, the snapshot would not have waited for the
        // lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(snapshotTaken) << "taken while the edit was half done";
        buffer.insertLine(std::string("b\n"), 0);
    }
    editor.join();
    // The snapshot holds "b\n", the edit's final state, rather than the empty buffer between the
    // two steps.
    EXPECT_EQ(seen, std::vector<XCSourceTextLine>{std::string("b\n")});
}

}  // namespace
}  // namespace tolvane
