/*
 * Turns old and new file contents into syntax-highlighted diff views. highlightBoth highlights the
 * two texts at once, one on a spawned task and one on the caller's thread. Each styled result is
 * wrapped as an IndexedAttributedString and cut into pieces: per changed line by formatLines, or
 * per run of changed characters by formatCharacterChanges. Colors come from an Xcode theme when
 * one is given, else from the defaults for the appearance. The caller's stop token reaches both
 * highlighting calls.
 */
#include "internal/DiffHighlighting.h"

#include "GitDiff.h"

#include "XcodeThemeFoundation.h"

#include <stop_token>

namespace tolvane::FileDiff::detail {

// A theme supplies its own CSS, paired with an empty second argument; without a theme, the
// built-in Xcode colors for the appearance are used.
HighlightColors colorsFor(const std::optional<XcodeTheme>& theme, Appearance appearance) {
    if (theme) return HighlightColors(theme->buildHighlightJSCSS(), "");
    return HighlightColors::xcode(appearance);
}

// pair.first always holds the highlighting of first and pair.second that of second, whichever
// thread did the work.
HighlightedPair highlightBoth(SyntaxHighlighter& highlighter, std::string_view first, std::string_view second,
                              std::string_view language, const HighlightColors& colors, std::stop_token stop) {
    // The child is awaited on every way out, so it may use the caller's views.
    auto child = spawn([&](std::stop_token childStop) {
        return highlightPreservingWhiteSpace(highlighter, second, language, colors, std::move(childStop));
    });
    // A stop of the caller reaches the child too, not only the highlighting
    // on this thread.
    const std::stop_callback forwardStop(stop, [&child] { child.cancel(); });

    HighlightedPair pair;
    try {
        pair.first = highlightPreservingWhiteSpace(highlighter, first, language, colors, stop);
    } catch (...) {
        // The child's own result or error is discarded, so the failure on this thread is the one
        // that propagates.
        child.cancel();
        (void)child.result();
        throw;
    }
    pair.second = child.value();
    return pair;
}

FormattedFileChange formatLines(std::vector<LineChange> lineChanges, const IndexedAttributedString& styledOld,
                                const IndexedAttributedString& styledNew) {
    FormattedFileChange result;
    result.changes.reserve(lineChanges.size());
    for (auto& change : lineChanges) {
        // A removed line is cut from the old text's styling; added and unchanged lines are cut
        // from the new text's.
        const IndexedAttributedString& styled = change.isRemoved() ? styledOld : styledNew;
        const IntRange range = change.characterRange();
        // A negative, reversed or overlong range drops that line rather than failing. For example,
        // 5..3 is skipped, and so is 0..120 on 100 characters.
        const bool fits = range.lowerBound >= 0 && range.upperBound >= range.lowerBound &&
                          static_cast<std::uint64_t>(range.upperBound) <= styled.characterCount();
        if (!fits) continue;
        const unicode::CharacterRange cut{static_cast<std::size_t>(range.lowerBound),
                                          static_cast<std::size_t>(range.upperBound)};
        result.changes.emplace_back(styled.substring(cut), std::move(change));
    }
    return result;
}

FormattedCharacterDiff formatCharacterChanges(std::string_view oldContent, std::string_view newContent,
                                              const std::vector<std::vector<CharacterLevelChange>>& characterChanges,
                                              std::int64_t diffLineStart, const IndexedAttributedString& styledOld,
                                              const IndexedAttributedString& styledNew) {
    auto lineStart = [diffLineStart](std::string_view text) -> std::size_t {
        if (diffLineStart < 0) return 0;
        const std::vector<std::size_t> starts = unicode::lineStartOffsets(text);
        const auto line = static_cast<std::uint64_t>(diffLineStart);
        return line < starts.size() ? starts[line] : 0;
    };
    std::size_t oldCursor = lineStart(oldContent);
    std::size_t newCursor = lineStart(newContent);

    FormattedCharacterDiff result;
    result.lines.reserve(characterChanges.size());
    for (const auto& runs : characterChanges) {
        FormattedCharacterDiffLine line;
        for (const auto& run : runs) {
            const std::size_t length = unicode::graphemeCount(run.text);
            const bool removed = run.type == DiffContentType::removed;
            const IndexedAttributedString& source = removed ? styledOld : styledNew;
            const std::size_t at = removed ? oldCursor : newCursor;
            // The check avoids computing at + length, so the sum cannot wrap. With 10 characters,
            // length 3 and at 8, the test 8 <= 7 fails and the run is skipped.
            if (length <= source.characterCount() && at <= source.characterCount() - length) {
                AttributedString piece(source.substring({at, at + length}));
                // The piece keeps its syntax colors but loses any background, so only the changes
                // list marks the run.
                piece.removeAttribute(TextAttributeName::backgroundColor);
                // Counted on the content itself: a piece may join the
                // character before it (a CR then an LF), and the ranges must
                // stay inside the content.
                const std::size_t start = line.content.characterCount();
                line.content.append(piece);
                line.changes.push_back({{start, line.content.characterCount()}, run.type});
            }
            // A run that does not fit still moves the cursors, so the next
            // run is cut from its own place.
            if (run.type != DiffContentType::added) oldCursor += length;
            if (run.type != DiffContentType::removed) newCursor += length;
        }
        result.lines.push_back(std::move(line));
    }
    return result;
}

FormattedFileChange getColoredDiff(SyntaxHighlighter& highlighter, std::string_view oldContent,
                                   std::string_view newContent, std::optional<std::string_view> gitDiff,
                                   const HighlightColors& colors, std::stop_token stop) {
    std::string ranDiff;
    if (!gitDiff) {
        // ranDiff keeps the computed diff alive for as long as gitDiff views it.
        ranDiff = getGitDiff(oldContent, newContent);
        gitDiff = ranDiff;
    }
    std::vector<LineChange> lineChanges = getLineChanges(oldContent, newContent, *gitDiff);
    // New content is passed first here, so styled.first is the new text and styled.second the old
    // one. That is why the two swap places in the formatLines call.
    HighlightedPair styled = highlightBoth(highlighter, newContent, oldContent, "swift", colors, std::move(stop));
    return formatLines(std::move(lineChanges), IndexedAttributedString(std::move(styled.second)),
                       IndexedAttributedString(std::move(styled.first)));
}

FormattedCharacterDiff getColoredCharacterDiff(SyntaxHighlighter& highlighter, std::string_view oldContent,
                                               std::string_view newContent,
                                               const std::vector<std::vector<CharacterLevelChange>>& characterChanges,
                                               std::int64_t diffLineStart, std::string_view language,
                                               const HighlightColors& colors, std::stop_token stop) {
    // Old content is passed first here, matching the parameter order of formatCharacterChanges.
    HighlightedPair styled = highlightBoth(highlighter, oldContent, newContent, language, colors, std::move(stop));
    return formatCharacterChanges(oldContent, newContent, characterChanges, diffLineStart,
                                  IndexedAttributedString(std::move(styled.first)),
                                  IndexedAttributedString(std::move(styled.second)));
}

FormattedCharacterDiff getColoredCharacterDiff(SyntaxHighlighter& highlighter, std::string_view oldContent,
                                               std::string_view newContent,
                                               const std::vector<std::vector<CharacterLevelChange>>& characterChanges,
                                               std::int64_t diffLineStart, std::string_view language,
                                               const std::optional<XcodeTheme>& xcodeTheme,
                                               const std::optional<Task<AttributedString>>& styledOldContent,
                                               const std::optional<Task<AttributedString>>& styledNewContent,
                                               Appearance appearance, std::stop_token stop) {
    const HighlightColors colors = colorsFor(xcodeTheme, appearance);
    // The given tasks are used only when both are present. If either is missing, both texts are
    // highlighted afresh with the resolved colors.
    if (!styledOldContent || !styledNewContent) {
        return getColoredCharacterDiff(highlighter, oldContent, newContent, characterChanges, diffLineStart, language,
                                       colors, std::move(stop));
    }
    IndexedAttributedString styledOld(styledOldContent->value());
    IndexedAttributedString styledNew(styledNewContent->value());
    return formatCharacterChanges(oldContent, newContent, characterChanges, diffLineStart, styledOld, styledNew);
}

Task<AttributedString> createHighlightingTask(SyntaxHighlighter& highlighter, std::string text,
                                              std::string language, const std::optional<XcodeTheme>& xcodeTheme,
                                              Appearance appearance) {
    // The text and language are moved into the task, so it owns them. The colors are resolved now,
    // on the caller's thread. The highlighter is captured by reference and must outlive the task.
    return spawn([&highlighter, text = std::move(text), language = std::move(language),
                  colors = colorsFor(xcodeTheme, appearance)](std::stop_token stop) {
        return highlightPreservingWhiteSpace(highlighter, text, language, colors, std::move(stop));
    });
}

}  // namespace tolvane::FileDiff::detail
