#pragma once
// One run of text of a character-level diff and whether it was removed,
// added or left unchanged. No JSON form. A plain value, safe to share between
// threads.
#include "DiffContentType.h"

#include <cstddef>
#include <functional>
#include <string>

namespace tolvane {

struct CharacterLevelChange {
    std::string text;
    DiffContentType type = DiffContentType::unchanged;

    friend bool operator==(const CharacterLevelChange&, const CharacterLevelChange&) = default;
};

}  // namespace tolvane

// Feeds the text, then the type's raw value.
template <>
struct std::hash<tolvane::CharacterLevelChange> {
    std::size_t operator()(const tolvane::CharacterLevelChange& change) const noexcept {
        return std::hash<std::string>{}(change.text) * 31 + std::hash<tolvane::DiffContentType>{}(change.type);
    }
};
