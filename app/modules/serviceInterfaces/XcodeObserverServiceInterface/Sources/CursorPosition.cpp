/*
 * Implements the cursor texts, the line count, JSON coding and the hashes. Line numbers in the
 * texts and in lineCount are worked out in 128-bit arithmetic, so no stored 64-bit value can
 * overflow. Each hash folds std::hash of each 64-bit field into a seed through combineHashes, in a
 * fixed order.
 */
#include "CursorPosition.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace tolvane {

namespace {

// The decimal text of value + 1, exact for every 64-bit value.
std::string incremented(std::int64_t value) { return fmt::format("{}", static_cast<__int128>(value) + 1); }

// Mixes value into seed together with shifts of the seed itself, so the result depends on the
// order in which values are folded in.
std::size_t combineHashes(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::string CursorPosition::readableText() const { return fmt::format("L{}:{}", incremented(line), character); }

std::string CursorPosition::readableTextWithoutCharacter() const { return "L" + incremented(line); }

CursorPosition CursorPosition::decode(const Decoder& decoder) {
    auto members = decoder.container();
    return CursorPosition(members.decode<std::int64_t>("line"), members.decode<std::int64_t>("character"));
}

void CursorPosition::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("line", line);
    members.encode("character", character);
}

std::int64_t CursorRange::lineCount() const {
    __int128 count = static_cast<__int128>(end.line) - start.line + 1;
    count = std::clamp<__int128>(count, std::numeric_limits<std::int64_t>::min(),
                                 std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(count);
}

std::string CursorRange::description() const {
    // Equal ends print as a caret, for example "[L1:3]".
    if (start == end) return "[" + start.readableText() + "]";
    return "[" + start.readableText() + " - " + end.readableText() + "]";
}

CursorRange CursorRange::decode(const Decoder& decoder) {
    auto members = decoder.container();
    return CursorRange(members.decode<CursorPosition>("start"), members.decode<CursorPosition>("end"));
}

void CursorRange::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("start", start);
    members.encode("end", end);
}

}  // namespace tolvane

std::size_t std::hash<tolvane::CursorPosition>::operator()(const tolvane::CursorPosition& position) const noexcept {
    std::size_t seed = std::hash<std::int64_t>{}(position.line);
    return tolvane::combineHashes(seed, std::hash<std::int64_t>{}(position.character));
}

std::size_t std::hash<tolvane::CursorRange>::operator()(const tolvane::CursorRange& range) const noexcept {
    // Starts at 0 and folds start.line, start.character, end.line and end.character in that order.
    std::size_t seed = 0;
    for (std::int64_t part : {range.start.line, range.start.character, range.end.line, range.end.character}) {
        seed = tolvane::combineHashes(seed, std::hash<std::int64_t>{}(part));
    }
    return seed;
}
