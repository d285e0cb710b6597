#pragma once
// Character-level diffs through git's word diff, in which every character is
// a word.
//
//   const std::string diff = FileDiff::getCharacterDiff(oldText, newText);
//   const CharacterDiffLines result = FileDiff::characterDiffToLineChanges(diff, oldText, newText);
//
// `result.lineChanges` holds the changed region line by line, each line a
// list of runs (`CharacterLevelChange`: text and removed, added or
// unchanged). What a reader may rely on:
//   - no run is empty, and no line holds two neighbouring runs of one kind;
//   - every run holds whole characters (extended grapheme clusters) of the
//     text(s) it belongs to: a removed run of the old text, an added run of
//     the new text, an unchanged run of both. So a reader that walks both
//     texts with two cursors, counting each run's characters (the old cursor
//     over removed and unchanged runs, the new cursor over added and
//     unchanged runs), cuts the texts where the runs lie;
//   - the region starts at the start of line `result.firstDiffLine` (0-based)
//     of both texts (the lines before it are common to both), and the runs
//     follow both texts from there in order;
//   - every line but the last ends with a line feed, the last character of
//     its last run; a line of the region may span a line of the old text and
//     one of the new text at once (a line break removed in one and kept in
//     the other), so it is not tied to a line of either text;
//   - a word changed in part shows as the whole old word removed and the
//     whole new word added;
//   - unchanged lines at either end of the region are left out.
//
// Both operations keep no state; any thread may call them.
#include "FileDiffTypesFoundation.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct CharacterDiffLines {
    std::vector<std::vector<CharacterLevelChange>> lineChanges;
    std::int64_t firstDiffLine = 0;

    friend bool operator==(const CharacterDiffLines&, const CharacterDiffLines&) = default;
};

namespace FileDiff {

// git's word diff of the two texts (without its file header), run as one
// hunk however far apart the changes lie, and independent of this process's
// locale: removed text between "[-" and "-]", added text between "{+" and
// "+}", a line feed of a removed or added stretch bare. The empty text when
// the texts are equal. Blocks while git runs. Throws as `getGitDiff`.
std::string getCharacterDiff(std::string_view oldContent, std::string_view newContent);

// Reads the result of `getCharacterDiff` back against the same two texts.
// Never reads outside either text, whatever the diff holds; a diff that does
// not come from these texts gives runs that may not fit them. Does not fail.
CharacterDiffLines characterDiffToLineChanges(std::string_view diff, std::string_view oldContent,
                                              std::string_view newContent);

// The runs with neighbours of one kind joined.
std::vector<CharacterLevelChange> merged(const std::vector<CharacterLevelChange>& runs);

// The runs as one text for logs and tests: removed runs as "{-text-}", added
// runs as "{+text+}", unchanged runs bare.
std::string debugDescription(const std::vector<CharacterLevelChange>& runs);

}  // namespace FileDiff
}  // namespace tolvane
