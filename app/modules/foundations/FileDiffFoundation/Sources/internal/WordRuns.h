#pragma once
// Steps of the character diff, apart for their tests. Pure functions; safe
// from any thread.
#include "FileDiffTypesFoundation.h"

#include <vector>

namespace tolvane::FileDiff::detail {

// git's word diff splits text by code point, so a change inside one
// character (a new accent, another skin tone) comes back as runs that cut it.
// This widens such runs until every run holds whole characters of its
// text(s): the old text is the removed and unchanged runs in order, the new
// text the added and unchanged runs. The part of an unchanged run that lies
// inside a changed character joins the neighbouring change as both removed
// and added; two removed (or added) runs of one change that split a
// character join. Both texts stay as they were. Runs that need nothing come
// back as they are.
std::vector<CharacterLevelChange> wholeCharacterRuns(std::vector<CharacterLevelChange> runs);

// One line's runs with every word changed in part shown whole: a word is a
// run of letters and numbers (by the first code point of each character),
// taken across runs; a word that holds both removed and added text becomes
// the whole old word removed and the whole new word added, in the order in
// which its first change came. Other characters stay as they are. The result
// is `merged`.
std::vector<CharacterLevelChange> refineWordChanges(const std::vector<CharacterLevelChange>& line);

}  // namespace tolvane::FileDiff::detail
