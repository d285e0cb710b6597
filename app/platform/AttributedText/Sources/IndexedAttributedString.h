#pragma once
// An attributed string with its characters indexed once, so that counting
// and cutting it by character offset take constant time afterwards, however
// often and wherever it is cut. Offsets count extended grapheme clusters (a
// carriage return followed by a line feed is one), as the Unicode text model
// does; the index is that model's `GraphemeIndex`.
//
//   const IndexedAttributedString styled(highlighted);           // one pass
//   AttributedString line(styled.substring({lower, upper}));     // the piece's size
//
// Immutable: copies share the one string and index, and any number of
// threads may read them at once.
#include "AttributedString.h"
#include "Unicode.h"

#include <cstddef>
#include <memory>

namespace tolvane {

class IndexedAttributedString {
public:
    explicit IndexedAttributedString(AttributedString string);

    const AttributedString& string() const;
    std::size_t characterCount() const;

    // The characters from `range.lower` up to `range.upper`, viewed in
    // place; the view is valid while this object or a copy of it lives.
    // Throws std::out_of_range unless lower <= upper <= characterCount().
    AttributedSubstring substring(unicode::CharacterRange range) const;

private:
    struct State;
    std::shared_ptr<const State> state_;
};

}  // namespace tolvane
