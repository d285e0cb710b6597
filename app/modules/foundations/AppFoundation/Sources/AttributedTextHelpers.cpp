#include "AttributedTextHelpers.h"

#include "Unicode.h"

namespace tolvane {

void trimCharacters(AttributedString& text, const CharacterSet& set) {
    // Removing whole characters at either end leaves the other characters'
    // boundaries where they were, so both ends can be measured up front.
    const auto characters = unicode::graphemeClusters(text.text());
    std::size_t leading = 0;
    std::size_t leadingCount = 0;
    while (leadingCount < characters.size() && set.containsCharacter(characters[leadingCount])) {
        leading += characters[leadingCount++].size();
    }
    std::size_t trailing = 0;
    for (std::size_t i = characters.size(); i > leadingCount && set.containsCharacter(characters[i - 1]); --i) {
        trailing += characters[i - 1].size();
    }
    const std::size_t length = text.text().size();
    text.removeRange({length - trailing, trailing});
    text.removeRange({0, leading});
}

AttributedString trimmingCharacters(const AttributedString& text, const CharacterSet& set) {
    AttributedString copy = text;
    trimCharacters(copy, set);
    return copy;
}

}  // namespace tolvane
