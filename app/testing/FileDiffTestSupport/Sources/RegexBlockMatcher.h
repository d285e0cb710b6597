#pragma once
// The search/replace block pattern run by ICU's regular-expression engine,
// as a reference for the hand-written block matcher: the same blocks must
// come out of both. Backtracks badly on malformed input; small texts only.
#include <cstddef>
#include <string_view>
#include <vector>

namespace tolvane::testing {

struct RegexBlock {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view search;
    std::string_view replace;
};

// Every match of
//   <<<<<<< SEARCH\n(?<search>([\s\S]*?\n)?)=======\n(?<replace>([\s\S]*?\n)??)>>>>>>> REPLACE
// in the UTF-8 text, left to right, as byte offsets and views into it. The
// pattern is compiled once per thread.
std::vector<RegexBlock> regexBlocks(std::string_view text);

}  // namespace tolvane::testing
