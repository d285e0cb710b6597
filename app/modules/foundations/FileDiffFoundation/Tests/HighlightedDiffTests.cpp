// The highlighted presentation: cutting lines and runs out of texts painted
// by a deterministic fake highlighter, the order in which the two
// highlightings are awaited, and the real engine's colours and offsets.
#include "FileDiffFoundation.h"
#include "GitTestSupport.h"
#include "Highlighter.h"
#include "MappedLibraries.h"
#include "TestSupport.h"
#include "XcodeThemeFoundation.h"
#include "internal/DiffHighlighting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace tolvane {
namespace {

using namespace std::chrono_literals;

// The attribute keys as strings, for reading and writing TextAttributes maps directly.
const std::string foreground(TextAttributeName::foregroundColor);
const std::string background(TextAttributeName::backgroundColor);

// What the fake paints: every character that is not white space in a colour
// of its first byte, over a background; white space stays plain. So a piece
// painted on its own equals the same piece cut from a longer painted text.
AttributedString painted(std::string_view text, bool withBackground = true) {
    static const CharacterSet whiteSpace = CharacterSet::whitespacesAndNewlines();
    AttributedString result;
    unicode::forEachGraphemeCluster(text, [&](std::string_view character) {
        TextAttributes attributes;
        if (!whiteSpace.containsCharacter(character)) {
            // The red channel is the character's first byte divided by 255, so a piece cut from
            // the wrong place usually shows as a colour mismatch.
            attributes[foreground] = RGBAColor{static_cast<unsigned char>(character.front()) / 255.0, 0, 0, 1};
            // Character-diff lines are built with withBackground false, so both comparisons must
            // use the same flag.
            if (withBackground) attributes[background] = RGBAColor{0.9, 0.9, 0.9, 1};
        }
        result.append(AttributedString(std::string(character), attributes));
    });
    return result;
}

// A highlighter that paints as `painted` does, records every call, and can
// fail on a text or hold it until released or stopped.
class FakeHighlighter final : public SyntaxHighlighter {
public:
    struct Call {
        std::string text;
        std::string language;
        std::string stylesheet;
    };

    // Makes highlight throw HighlightError with this message when asked for exactly this text.
    void failOn(const std::string& text, std::string message) {
        std::lock_guard lock(mutex_);
        failures_[text] = std::move(message);
    }
    // Makes highlight block on exactly this text until release() or a stop.
    void holdOn(const std::string& text) {
        std::lock_guard lock(mutex_);
        held_.insert(text);
    }
    // The flag is set under the lock and the notify comes after it, so a waiter that checks its
    // predicate always sees the release.
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The held texts whose highlighting has ended, and whether a stop ended it.
    std::map<std::string, bool> ended() const {
        std::lock_guard lock(mutex_);
        return ended_;
    }

    AttributedString highlight(std::string_view text, std::string_view language, const HighlightColors& colors,
                               std::stop_token stop) override {
        // Records the call, then blocks on a held text until it is released, stopped, or 60 s
        // pass. A stop throws CancellationError and records that the wait ended by a stop. The
        // failure check comes after the hold, so a text that is both held and failing throws only
        // once released. The lock is dropped before painting, so calls do not wait on one another
        // while painting.
        std::unique_lock lock(mutex_);
        const std::string key(text);
        calls_.push_back({key, std::string(language), colors.stylesheetText()});
        if (held_.contains(key)) {
            // Bounded, so a wrong implementation fails instead of hanging.
            changed_.wait_for(lock, stop, 60s, [&] { return released_; });
            // ended_ keeps, for each held text, whether a stop ended its wait; the ordering tests
            // read it back.
            ended_[key] = stop.stop_requested();
            if (stop.stop_requested()) throw CancellationError();
        }
        if (auto failure = failures_.find(key); failure != failures_.end()) throw HighlightError(failure->second);
        lock.unlock();
        const TextCore core = textCore(text);
        return painted(text.substr(core.start, core.end - core.start));
    }

