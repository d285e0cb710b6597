#pragma once
// ICU's extended grapheme cluster boundaries over a UTF-8 view, in byte
// offsets. Each thread keeps one break iterator; a `CharacterBreaks` borrows
// it, so at most one may be alive per thread at a time, and the view must
// outlive it.
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <cstddef>
#include <string_view>

namespace tolvane::unicode::detail {

class CharacterBreaks {
public:
    explicit CharacterBreaks(std::string_view text);
    ~CharacterBreaks();
    CharacterBreaks(const CharacterBreaks&) = delete;
    CharacterBreaks& operator=(const CharacterBreaks&) = delete;

    // Calls `visit(start, end)` for each character, in order.
    template <typename Visit>
    void forEachCharacter(Visit&& visit) {
        int32_t start = iterator_->first();
        for (int32_t end = iterator_->next(); end != icu::BreakIterator::DONE; start = end, end = iterator_->next()) {
            visit(static_cast<std::size_t>(start), static_cast<std::size_t>(end));
        }
    }

    // Whether a character starts at the byte offset (the text's end counts).
    // Looks only at the text near the offset.
    bool isBoundary(std::size_t byteOffset);

private:
    void release();

    UText* text_ = nullptr;
    icu::BreakIterator* iterator_ = nullptr;
};

}  // namespace tolvane::unicode::detail
