#include "SearchReplace.h"

#include "DiffError.h"
#include "Unicode.h"
#include "internal/BlockMatcher.h"

#include <fmt/format.h>

#include <cstring>
#include <optional>

namespace tolvane::FileDiff {
namespace {

// Every block looks for its search in the whole text, so the work grows with
// blocks times text; these bounds keep a hostile reply to about a second.
constexpr std::size_t maximumBlockTextBytes = std::size_t{8} << 20;
constexpr std::size_t maximumContentBytes = std::size_t{32} << 20;
constexpr std::size_t maximumBlocksTimesBytes = std::size_t{1} << 31;

void checkWork(std::size_t blocks, std::size_t bytes) {
    if (bytes > maximumContentBytes) {
        throw DiffError::message("The content is too large to apply a diff to.",
                                 fmt::format("{} bytes, at most {}.", bytes, maximumContentBytes));
    }
    if (blocks > 0 && bytes > maximumBlocksTimesBytes / blocks) {
        throw DiffError::message("The diff has too many blocks for the size of the content.",
                                 fmt::format("{} blocks on {} bytes.", blocks, bytes));
    }
}

// Every block, or none when anything but white space lies outside them.
std::optional<std::vector<detail::BlockMatch>> blocksOfDiff(std::string_view text) {
    auto blocks = detail::findBlocks(text);
    std::size_t gapStart = 0;
    for (const auto& block : blocks) {
        if (!unicode::isBlank(text.substr(gapStart, block.begin - gapStart))) return std::nullopt;
        gapStart = block.end;
    }
    if (!unicode::isBlank(text.substr(gapStart))) return std::nullopt;
    return blocks;
}

// The first occurrence of the bytes of `search` at or after `from`, or npos.
// glibc's memmem is linear in the worst case, which no skip-table search is.
std::size_t findBytes(std::string_view text, std::string_view search, std::size_t from = 0) {
    if (from > text.size()) return std::string_view::npos;
    // memmem's answers for an empty search or too short a text, without
    // handing it the null pointer an empty view may hold.
    if (search.empty()) return from;
    if (search.size() > text.size() - from) return std::string_view::npos;
    const void* found = memmem(text.data() + from, text.size() - from, search.data(), search.size());
    return found == nullptr ? std::string_view::npos
                            : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

// The first occurrence of `search` in `text` that starts and ends on
// character boundaries.
std::size_t findWholeCharacters(std::string_view text, std::string_view search) {
    for (std::size_t at = findBytes(text, search); at != std::string_view::npos; at = findBytes(text, search, at + 1)) {
        if (unicode::isCharacterBoundary(text, at) && unicode::isCharacterBoundary(text, at + search.size())) return at;
    }
    return std::string_view::npos;
}

// The line end of a file: CR LF when its first line ends so, else LF.
std::string_view lineEndOf(std::string_view file) {
    const std::size_t lineFeed = file.find('\n');
    return lineFeed != std::string_view::npos && lineFeed > 0 && file[lineFeed - 1] == '\r' ? "\r\n" : "\n";
}

// The text with every lone line feed written as CR LF.
std::string withCRLF(std::string_view text) {
    std::string result;
    result.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) result += '\r';
        result += text[i];
    }
    return result;
}

// The text without its final line end (CR LF or LF), if it has one.
std::string_view droppingLineEnd(std::string_view text) {
    if (text.ends_with("\r\n")) return text.substr(0, text.size() - 2);
    if (text.ends_with('\n')) return text.substr(0, text.size() - 1);
    return text;
}

SearchReplace adjusted(std::string_view search, std::string_view replace, std::string_view file) {
    const std::string_view lineEnd = lineEndOf(file);
    std::string searchWithCRLF;
    std::string replaceWithCRLF;
    if (lineEnd == "\r\n") {
        searchWithCRLF = withCRLF(search);
        replaceWithCRLF = withCRLF(replace);
        search = searchWithCRLF;
        replace = replaceWithCRLF;
    }
    if (search.empty()) {
        if (file.empty()) return {search, replace};
        throw DiffError::message("Search pattern -" + std::string(search) + "- does not end with a newline character.");
    }
    const std::string_view searchLine = droppingLineEnd(search);
    if (file == searchLine) return {searchLine, droppingLineEnd(replace)};
    if (file.starts_with(search) || findBytes(file, "\n" + std::string(search)) != std::string_view::npos) {
        return {search, replace};
    }
    const std::string lastLine = std::string(lineEnd) + std::string(searchLine);
    if (file.ends_with(lastLine)) return {lastLine, droppingLineEnd(std::string(lineEnd) + std::string(replace))};
    return {searchLine, replace};
}

}  // namespace

bool isLLMDiff(std::string_view text) { return blocksOfDiff(text).has_value(); }

std::vector<SearchReplace> parse(std::string_view searchReplacePattern, std::string_view fileContent) {
    if (searchReplacePattern.empty()) return {};
    if (searchReplacePattern.size() > maximumBlockTextBytes) {
        throw DiffError::message("The diff is too large to read.", fmt::format("{} bytes, at most {}.",
                                                                               searchReplacePattern.size(),
                                                                               maximumBlockTextBytes));
    }
    const auto blocks = blocksOfDiff(searchReplacePattern);
    if (!blocks) throw DiffError::notADiff(std::string(searchReplacePattern));
    checkWork(blocks->size(), fileContent.size());
    std::vector<SearchReplace> changes;
    changes.reserve(blocks->size());
    for (const auto& block : *blocks) changes.push_back(adjusted(block.search, block.replace, fileContent));
    return changes;
}

std::string apply(const std::vector<SearchReplace>& changes, std::string_view text) {
    std::string result(text);
    if (changes.empty()) return result;
    // The text grows by at most every replacement.
    std::size_t largest = text.size();
    for (const auto& change : changes) largest += change.replace.size();
    checkWork(changes.size(), largest);
    for (const auto& change : changes) {
        if (change.search.empty()) {
            result.insert(0, change.replace);
            continue;
        }
        const std::size_t at = findWholeCharacters(result, change.search);
        if (at == std::string_view::npos) {
            throw DiffError::message("Could not find search pattern in original content",
                                     "---\n" + change.search + "\n---");
        }
        result.replace(at, change.search.size(), change.replace);
    }
    if (result.starts_with('\n') && !text.starts_with('\n')) result.erase(0, 1);
    return result;
}

}  // namespace tolvane::FileDiff