    // The one language offered; CutsEachLineFromTheTextItBelongsTo checks that every call asked
    // for it.
    std::vector<std::string> languages() override { return {"swift"}; }

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::map<std::string, std::string> failures_;
    std::set<std::string> held_;
    bool released_ = false;
    std::vector<Call> calls_;
    std::map<std::string, bool> ended_;
};

const HighlightColors lightColors = HighlightColors::xcode(Appearance::light);

// Returns the localized description of the Error that operation throws, or "(no error)" if it
// returns.
std::string messageOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const Error& error) {
        return error.localizedDescription();
    }
    return "(no error)";
}

// getColoredDiff must give exactly the changes of the plain line diff, each painted as if
// highlighted on its own. Painting works per character, so this shows that each line was cut from
// the right text at the right character offsets.
TEST(HighlightedDiff, CutsEachLineFromTheTextItBelongsTo) {
    const struct {
        std::string name;
        std::string oldText;
        std::string newText;
    } cases[] = {
        {"removed lines from the old text, added and unchanged ones from the new",
         "let a = 1\nlet b = 2\nlet c = 3\n", "let a = 1\nvar b = 20\nlet c = 3\n"},
        {"two leading blank lines and the last line feed kept", "\n\nlet x = 0\n", "\n\nlet x = 1\n"},
        {"characters, not bytes", "é = \"👍🏽\"\r\nold\r\n", "é = \"👍🏽\"\r\nnew\r\n"},
        {"a text of white space only", "  \n", "\t\n \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHighlighter fake;
        const auto expectedChanges =
            FileDiff::getLineChanges(c.oldText, c.newText, FileDiff::getGitDiff(c.oldText, c.newText));
        const FormattedFileChange result =
            FileDiff::detail::getColoredDiff(fake, c.oldText, c.newText, std::nullopt, lightColors, {});
        ASSERT_EQ(result.changes.size(), expectedChanges.size());
        for (std::size_t i = 0; i < result.changes.size(); ++i) {
            EXPECT_EQ(result.changes[i].change, expectedChanges[i]);
            EXPECT_EQ(result.changes[i].formattedContent, painted(expectedChanges[i].content())) << i;
        }
        for (const auto& call : fake.calls()) EXPECT_EQ(call.language, "swift");
    }

    // Line 2 of a text that begins with two blank lines starts at character 2.
    FakeHighlighter fake;
    const auto result = FileDiff::detail::getColoredDiff(fake, "\n\nlet x = 0\n", "\n\nlet x = 1\n", std::nullopt,
                                                         lightColors, {});
    ASSERT_EQ(result.changes.size(), 4u);
    EXPECT_EQ(result.changes[3].change, LineChange::added(2, {2, 12}, "let x = 1\n"));
    EXPECT_EQ(result.changes[3]->text(), "let x = 1\n");
}

TEST(HighlightedDiff, RunsGitOnlyWithoutAGivenDiffAndFailsBeforeHighlighting) {
    const std::string oldText = "let a = 1\n", newText = "let a = 2\n";
    const std::string diff = FileDiff::getGitDiff(oldText, newText);
    // No git on PATH: a given diff still works, and without one the call fails before the
    // highlighter is called at all.
    const testing::BrokenGit noGit(std::nullopt);

    FakeHighlighter fake;
    const auto withDiff = FileDiff::detail::getColoredDiff(fake, oldText, newText, diff, lightColors, {});
    EXPECT_EQ(withDiff.changes.size(), 2u);

    FakeHighlighter untouched;
    EXPECT_THROW(FileDiff::detail::getColoredDiff(untouched, oldText, newText, std::nullopt, lightColors, {}),
                 DiffError);
    EXPECT_TRUE(untouched.calls().empty());
}

// formatLines drops a change whose range goes past its text, starts below zero or runs backwards,
// and keeps the rest in order. "b\n" at [2, 4) fits the 4-character old text, but [4, 6) does not;
// [4, 7) goes past the 6-character new text.
TEST(HighlightedDiff, LeavesOutLinesThatDoNotFitTheirText) {
    const IndexedAttributedString styledOld(painted("a\nb\n"));
    const IndexedAttributedString styledNew(painted("a\nc\nd\n"));
    const std::vector<LineChange> changes{
        LineChange::unchanged(0, 0, {0, 2}, "a\n"),
        LineChange::removed(1, {2, 4}, "b\n"),
        LineChange::removed(2, {4, 6}, "past the old text's end"),
        LineChange::added(1, {2, 4}, "c\n"),
        LineChange::added(2, {-1, 1}, "starts before the text"),
        LineChange::added(2, {5, 3}, "ends before it starts"),
        LineChange::added(2, {4, 7}, "ends past the end"),
        LineChange::added(2, {4, 6}, "d\n"),
    };
    const FormattedFileChange result = FileDiff::detail::formatLines(changes, styledOld, styledNew);
    std::vector<std::string> kept;
    for (const auto& line : result.changes) {
        EXPECT_EQ(line->text(), line.change.content());
        kept.push_back(line.change.content());
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"a\n", "b\n", "c\n", "d\n"}));
}

