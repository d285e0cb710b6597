#pragma once
// The highlighted presentation of a change: the old and the new text run
// through the syntax highlighter, then cut into the pieces a diff describes,
// whole lines for a line diff (`getColoredDiff`) and runs of removed, added
// and unchanged characters for a character diff (`getColoredCharacterDiff`).
// `createHighlightingTask` starts highlighting one text ahead of time, so a
// caller can hand the running tasks to the character diff later and no text
// is highlighted twice.
//
// Positions are character offsets (extended grapheme clusters), as in the
// line changes' `characterRange`: the highlighted text keeps every character
// of its text, white space around it included, so an offset of the text
// addresses the same character in it.
//
// Two process-wide highlighters serve these calls, each made on first use
// and kept until the process ends: one for the line diff, one for the
// character diff and the tasks. The old and the new text of one call are
// highlighted at once, one on the calling thread and one on a child task.
// Every operation but `createHighlightingTask` blocks its caller until done
// (call it from a task, never on the main thread); a stop request reaches
// both highlightings. Any thread may call them.
//
// Only programs that call these operations load the highlighter's
// JavaScript engine: keep them in their own objects, apart from the buffer
// update.
#include "FileDiffTypesFoundation.h"

#include "Dispatch.h"
#include "Highlighter.h"
#include "Unicode.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct XcodeTheme;

// One presented line: the highlighted text that the line change's
// `characterRange` covers, and the line change. `->` reads the content's
// members directly (`line->text()`).
struct FormattedLineChange {
    FormattedLineChange(AttributedString formattedContent, LineChange change)
        : formattedContent(std::move(formattedContent)), change(std::move(change)) {}
    // Copies the viewed characters into text of its own.
    FormattedLineChange(const AttributedSubstring& formattedContent, LineChange change)
        : formattedContent(formattedContent), change(std::move(change)) {}

    const AttributedString* operator->() const { return &formattedContent; }

    AttributedString formattedContent;
    LineChange change;

    friend bool operator==(const FormattedLineChange&, const FormattedLineChange&) = default;
};

// The presented lines, in the order of the line changes they come from.
struct FormattedFileChange {
    std::vector<FormattedLineChange> changes;

    friend bool operator==(const FormattedFileChange&, const FormattedFileChange&) = default;
};

// One piece of a character-diff line: where it lies in the line's content
// (character offsets, end excluded) and what happened to it.
struct FormattedCharacterChange {
    unicode::CharacterRange range;
    DiffContentType type = DiffContentType::unchanged;

    friend bool operator==(const FormattedCharacterChange&, const FormattedCharacterChange&) = default;
};

// The pieces of one line's runs one after the other, and one entry per piece.
struct FormattedCharacterDiffLine {
    AttributedString content;
    std::vector<FormattedCharacterChange> changes;

    friend bool operator==(const FormattedCharacterDiffLine&, const FormattedCharacterDiffLine&) = default;
};

// One entry per line of character changes given.
struct FormattedCharacterDiff {
    std::vector<FormattedCharacterDiffLine> lines;

    friend bool operator==(const FormattedCharacterDiff&, const FormattedCharacterDiff&) = default;
};

namespace FileDiff {

// The line changes of the two texts (from `gitDiff`, the result of
// `getGitDiff` for these texts, or from git run now when none is given),
// each with its line cut from the highlighted old text (a removed line) or
// new text (an added or unchanged one). Swift is the language. A line whose
// range does not fit its highlighted text is left out.
// Throws what `getGitDiff` throws, before anything is highlighted, and the
// highlighter's error: it waits for the new text, then the old, and a
// failure waits for the other highlighting (asked to stop) before it is
// thrown. Stops with CancellationError when `stop` is requested.
FormattedFileChange getColoredDiff(std::string_view oldContent, std::string_view newContent,
                                   std::optional<std::string_view> gitDiff, const HighlightColors& highlightColors,
                                   std::stop_token stop = {});

// The character changes, one inner list per line as `characterDiffToLineChanges`
// gives them, cut from the two texts highlighted with `language` and
// `highlightColors`. Two cursors follow the texts from the start of line
// `diffLineStart` (both at 0 when it is negative; a text's cursor at 0 when
// the text has fewer lines than that): a removed run is cut from the old
// text, an added or unchanged one from the new text, each without its
// background colour; a run that does not fit its text adds nothing but
// moves the cursors all the same. The cursors carry over from line to line.
// Throws the highlighter's error: it waits for the old text, then the new,
// and a failure waits for the other highlighting before it is thrown.
FormattedCharacterDiff getColoredCharacterDiff(std::string_view oldContent, std::string_view newContent,
                                               const std::vector<std::vector<CharacterLevelChange>>& characterChanges,
                                               std::int64_t diffLineStart, std::string_view language,
                                               const HighlightColors& highlightColors, std::stop_token stop = {});

// As above, with the texts as `createHighlightingTask` highlighted them when
// both tasks are given: it waits for the old task, then the new one, and
// throws the first failure it meets (the tasks are not stopped: others may
// await them too). Otherwise both texts are highlighted afresh with the
// colours of `xcodeTheme`, or of the built-in xcode theme in `appearance`
// when there is none, and a given task is ignored.
FormattedCharacterDiff getColoredCharacterDiff(std::string_view oldContent, std::string_view newContent,
                                               const std::vector<std::vector<CharacterLevelChange>>& characterChanges,
                                               std::int64_t diffLineStart, std::string_view language,
                                               const std::optional<XcodeTheme>& xcodeTheme,
                                               const std::optional<Task<AttributedString>>& styledOldContent,
                                               const std::optional<Task<AttributedString>>& styledNewContent,
                                               Appearance appearance = Appearance::light, std::stop_token stop = {});

// Chooses the colours now (the theme's stylesheet, else the built-in xcode
// theme in `appearance`) and starts highlighting the text on the task pool,
// independent of the caller; returns at once. The task's value is the
// highlighted text with every character of `text`, or it fails with the
// highlighter's error; cancelling it stops the highlighting. Any number of
// callers may await it.
Task<AttributedString> createHighlightingTask(std::string text, std::string language,
                                              const std::optional<XcodeTheme>& xcodeTheme,
                                              Appearance appearance = Appearance::light);

}  // namespace FileDiff
}  // namespace tolvane
