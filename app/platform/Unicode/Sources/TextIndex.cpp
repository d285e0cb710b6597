/*
 * Maps between character offsets and byte offsets of UTF-8 text, and cuts text into lines.
 * GraphemeIndex records each character's start byte once, through CharacterBreaks for non-ASCII
 * text or a byte scan for ASCII, and answers every lookup from that table. lineStartOffsets builds
 * one index to turn line-feed positions into character offsets. The free substring walks the text
 * on each call instead, and isCharacterBoundary settles a pair of ASCII bytes without building
 * breaks.
 */
#include "TextIndex.h"

#include "Unicode.h"
#include "internal/CharacterBreaks.h"
#include "internal/Scalars.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tolvane::unicode {
namespace {

using detail::isASCIIByte;

[[noreturn]] void throwOutOfRange(CharacterRange range, std::size_t count) {
    throw std::out_of_range("character range " + std::to_string(range.lower) + "..<" + std::to_string(range.upper) +
                            " is outside a text of " + std::to_string(count) + " characters");
}

}  // namespace

GraphemeIndex::GraphemeIndex(std::string_view text) : text_(text) {
    if (isASCII(text)) {
        if (text.find("\r\n") == std::string_view::npos) {
            count_ = text.size();
            return;
        }
        // Every byte starts a character except an LF directly after a CR: "a\r\nb" gives starts 0,
        // 1 and 3.
        starts_.reserve(text.size() + 1);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (i > 0 && text[i] == '\n' && text[i - 1] == '\r') continue;
            starts_.push_back(i);
        }
    } else {
        starts_.reserve(text.size() / 2 + 1);
        detail::CharacterBreaks breaks(text);
        breaks.forEachCharacter([&](std::size_t start, std::size_t) { starts_.push_back(start); });
    }
    // The count is taken before the text's size is appended as a sentinel, so byteOffset(count_)
    // and the end of a range need no special case. For "a\r\nb" the table ends as {0, 1, 3, 4}
    // with count 3.
    count_ = starts_.size();
    starts_.push_back(text.size());
}

std::size_t GraphemeIndex::byteOffset(std::size_t characterOffset) const {
    if (characterOffset > count_) throwOutOfRange({characterOffset, characterOffset}, count_);
    return starts_.empty() ? characterOffset : starts_[characterOffset];
}

std::optional<std::size_t> GraphemeIndex::characterOffset(std::size_t byteOffset) const {
    if (byteOffset > text_.size()) return std::nullopt;
    if (starts_.empty()) return byteOffset;
    // starts_ is sorted ascending, so the binary search hits the byte offset only when a character
    // starts there. Byte 2 of "a\r\nb" lands on 3 and gives none.
    auto found = std::lower_bound(starts_.begin(), starts_.end(), byteOffset);
    if (found == starts_.end() || *found != byteOffset) return std::nullopt;
    return static_cast<std::size_t>(found - starts_.begin());
}

std::string_view GraphemeIndex::substring(CharacterRange range) const {
    if (range.lower > range.upper || range.upper > count_) throwOutOfRange(range, count_);
    const std::size_t begin = byteOffset(range.lower);
    return text_.substr(begin, byteOffset(range.upper) - begin);
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lineFeed = text.find('\n', start);
        const std::size_t end = lineFeed == std::string_view::npos ? text.size() : lineFeed + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

std::vector<std::size_t> lineStartOffsets(std::string_view text) {
    const GraphemeIndex index(text);
    std::vector<std::size_t> offsets{0};
    for (std::size_t lineFeed = text.find('\n'); lineFeed != std::string_view::npos;
         lineFeed = text.find('\n', lineFeed + 1)) {
        // A line feed always ends a character, so the byte after it is a character start and the
        // lookup has a value. A line feed as the last byte starts no line, so "a\nb" gives {0, 2,
        // 3}.
        if (lineFeed + 1 < text.size()) offsets.push_back(*index.characterOffset(lineFeed + 1));
    }
    if (!text.empty()) offsets.push_back(index.characterCount());
    return offsets;
}

std::string_view substring(std::string_view text, CharacterRange range) {
    if (range.lower > range.upper) throwOutOfRange(range, graphemeCount(text));
    std::size_t offset = 0;
    std::size_t begin = text.size();
    std::size_t end = text.size();
    if (range.lower == 0) begin = 0;
    if (range.upper == 0) end = 0;
    if (range.upper > 0) {
        forEachGraphemeCluster(text, [&](std::string_view character) {
            ++offset;
            const auto after = static_cast<std::size_t>(character.data() + character.size() - text.data());
            // after is the end byte of the offset-th character, which is where the character at
            // index offset begins. For range {1, 2} of "ab", begin is 1 and end is 2.
            if (offset == range.lower) begin = after;
            if (offset == range.upper) end = after;
        });
        if (offset < range.upper) throwOutOfRange(range, offset);
    }
    return text.substr(begin, end - begin);
}

bool isCharacterBoundary(std::string_view text, std::size_t byteOffset) {
    if (byteOffset == 0 || byteOffset == text.size()) return true;
    if (byteOffset > text.size()) return false;
    const char before = text[byteOffset - 1];
    const char after = text[byteOffset];
    // Between two ASCII bytes only CR LF holds together.
    if (isASCIIByte(before) && isASCIIByte(after)) return !(before == '\r' && after == '\n');
    detail::CharacterBreaks breaks(text);
    return breaks.isBoundary(byteOffset);
}

}  // namespace tolvane::unicode