// One piece expected in a line of the character diff.
struct Piece {
    std::string text;
    DiffContentType type;
    unicode::CharacterRange range;
};

// Builds the expected line: pieces painted without background and joined, each piece's range and
// type recorded in order.
FormattedCharacterDiffLine lineOf(const std::vector<Piece>& pieces) {
    FormattedCharacterDiffLine line;
    for (const auto& piece : pieces) {
        line.content.append(painted(piece.text, false));
        line.changes.push_back({piece.range, piece.type});
    }
    return line;
}

// Unchanged runs move both cursors, removed runs move the old one and added runs the new one. A
// run that reaches past its text adds nothing but still moves the cursors. Ranges count characters
// within the line being built, not within either text.
TEST(HighlightedCharacterDiff, CutsRunsWithTwoCursorsThatFollowTheTexts) {
    using enum DiffContentType::Case;
    using Runs = std::vector<std::vector<CharacterLevelChange>>;
    // diffLineStart picks where each cursor begins. -1 puts both at 0. A line equal to a text's
    // line count puts that cursor at the text's end, and any larger line puts it at 0.
    const struct {
        std::string name;
        std::string oldText;
        std::string newText;
        std::int64_t diffLineStart;
        Runs runs;
        std::vector<std::vector<Piece>> expected;
    } cases[] = {
        {"removed from the old text, added and unchanged from the new; the cursors end at 4", "abcq!", "xyzq?", 0,
         Runs{{{"abc", removed}, {"xyz", added}, {"q", unchanged}}, {{"!", removed}, {"?", added}}},
         {{{"abc", removed, {0, 3}}, {"xyz", added, {3, 6}}, {"q", unchanged, {6, 7}}},
          {{"!", removed, {0, 1}}, {"?", added, {1, 2}}}}},
        {"a run out of range adds nothing and still moves both cursors", "abcdef", "abc", 0,
         Runs{{{"abcd", unchanged}}, {{"ef", removed}}}, {{}, {{"ef", removed, {0, 2}}}}},
        {"cursors count characters, not bytes", "é👍🏽\r\nx", "é👍🏽\r\ny", 0,
         Runs{{{"é👍🏽\r\n", unchanged}}, {{"x", removed}, {"y", added}}},
         {{{"é👍🏽\r\n", unchanged, {0, 3}}}, {{"x", removed, {0, 1}}, {"y", added, {1, 2}}}}},
        {"from the start of line diffLineStart", "a\nb\nc\n", "a\nB\nc\n", 1,
         Runs{{{"b", removed}, {"B", added}, {"\n", unchanged}}},
         {{{"b", removed, {0, 1}}, {"B", added, {1, 2}}, {"\n", unchanged, {2, 3}}}}},
        {"a diffLineStart of -1 starts both at 0", "a\nb\n", "a\nc\n", -1,
         Runs{{{"a", removed}}, {{"a", added}}}, {{{"a", removed, {0, 1}}}, {{"a", added, {0, 1}}}}},
        {"the line count starts that text at its end", "a\nb\n", "a\nb\nc\n", 2,
         Runs{{{"x", removed}}, {{"c\n", added}}}, {{}, {{"c\n", added, {0, 2}}}}},
        {"one more starts that text at 0", "a\nb\n", "a\nb\nc\n", 3, Runs{{{"a\n", removed}, {"z", added}}},
         {{{"a\n", removed, {0, 2}}}}},
        {"beyond both texts starts both at 0", "a\n", "b\n", 9, Runs{{{"a", removed}, {"b", added}}},
         {{{"a", removed, {0, 1}}, {"b", added, {1, 2}}}}},
        // Cut from different texts, a CR and an LF join into one character:
        // the ranges stay inside the line's content.
        {"a piece that joins the character before it", "a\r", "a\n", 0,
         Runs{{{"a", unchanged}, {"\r", removed}, {"\n", added}}},
         {{{"a", unchanged, {0, 1}}, {"\r", removed, {1, 2}}, {"\n", added, {2, 2}}}}},
        {"no lines", "a", "b", 0, Runs{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHighlighter fake;
        FormattedCharacterDiff expected;
        for (const auto& pieces : c.expected) expected.lines.push_back(lineOf(pieces));
        EXPECT_EQ(FileDiff::detail::getColoredCharacterDiff(fake, c.oldText, c.newText, c.runs, c.diffLineStart,
                                                            "swift", lightColors, {}),
                  expected);
    }
}

// Which operation, and which texts fail or are held.
struct WaitCase {
    std::string name;
    bool lineDiff;
    std::map<std::string, std::string> failures;  // text -> message
    std::string held;                             // held until stopped, or none
    std::string expectedMessage;
};

// The line diff awaits the new text's highlighting first and the character diff the old text's.
// The first awaited failure is thrown, but only after the other highlighting has been stopped and
// has ended.
TEST(HighlightedDiff, AwaitsTheTextsInOrderAndAFailureAwaitsTheOther) {
    const std::string oldText = "let a = 1\n", newText = "let a = 2\n";
    const WaitCase cases[] = {
        {"line diff: the new text fails while the old is running", true, {{newText, "new failed"}}, oldText,
         "new failed"},
        {"line diff: both fail, the new text's error first", true, {{newText, "new failed"}, {oldText, "old failed"}},
         "", "new failed"},
        {"line diff: only the old text fails", true, {{oldText, "old failed"}}, "", "old failed"},
        {"character diff: the old text fails while the new is running", false, {{oldText, "old failed"}}, newText,
         "old failed"},
        {"character diff: both fail, the old text's error first", false,
         {{newText, "new failed"}, {oldText, "old failed"}}, "", "old failed"},
        {"character diff: only the new text fails", false, {{newText, "new failed"}}, "", "new failed"},
    };
    const std::string diff = FileDiff::getGitDiff(oldText, newText);
    const std::vector<std::vector<CharacterLevelChange>> runs{{{"let a = ", DiffContentType::unchanged}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHighlighter fake;
        for (const auto& [text, message] : c.failures) fake.failOn(text, message);
        if (!c.held.empty()) fake.holdOn(c.held);
        const std::string message = messageOf([&] {
            if (c.lineDiff) {
                FileDiff::detail::getColoredDiff(fake, oldText, newText, diff, lightColors, {});
            } else {
                FileDiff::detail::getColoredCharacterDiff(fake, oldText, newText, runs, 0, "swift", lightColors, {});
            }
        });
        EXPECT_EQ(message, c.expectedMessage);
        // The other highlighting was asked to stop and had ended before the
        // error came out.
        if (!c.held.empty()) {
            EXPECT_EQ(fake.ended(), (std::map<std::string, bool>{{c.held, true}}));
        }
    }
}

TEST(HighlightedDiff, AStopReachesBothHighlightings) {
    const std::string oldText = "let a = 1\n", newText = "let a = 2\n";
    const std::string diff = FileDiff::getGitDiff(oldText, newText);
    // Both held, or only the old text, which the line diff awaits second.
    for (const bool bothHeld : {true, false}) {
        SCOPED_TRACE(bothHeld ? "both held" : "the old text held");
        FakeHighlighter fake;
        fake.holdOn(oldText);
        if (bothHeld) fake.holdOn(newText);
        std::stop_source stop;
        // spawn runs the operation on another thread, so this thread can send the stop while the
        // highlightings are held.
        auto operation = spawn([&] {
            return FileDiff::detail::getColoredDiff(fake, oldText, newText, diff, lightColors, stop.get_token());
        });
        // Waiting for two recorded calls makes sure both highlightings began before the stop, so
        // each held one must see it.
        ASSERT_TRUE(testing::waitUntil([&] { return fake.calls().size() == 2; }));
        stop.request_stop();
        // The stop comes out of the operation's result as CancellationError, and every held text
        // ended by a stop.
        EXPECT_THROW(operation.value(), CancellationError);
        auto expected = std::map<std::string, bool>{{oldText, true}};
        if (bothHeld) expected.emplace(newText, true);
        EXPECT_EQ(fake.ended(), expected);
    }
}

// With both tasks given, their results are used and the highlighter is never called. With either
// missing, both texts are highlighted afresh, in the theme's stylesheet, or in the appearance's
// Xcode colours when there is no theme.
TEST(HighlightedCharacterDiff, TakesBothTasksOrHighlightsAfreshInTheThemesColours) {
    XcodeTheme theme;
    theme.keywordsColor = XcodeTheme::ThemeColor{0.2, 0.4, 0.6, 1};
    const std::string oldText = "let a\n", newText = "let b\n";
    const std::vector<std::vector<CharacterLevelChange>> runs{
        {{"let ", DiffContentType::unchanged}, {"a", DiffContentType::removed}, {"b", DiffContentType::added}}};
    const TextAttributes green{{foreground, RGBAColor{0, 1, 0, 1}}};
    // A finished task whose result paints its whole text green, easy to tell from the fake's
    // red-channel colours.
    auto given = [&](const std::string& text) {
        return spawn([text, green] { return AttributedString(text, green); });
    };
    using Tasks = std::pair<bool, bool>;  // old task given, new task given
    const struct {
        std::string name;
        std::optional<XcodeTheme> theme;
        Appearance appearance;
        Tasks tasks;
        std::string stylesheet;  // of the fresh highlighting
    } cases[] = {
        {"both tasks: their texts, nothing highlighted", theme, Appearance::light, {true, true}, ""},
        {"only the old task: both afresh with the theme", theme, Appearance::dark, {true, false},
         theme.buildHighlightJSCSS()},
        {"only the new task, no theme, dark", std::nullopt, Appearance::dark, {false, true},
         HighlightColors::xcode(Appearance::dark).stylesheetText()},
        {"no task, no theme, light", std::nullopt, Appearance::light, {false, false},
         HighlightColors::xcode(Appearance::light).stylesheetText()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHighlighter fake;
        const auto oldTask = c.tasks.first ? std::optional(given(oldText)) : std::nullopt;
        const auto newTask = c.tasks.second ? std::optional(given(newText)) : std::nullopt;
        const FormattedCharacterDiff result = FileDiff::detail::getColoredCharacterDiff(
            fake, oldText, newText, runs, 0, "swift", c.theme, oldTask, newTask, c.appearance, {});
        ASSERT_EQ(result.lines.size(), 1u);
        const std::set<std::string> stylesheets = [&] {
            std::set<std::string> made;
            for (const auto& call : fake.calls()) made.insert(call.stylesheet);
            return made;
        }();
        if (c.stylesheet.empty()) {
            EXPECT_TRUE(fake.calls().empty());
            // "let " unchanged and "b" added come from the new task, "a" removed from the old one,
            // giving "let ab" all in green.
            EXPECT_EQ(result.lines[0].content, AttributedString("let ab", green));
        } else {
            EXPECT_EQ(fake.calls().size(), 2u);
            EXPECT_EQ(stylesheets, std::set<std::string>{c.stylesheet});
            EXPECT_EQ(result.lines[0].content, painted("let ab", false));
        }
    }

    // A given task's failure is thrown; the tasks are not the call's to stop.
    FakeHighlighter fake;
    auto failing = spawn([]() -> AttributedString { throw HighlightError("old failed"); });
    auto newTask = given(newText);
    EXPECT_EQ(messageOf([&] {
                  FileDiff::detail::getColoredCharacterDiff(fake, oldText, newText, runs, 0, "swift", theme, failing,
                                                            newTask, Appearance::light, {});
              }),
              "old failed");
    EXPECT_FALSE(newTask.isCancelled());
}

// A highlighting task calls the highlighter once, at creation, and every waiter gets that one
// result. Cancelling a task whose highlighting is held ends it with CancellationError.
TEST(HighlightingTask, StartsAtOnceAndServesSeveralCallers) {
    XcodeTheme theme;
    const std::string text = "\n  let x = 1 \n";
    FakeHighlighter fake;
    fake.holdOn(text);
    const Task<AttributedString> task =
        FileDiff::detail::createHighlightingTask(fake, text, "swift", theme, Appearance::dark);
    // The call is recorded before any caller waits, so the task started without being awaited.
    ASSERT_TRUE(testing::waitUntil([&] { return fake.calls().size() == 1; }));
    std::vector<Task<AttributedString>> callers;
    for (int i = 0; i < 3; ++i) callers.push_back(spawn([task] { return task.value(); }));
    fake.release();
    for (const auto& caller : callers) EXPECT_EQ(caller.value(), painted(text));
    EXPECT_EQ(task.value(), painted(text));
    ASSERT_EQ(fake.calls().size(), 1u);
    // A given theme's stylesheet is used even with the dark appearance.
    EXPECT_EQ(fake.calls()[0].stylesheet, theme.buildHighlightJSCSS());

    FakeHighlighter holding;
    holding.holdOn(text);
    const auto cancelled = FileDiff::detail::createHighlightingTask(holding, text, "swift", std::nullopt,
                                                                    Appearance::light);
    cancelled.cancel();
    EXPECT_THROW(cancelled.value(), CancellationError);
}

// With the real engine, through the process-wide highlighters.

std::optional<RGBAColor> foregroundAt(const AttributedString& text, std::string_view piece) {
    const std::size_t at = text.text().find(piece);
    for (const auto& run : text.runs()) {
        if (run.range.location <= at && at + piece.size() <= run.range.end()) {
            const auto found = run.attributes.find(foreground);
            if (found == run.attributes.end()) return std::nullopt;
            return std::get<RGBAColor>(found->second);
        }
    }
    ADD_FAILURE() << "no single run covers " << piece;
    return std::nullopt;
}

TEST(HighlightedDiffWithTheEngine, KeepsEveryCharacterInPlaceInTheThemesColours) {
    // Builds under ThreadSanitizer skip the engine tests.
    if (testing::threadSanitized) GTEST_SKIP() << "JavaScriptCore does not run under ThreadSanitizer";
    XcodeTheme theme;
    theme.keywordsColor = XcodeTheme::ThemeColor{0.2, 0.4, 0.6, 1};
    const HighlightColors colors(theme.buildHighlightJSCSS(), "");
    const std::string oldText = "\n\nlet size = 2\n";
    // The new text adds an emoji, a NUL byte inside a string and a line of only a space and a tab;
    // each must keep its characters and offsets through the engine.
    const std::string newText =
        "\n\nlet size = 3\nlet mood = \"👍🏽\"\nlet raw = \"a" + std::string(1, '\0') + "b\"\n \t\n";

    const FormattedFileChange result = FileDiff::getColoredDiff(oldText, newText, std::nullopt, colors);
    ASSERT_EQ(result.changes.size(), 7u);  // every line of both texts is there
    for (const auto& line : result.changes) {
        // Each styled line's text equals its content, so no character was dropped, added or moved.
        EXPECT_EQ(line->text(), line.change.content());
        if (line.change.content().starts_with("let size = 3")) {
            EXPECT_EQ(foregroundAt(line.formattedContent, "let"), theme.keywordsColor->nsColor());
        }
    }

    // Texts of only white space, an empty text, a lone emoji and a lone NUL must come back with
    // exactly their text.
    const std::string texts[] = {"  \n\t ", "", "👍🏽", std::string("\0", 1)};
    for (const auto& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const AttributedString styled = FileDiff::createHighlightingTask(text, "swift", std::nullopt).value();
        EXPECT_EQ(styled.text(), text);
    }
}

TEST(HighlightedDiffWithTheEngine, AClassNameTakesTheTitleColour) {
    if (testing::threadSanitized) GTEST_SKIP() << "JavaScriptCore does not run under ThreadSanitizer";
    XcodeTheme theme;
    theme.headingColor = XcodeTheme::ThemeColor{1, 0, 0, 1};
    theme.typeDeclarationsColor = XcodeTheme::ThemeColor{0, 1, 0, 1};
    const std::string oldText = "class Box {}\n", newText = "class Crate {}\n";
    // The character diff, split into lines, gives the runs and the first changed line that
    // getColoredCharacterDiff needs.
    const CharacterDiffLines changes = FileDiff::characterDiffToLineChanges(
        FileDiff::getCharacterDiff(oldText, newText), oldText, newText);

    const auto styledOld = FileDiff::createHighlightingTask(oldText, "swift", theme);
    const auto styledNew = FileDiff::createHighlightingTask(newText, "swift", theme);
    const FormattedCharacterDiff result = FileDiff::getColoredCharacterDiff(
        oldText, newText, changes.lineChanges, changes.firstDiffLine, "swift", theme, styledOld, styledNew);
    ASSERT_EQ(result.lines.size(), 1u);
    // The one changed line holds the removed "Box" from the old text next to the added "Crate"
    // from the new.
    EXPECT_EQ(result.lines[0].content.text(), "class BoxCrate {}");
    // highlight.js writes the name as one "hljs-title class_" span, which the
    // descendant selector ".hljs-title .class_" of the type-declaration rule
    // does not match: the name takes the heading colour, as in a browser.
    EXPECT_EQ(foregroundAt(result.lines[0].content, "Crate"), (RGBAColor{1, 0, 0, 1}));
    EXPECT_EQ(foregroundAt(result.lines[0].content, "Box"), (RGBAColor{1, 0, 0, 1}));
}

TEST(HighlightedDiffWithTheEngine, ThisSuiteMapsTheEngineWhichTheUpdateOnlyProbeMustNot) {
    // The engine tests above are compiled out under ThreadSanitizer, and with
    // them every reference to the engine.
    if (testing::threadSanitized) GTEST_SKIP() << "this build does not link the engine";
    // The check the update-only probe relies on sees the engine where it is.
    EXPECT_TRUE(testing::isLibraryMapped("javascriptcore"));
}

}  // namespace
}  // namespace tolvane
