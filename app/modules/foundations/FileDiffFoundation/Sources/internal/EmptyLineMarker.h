#pragma once
// The empty-line marker "<l>", which keeps git from seeing a line as empty.
//
// git joins runs of empty lines in a diff in ways that are hard to read back,
// so texts are written with every empty line reading "<l>" and every line
// that already begins with the marker beginning with it twice; a text that
// ends with a line feed thus gains a last line "<l>" without one. The first
// line is marked like any other: were it not, a first line "<l>" would read
// as an empty line of the other text, and git would call the two unchanged.
//
// Pure functions; safe from any thread.
#include <functional>
#include <string>
#include <string_view>

namespace tolvane::FileDiff::detail {

inline constexpr std::string_view emptyLineMarker = "<l>";

// The text safe to diff: the marker doubled at the start of a line, then
// put at every empty line and after a final line feed. The empty text stays
// empty.
std::string markEmptyLines(std::string_view text);
// The same, handed to `write` in pieces, in order.
void markEmptyLines(std::string_view text, const std::function<void(std::string_view)>& write);

// git's diff of marked texts with one marker taken off the start of every
// shown context, added and removed line ("\n <l>", "\n+<l>", "\n-<l>").
std::string unmarkDiffLines(std::string_view diff);

// A marked text back as it was: a marker that is a whole line goes, and a
// doubled one at the start of a line becomes single. The exact inverse of
// `markEmptyLines`.
std::string unmarkEmptyLines(std::string_view text);

}  // namespace tolvane::FileDiff::detail
