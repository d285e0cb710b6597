/*
 * Finds the part of a text between its leading and trailing white space and wraps the
 * highlighter's output in that white space, left unstyled, so offsets in the result match the
 * input.
 */
#include "SyntaxHighlighter.h"

#include "Unicode.h"

#include <optional>

namespace tolvane {

// Walks grapheme clusters rather than bytes, so a cluster counts as white space only as a whole;
// start is the first other cluster's byte offset and end the byte after the last. For "  ab \n" it
// gives {2, 4}.
TextCore textCore(std::string_view text) {
    static const CharacterSet whiteSpace = CharacterSet::whitespacesAndNewlines();
    std::optional<std::size_t> start;
    std::size_t end = 0;
    unicode::forEachGraphemeCluster(text, [&](std::string_view character) {
        if (whiteSpace.containsCharacter(character)) return;
        const auto offset = static_cast<std::size_t>(character.data() - text.data());
        if (!start) start = offset;
        end = offset + character.size();
    });
    if (!start) return {text.size(), text.size()};
    return {*start, end};
}

AttributedString highlightPreservingWhiteSpace(SyntaxHighlighter& highlighter, std::string_view text,
                                               std::string_view language, const HighlightColors& colors,
                                               std::stop_token stop) {
    const TextCore core = textCore(text);
    // Only white space: its leading and its trailing run are the same run,
    // which must come back once.
    if (core.start == core.end) return AttributedString(std::string(text));
    AttributedString result(std::string(text.substr(0, core.start)));
    // The whole text goes to the highlighter, which by its contract gives back only the core, so
    // the core is not sliced out here.
    result.append(highlighter.highlight(text, language, colors, std::move(stop)));
    result.append(AttributedString(std::string(text.substr(core.end))));
    return result;
}

}  // namespace tolvane
