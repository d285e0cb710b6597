#pragma once
// The highlighted presentation with the highlighter given: the public
// operations pass the process-wide ones, tests a fake.
#include "HighlightedDiff.h"

namespace tolvane::FileDiff::detail {

// The stylesheet of the theme with an empty background, else the built-in
// xcode colour set in the appearance.
HighlightColors colorsFor(const std::optional<XcodeTheme>& theme, Appearance appearance);

// The two texts highlighted at once: `first` on the calling thread, `second`
// on a child task. Waits for `first`, then `second`; when `first` fails,
// `second` is asked to stop and awaited before the error is thrown. A stop
// of `stop` reaches both.
struct HighlightedPair {
    AttributedString first;
    AttributedString second;
};
HighlightedPair highlightBoth(SyntaxHighlighter& highlighter, std::string_view first, std::string_view second,
                              std::string_view language, const HighlightColors& colors, std::stop_token stop);

// Each line change with its range cut from its highlighted text; a range
// that does not fit is left out.
FormattedFileChange formatLines(std::vector<LineChange> lineChanges, const IndexedAttributedString& styledOld,
                                const IndexedAttributedString& styledNew);

// The runs cut from the highlighted texts by two cursors over the plain
// texts' lines.
FormattedCharacterDiff formatCharacterChanges(std::string_view oldContent, std::string_view newContent,
                                              const std::vector<std::vector<CharacterLevelChange>>& characterChanges,
                                              std::int64_t diffLineStart, const IndexedAttributedString& styledOld,
                                              const IndexedAttributedString& styledNew);

FormattedFileChange getColoredDiff(SyntaxHighlighter& highlighter, std::string_view oldContent,
                                   std::string_view newContent, std::optional<std::string_view> gitDiff,
                                   const HighlightColors& colors, std::stop_token stop);

FormattedCharacterDiff getColoredCharacterDiff(SyntaxHighlighter& highlighter, std::string_view oldContent,
                                               std::string_view newContent,
                                               const std::vector<std::vector<CharacterLevelChange>>& characterChanges,
                                               std::int64_t diffLineStart, std::string_view language,
                                               const HighlightColors& colors, std::stop_token stop);

FormattedCharacterDiff getColoredCharacterDiff(SyntaxHighlighter& highlighter, std::string_view oldContent,
                                               std::string_view newContent,
                                               const std::vector<std::vector<CharacterLevelChange>>& characterChanges,
                                               std::int64_t diffLineStart, std::string_view language,
                                               const std::optional<XcodeTheme>& xcodeTheme,
                                               const std::optional<Task<AttributedString>>& styledOldContent,
                                               const std::optional<Task<AttributedString>>& styledNewContent,
                                               Appearance appearance, std::stop_token stop);

// `highlighter` must outlive the task.
Task<AttributedString> createHighlightingTask(SyntaxHighlighter& highlighter, std::string text,
                                              std::string language, const std::optional<XcodeTheme>& xcodeTheme,
                                              Appearance appearance);

}  // namespace tolvane::FileDiff::detail
