/*
 * Keeps an attributed string and a grapheme index of its text together in one immutable State,
 * which all copies share. substring gets the piece's bytes from the index and turns its pointer
 * into a byte offset. AttributedString::substring then checks and views that range.
 */
#include "IndexedAttributedString.h"

namespace tolvane {

struct IndexedAttributedString::State {
    // string is declared before index, so index views the stored text, not the argument.
    explicit State(AttributedString s) : string(std::move(s)), index(string.text()) {}
    // Never moves once made: `index` views the string's text.
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    const AttributedString string;
    const unicode::GraphemeIndex index;
};

IndexedAttributedString::IndexedAttributedString(AttributedString string)
    : state_(std::make_shared<const State>(std::move(string))) {}

const AttributedString& IndexedAttributedString::string() const { return state_->string; }

std::size_t IndexedAttributedString::characterCount() const { return state_->index.characterCount(); }

AttributedSubstring IndexedAttributedString::substring(unicode::CharacterRange range) const {
    const std::string_view piece = state_->index.substring(range);
    const auto location = static_cast<std::size_t>(piece.data() - state_->string.text().data());
    return state_->string.substring({location, piece.size()});
}

}  // namespace tolvane
