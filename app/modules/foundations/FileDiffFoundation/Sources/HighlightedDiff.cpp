// The one place of the diff engine that names the JavaScript highlighter:
// only programs that present diffs pull this object, and with it the engine.
#include "HighlightedDiff.h"

#include "internal/DiffHighlighting.h"

namespace tolvane::FileDiff {
namespace {

// Made once on first use and never destroyed: a task on the pool may still
// be highlighting while the process exits.
SyntaxHighlighter& lineDiffHighlighter() {
    // A function-local static is initialised exactly once, even when several threads make the
    // first call at the same time, so no extra locking is needed here.
    static auto* const highlighter = new JavaScriptHighlighter();
    return *highlighter;
}

// This is a second instance, separate from the line-diff one. It serves the character diff and the
// ahead-of-time highlighting tasks, and it follows the same never-destroyed rule.
SyntaxHighlighter& characterDiffHighlighter() {
    static auto* const highlighter = new JavaScriptHighlighter();
    return *highlighter;
}

}  // namespace

FormattedFileChange getColoredDiff(std::string_view oldContent, std::string_view newContent,
                                   std::optional<std::string_view> gitDiff, const HighlightColors& highlightColors,
                                   std::stop_token stop) {
    // The caller's token is moved into the engine call, so a stop requested on the caller's source
    // reaches the engine's highlightings.
    return detail::getColoredDiff(lineDiffHighlighter(), oldContent, newContent, gitDiff, highlightColors,
                                  std::move(stop));
}

FormattedCharacterDiff getColoredCharacterDiff(std::string_view oldContent, std::string_view newContent,
                                               const std::vector<std::vector<CharacterLevelChange>>& characterChanges,
                                               std::int64_t diffLineStart, std::string_view language,
                                               const HighlightColors& highlightColors, std::stop_token stop) {
    // This uses the character-diff highlighter, the same instance that `createHighlightingTask`
    // uses, so both kinds of character-diff work go through one highlighter.
    return detail::getColoredCharacterDiff(characterDiffHighlighter(), oldContent, newContent, characterChanges,
                                           diffLineStart, language, highlightColors, std::move(stop));
}

FormattedCharacterDiff getColoredCharacterDiff(std::string_view oldContent, std::string_view newContent,
                                               const std::vector<std::vector<CharacterLevelChange>>& characterChanges,
                                               std::int64_t diffLineStart, std::string_view language,
                                               const std::optional<XcodeTheme>& xcodeTheme,
                                               const std::optional<Task<AttributedString>>& styledOldContent,
                                               const std::optional<Task<AttributedString>>& styledNewContent,
                                               Appearance appearance, std::stop_token stop) {
    // This overload passes the theme, the optional prepared tasks and the appearance through
    // untouched. The tasks stay borrowed by reference, and the engine decides whether to await
    // them or to highlight afresh.
    return detail::getColoredCharacterDiff(characterDiffHighlighter(), oldContent, newContent, characterChanges,
                                           diffLineStart, language, xcodeTheme, styledOldContent, styledNewContent,
                                           appearance, std::move(stop));
}

Task<AttributedString> createHighlightingTask(std::string text, std::string language,
                                              const std::optional<XcodeTheme>& xcodeTheme, Appearance appearance) {
    // `text` and `language` are moved on rather than viewed, so the started task owns its strings.
    // It stays valid after this call returns and the caller's values are gone.
    return detail::createHighlightingTask(characterDiffHighlighter(), std::move(text), std::move(language), xcodeTheme,
                                          appearance);
}

}  // namespace tolvane::FileDiff
