#pragma once
// Trimming of attributed text. Pure functions, safe from any thread.
#include "AttributedText.h"

namespace tolvane {

// Removes, in place, the leading and the trailing characters that belong to
// the set; characters of the set inside the text stay, and the remaining
// characters keep their attributes. Text made only of such characters
// becomes empty.
void trimCharacters(AttributedString& text, const CharacterSet& set);

// A copy of the text trimmed as `trimCharacters` does; the text itself is
// left alone.
AttributedString trimmingCharacters(const AttributedString& text, const CharacterSet& set);

}  // namespace tolvane
