#pragma once
// Places and ranges in an editor's text, as the Xcode state records them.
// Lines count from 0; what unit `character` counts in is the observer's.
// Plain values, safe to share between threads. Their JSON forms are
// {"line":…,"character":…} and {"start":…,"end":…}, every key required.
//
// The texts and `lineCount` are computed without overflow for any stored
// values: a text shows the exact number, and `lineCount` is clamped to the
// 64-bit range.
#include "Coding.h"

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace tolvane {

struct CursorPosition {
    std::int64_t line = 0;
    std::int64_t character = 0;

    constexpr CursorPosition(std::int64_t line, std::int64_t character) : line(line), character(character) {}
    // From (line, character).
    constexpr explicit CursorPosition(std::pair<std::int64_t, std::int64_t> position)
        : line(position.first), character(position.second) {}

    // Line 0, character 0.
    static const CursorPosition zero;
    // Line -1, character -1: a position that lies nowhere.
    static const CursorPosition outOfScope;

    // "L<line + 1>:<character>", the line counted from 1 ("L5:7").
    std::string readableText() const;
    // "L<line + 1>".
    std::string readableTextWithoutCharacter() const;

    // By line, then by character.
    friend constexpr auto operator<=>(const CursorPosition&, const CursorPosition&) = default;

    static constexpr std::string_view codingTypeName = "CursorPosition";
    static CursorPosition decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;
};

inline constexpr CursorPosition CursorPosition::zero{0, 0};
inline constexpr CursorPosition CursorPosition::outOfScope{-1, -1};

// A range of text from `start` to `end`, both included; a caret is an empty
// range. Its two ends may be reassigned.
struct CursorRange {
    CursorPosition start;
    CursorPosition end;

    constexpr CursorRange(CursorPosition start, CursorPosition end) : start(start), end(end) {}
    // From two (line, character) pairs. A template, so that braces
    // (`CursorRange({0, 1}, {2, 0})`) pick the constructor above.
    template <std::same_as<std::pair<std::int64_t, std::int64_t>> Pair>
    constexpr CursorRange(Pair startPair, Pair endPair) : start(startPair), end(endPair) {}

    static const CursorRange zero;
    static const CursorRange outOfScope;
    // The caret at `position`.
    static constexpr CursorRange cursor(CursorPosition position) { return CursorRange(position, position); }

    bool isEmpty() const { return start == end; }
    bool isOneLine() const { return start.line == end.line; }
    // end.line - start.line + 1; 0 or less when the end lies before the start.
    std::int64_t lineCount() const;
    // "[L1:3]" for a caret, "[L2:2 - L4:0]" for a range.
    std::string description() const;

    bool contains(const CursorPosition& position) const { return start <= position && position <= end; }
    bool contains(const CursorRange& other) const { return start <= other.start && other.end <= end; }
    // Contains it with neither end shared.
    bool strictlyContains(const CursorRange& other) const { return start < other.start && other.end < end; }

    friend constexpr bool operator==(const CursorRange&, const CursorRange&) = default;

    static constexpr std::string_view codingTypeName = "CursorRange";
    static CursorRange decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;
};

inline constexpr CursorRange CursorRange::zero{CursorPosition::zero, CursorPosition::zero};
inline constexpr CursorRange CursorRange::outOfScope{CursorPosition::outOfScope, CursorPosition::outOfScope};

}  // namespace tolvane

template <>
struct std::hash<tolvane::CursorPosition> {
    std::size_t operator()(const tolvane::CursorPosition& position) const noexcept;
};

template <>
struct std::hash<tolvane::CursorRange> {
    std::size_t operator()(const tolvane::CursorRange& range) const noexcept;
};
