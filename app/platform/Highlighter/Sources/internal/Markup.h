#pragma once
// Reads the highlighter's HTML (nested `<span class="...">` elements and
// character entities) against the text that was highlighted, and gives the
// text's runs with the attributes the stylesheet computes for them.
#include "Stylesheet.h"

#include "AttributedText.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace tolvane::highlighting {

struct AttributedSegment {
    // UTF-16 offsets into the highlighted text.
    std::size_t start = 0;
    std::size_t end = 0;
    TextAttributes attributes;
};

// Spans nested deeper than this are refused.
inline constexpr std::size_t maximumSpanDepth = 256;

// The runs of the source text, in order, tiling it; neighbours differ. Throws
// HighlightError when the markup is not the highlighter's form or does not
// hold exactly the source's characters.
std::vector<AttributedSegment> readHighlightedMarkup(std::u16string_view markup, std::u16string_view source,
                                                     const Stylesheet& stylesheet);

}  // namespace tolvane::highlighting
