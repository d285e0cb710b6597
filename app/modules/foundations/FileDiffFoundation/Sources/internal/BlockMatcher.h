#pragma once
// Finds search/replace blocks in a text, by the rules of the block pattern
//   <<<<<<< SEARCH\n(?<search>([\s\S]*?\n)?)=======\n(?<replace>([\s\S]*?\n)??)>>>>>>> REPLACE
// without a regular-expression engine: blocks are taken from left to right
// without overlapping; a block starts at the leftmost opener from which one
// can be read; its search is the shortest run ending with a line feed after
// which a separator line and then an end marker follow, and is empty only
// when no such run exists; its replacement is the shortest run, the empty
// one first, that an end marker at the start of a line ends.
//
// Linear in the text: the separators and end markers at line starts are
// listed once, and each opener looks up the next of each.
#include <cstddef>
#include <string_view>
#include <vector>

namespace tolvane::FileDiff::detail {

struct BlockMatch {
    // Byte offsets of the whole block, the opener to the end marker.
    std::size_t begin = 0;
    std::size_t end = 0;
    // The captures, views into the text.
    std::string_view search;
    std::string_view replace;

    friend bool operator==(const BlockMatch&, const BlockMatch&) = default;
};

std::vector<BlockMatch> findBlocks(std::string_view text);

}  // namespace tolvane::FileDiff::detail
