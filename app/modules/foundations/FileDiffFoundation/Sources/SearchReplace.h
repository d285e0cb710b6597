#pragma once
// Search/replace edit blocks: the form in which a language model proposes an
// edit of one file.
//
//   <<<<<<< SEARCH
//   the lines to find
//   =======
//   the lines to put in their place
//   >>>>>>> REPLACE
//
// A block text is blocks with nothing but white space around and between
// them. A block whose end marker directly follows its separator line has an
// empty replacement (it deletes) and ends at that marker. A block whose
// separator directly follows its opener has an empty search only when no
// other reading exists; followed by another block, its search runs to that
// block's separator, is never found and fails `apply`, so no marker reaches
// a file.
//
// Operations of the diff engine's namespace `FileDiff`; they keep no state
// and may be called from any thread. Failures are `DiffError`s.
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::FileDiff {

// One block: the text to look for and the text to put in its place.
struct SearchReplace {
    SearchReplace(std::string_view search, std::string_view replace) : search(search), replace(replace) {}

    std::string search;
    std::string replace;

    friend bool operator==(const SearchReplace&, const SearchReplace&) = default;
};

// Whether the text is a block text: nothing but white space and line breaks
// is left once every block is taken out. True for the empty text.
bool isLLMDiff(std::string_view text);

// The blocks of the block text, each adjusted to the file content it is
// meant for:
//   - a file whose first line ends with CR LF reads the block's lines with
//     CR LF ends (a file with LF ends, or with no line end, is untouched);
//   - an empty search is kept for an empty file and fails for any other
//     ("Search pattern -- does not end with a newline character.");
//   - otherwise, with S the search and S1 the search without its final line
//     end, the first rule that holds decides: the file equals S1 (search S1,
//     replacement without its final line end); the file starts with S, or
//     holds a line end followed by S (both kept); the file ends with a line
//     end followed by S1 (that line end is put before both, and the
//     replacement loses its final line end); else search S1, replacement
//     kept.
// The empty block text gives no blocks; any other text that `isLLMDiff`
// refuses throws `notADiff` with the whole text.
std::vector<SearchReplace> parse(std::string_view searchReplacePattern, std::string_view fileContent);

// The text with the blocks applied in order, each to the text as the blocks
// before it left it: an empty search inserts its replacement at the start;
// any other replaces the first occurrence of its exact bytes that starts and
// ends on character boundaries, or throws `message` ("Could not find search
// pattern in original content", the search as detail). A line feed that the
// blocks put at the very start of a text that did not start with one is
// removed. No blocks: the text unchanged.
std::string apply(const std::vector<SearchReplace>& changes, std::string_view text);

}  // namespace tolvane::FileDiff
