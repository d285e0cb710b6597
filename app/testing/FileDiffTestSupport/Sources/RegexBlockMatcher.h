#pragma once
// The search/replace block pattern run by ICU's regular-expression engine,
// as a reference for the hand-written block matcher: the same blocks must
// come out of both. Backtracks badly on malformed input; small texts only.
#include "internal/BlockMatcher.h"

#include <string_view>
#include <vector>

namespace tolvane::testing {

// Every match of
//   <<<<<<< SEARCH\n(?<search>([\s\S]*?\n)?)=======\n(?<replace>([\s\S]*?\n)??)>>>>>>> REPLACE
// in the UTF-8 text, left to right, in the matcher's own terms. The pattern
// is compiled once per thread.
std::vector<FileDiff::detail::BlockMatch> regexBlocks(std::string_view text);

}  // namespace tolvane::testing
