/*
 * Builds a FileChange from old text and a map of line replacements by walking the old lines once.
 * Each line becomes either an unchanged entry or a removed entry followed by its added lines,
 * while the new text is assembled alongside. Line numbers and offsets, counted in grapheme
 * clusters, advance separately for the old and the new text.
 */
#include "FileChangeBuilder.h"

#include "Unicode.h"

namespace tolvane::testing {

FileChange fileChangeReplacingLines(std::string_view oldText,
                                    const std::map<std::int64_t, std::vector<std::string>>& replacements,
                                    std::string filePath, std::string id) {
    std::vector<LineChange> changes;
    std::string newText;
    std::int64_t newLine = 0;
    std::int64_t oldOffset = 0;
    std::int64_t newOffset = 0;
    std::int64_t oldLine = 0;
    for (std::string_view line : unicode::splitLines(oldText)) {
        const auto characters = static_cast<std::int64_t>(unicode::graphemeCount(line));
        if (auto replaced = replacements.find(oldLine); replaced != replacements.end()) {
            // A removed line keeps its old-text range; an empty list of replacements removes it
            // and adds nothing.
            changes.push_back(LineChange::removed(oldLine, {oldOffset, oldOffset + characters}, std::string(line)));
            for (const std::string& added : replaced->second) {
                const auto addedCharacters = static_cast<std::int64_t>(unicode::graphemeCount(added));
                // With newOffset at 10, added lines of 4 and 5 characters get the ranges 10–14 and
                // 14–19.
                changes.push_back(LineChange::added(newLine++, {newOffset, newOffset + addedCharacters}, added));
                newOffset += addedCharacters;
                newText += added;
            }
        } else {
            // An unchanged line gets its range in the new text, which shifts once earlier lines
            // were replaced by more or fewer characters.
            changes.push_back(
                LineChange::unchanged(oldLine, newLine++, {newOffset, newOffset + characters}, std::string(line)));
            newOffset += characters;
            // Lines keep their line ends, so appending them one after another rebuilds the text.
            newText += line;
        }
        oldOffset += characters;
        ++oldLine;
    }
    // filePath must parse as a URL, since the result of fromString is dereferenced.
    return FileChange(*URL::fromString(filePath), std::string(oldText), std::move(newText), std::move(changes),
                      std::nullopt, std::move(id));
}

}  // namespace tolvane::testing
