#include "internal/BlockMatcher.h"

#include <algorithm>
#include <optional>

namespace tolvane::FileDiff::detail {
namespace {

constexpr std::string_view opener = "<<<<<<< SEARCH\n";
constexpr std::string_view separator = "=======\n";
constexpr std::string_view endMarker = ">>>>>>> REPLACE";

// The offsets at which `marker` starts a line (follows a line feed), in order.
std::vector<std::size_t> lineStartsOf(std::string_view text, std::string_view marker) {
    std::vector<std::size_t> offsets;
    for (std::size_t found = text.find(marker); found != std::string_view::npos; found = text.find(marker, found + 1)) {
        if (found > 0 && text[found - 1] == '\n') offsets.push_back(found);
    }
    return offsets;
}

std::optional<std::size_t> firstAtOrAfter(const std::vector<std::size_t>& offsets, std::size_t from) {
    auto found = std::lower_bound(offsets.begin(), offsets.end(), from);
    if (found == offsets.end()) return std::nullopt;
    return *found;
}

}  // namespace

std::vector<BlockMatch> findBlocks(std::string_view text) {
    const auto separators = lineStartsOf(text, separator);
    const auto endMarkers = lineStartsOf(text, endMarker);
    std::vector<BlockMatch> blocks;

    // A block whose replacement starts at `replaceStart`, if an end marker
    // follows; the empty replacement comes first.
    const auto blockFrom = [&](std::size_t begin, std::size_t searchStart, std::size_t searchEnd)
        -> std::optional<BlockMatch> {
        const std::size_t replaceStart = searchEnd + separator.size();
        const auto end = firstAtOrAfter(endMarkers, replaceStart);
        if (!end) return std::nullopt;
        return BlockMatch{begin, *end + endMarker.size(), text.substr(searchStart, searchEnd - searchStart),
                          text.substr(replaceStart, *end - replaceStart)};
    };

    for (std::size_t from = 0; from < text.size();) {
        const std::size_t begin = text.find(opener, from);
        if (begin == std::string_view::npos) break;
        const std::size_t searchStart = begin + opener.size();
        // The shortest non-empty search ends at the first separator line
        // after it. If no end marker follows that separator, none follows a
        // later one either, so only the empty search is left.
        std::optional<BlockMatch> block;
        if (const auto separatorStart = firstAtOrAfter(separators, searchStart + 1)) {
            block = blockFrom(begin, searchStart, *separatorStart);
        }
        if (!block && text.substr(searchStart).starts_with(separator)) {
            block = blockFrom(begin, searchStart, searchStart);
        }
        if (block) {
            blocks.push_back(*block);
            from = block->end;
        } else {
            from = begin + 1;
        }
    }
    return blocks;
}

}  // namespace tolvane::FileDiff::detail
