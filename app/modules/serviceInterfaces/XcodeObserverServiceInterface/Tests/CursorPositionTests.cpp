/*
 * Tests the text, order, hashing, shape and JSON forms of `CursorPosition` and `CursorRange`. The
 * cases use the extremes of `std::int64_t` to pin down behaviour at overflow.
 */
#include "XcodeObserverServiceInterface.h"

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

namespace tolvane {
namespace {

constexpr std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minInt = std::numeric_limits<std::int64_t>::min();

TEST(CursorPosition, ReadableTextsCountLinesFromOne) {
    struct Case {
        CursorPosition position;
        const char* text;
        const char* withoutCharacter;
    };
    // Readable text shows the line plus one and the character as stored. At `maxInt` the expected
    // line text is 9223372036854775808, so the increment is expected not to wrap.
    const Case cases[] = {
        {CursorPosition(4, 7), "L5:7", "L5"},
        {CursorPosition::zero, "L1:0", "L1"},
        {CursorPosition::outOfScope, "L0:-1", "L0"},
        {CursorPosition(maxInt, minInt), "L9223372036854775808:-9223372036854775808", "L9223372036854775808"},
        {CursorPosition(minInt, 0), "L-9223372036854775807:0", "L-9223372036854775807"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.position.readableText(), c.text);
        EXPECT_EQ(c.position.readableTextWithoutCharacter(), c.withoutCharacter);
    }
}

TEST(CursorPosition, OrderedByLineThenCharacter) {
    EXPECT_LT(CursorPosition(2, 9), CursorPosition(3, 0));
    EXPECT_GT(CursorPosition(3, 1), CursorPosition(3, 0));
    EXPECT_LE(CursorPosition(3, 0), CursorPosition(3, 0));
    EXPECT_GE(CursorPosition(3, 0), CursorPosition(3, 0));
    EXPECT_EQ(CursorPosition(std::pair<std::int64_t, std::int64_t>{3, 4}), CursorPosition(3, 4));

    // Equal positions hash alike, so the duplicate (1, 2) collapses and two remain.
    std::unordered_set<CursorPosition> positions{CursorPosition(1, 2), CursorPosition(1, 2), CursorPosition(2, 1)};
    EXPECT_EQ(positions.size(), 2u);
    // `CursorRange::zero` equals the range from (0, 0) to (0, 0), so only it and `outOfScope`
    // remain.
    std::unordered_set<CursorRange> ranges{CursorRange::zero, CursorRange({0, 0}, {0, 0}), CursorRange::outOfScope};
    EXPECT_EQ(ranges.size(), 2u);
}

TEST(CursorRange, TextsAndShape) {
    // An empty range prints a single position; any other range prints "start - end".
    EXPECT_EQ(CursorRange::cursor(CursorPosition(0, 3)).description(), "[L1:3]");
    EXPECT_EQ(CursorRange({1, 2}, {3, 0}).description(), "[L2:2 - L4:0]");
    EXPECT_EQ(CursorRange::outOfScope.description(), "[L0:-1]");

    struct Case {
        CursorRange range;
        bool isEmpty;
        bool isOneLine;
        std::int64_t lineCount;
    };
    // `lineCount` is end line minus start line plus one. For (4, 0) to (2, 0) that gives 2 - 4 + 1
    // = -1. The extreme cases expect results beyond the `std::int64_t` range to stop at its
    // bounds.
    const Case cases[] = {
        {CursorRange::cursor(CursorPosition(5, 2)), true, true, 1},
        {CursorRange({0, 1}, {2, 0}), false, false, 3},
        {CursorRange({4, 0}, {4, 9}), false, true, 1},
        {CursorRange({4, 0}, {2, 0}), false, false, -1},  // not clamped at zero
        {CursorRange({minInt, 0}, {maxInt, 0}), false, false, maxInt},
        {CursorRange({maxInt, 0}, {minInt, 0}), false, false, minInt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.range.isEmpty(), c.isEmpty) << c.range.description();
        EXPECT_EQ(c.range.isOneLine(), c.isOneLine) << c.range.description();
        EXPECT_EQ(c.range.lineCount(), c.lineCount) << c.range.description();
    }

    using Pair = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(CursorRange(Pair{0, 1}, Pair{2, 0}), CursorRange(CursorPosition(0, 1), CursorPosition(2, 0)));

    CursorRange range = CursorRange::zero;
    range.end = CursorPosition(1, 0);
    EXPECT_EQ(range, CursorRange({0, 0}, {1, 0})) << "the ends can be reassigned";
}

TEST(CursorRange, ContainmentIncludesBothEndsStrictnessNeither) {
    // `contains` includes both ends. `strictlyContains` fails as soon as either end of the inner
    // range meets an end of the outer one.
    const CursorRange range({1, 0}, {4, 2});
    EXPECT_TRUE(range.contains(CursorPosition(4, 2)));
    EXPECT_TRUE(range.contains(CursorPosition(1, 0)));
    EXPECT_FALSE(range.contains(CursorPosition(4, 3)));
    EXPECT_FALSE(range.contains(CursorPosition(0, 9)));
    EXPECT_TRUE(range.contains(CursorRange({1, 0}, {4, 2})));
    EXPECT_FALSE(range.strictlyContains(CursorRange({1, 0}, {4, 2})));
    EXPECT_FALSE(range.strictlyContains(CursorRange({1, 1}, {4, 2})));
    EXPECT_TRUE(range.strictlyContains(CursorRange({1, 1}, {4, 1})));
    EXPECT_FALSE(range.contains(CursorRange({0, 9}, {2, 0})));

    auto caret = CursorRange::cursor(CursorPosition(7, 7));
    EXPECT_TRUE(caret.contains(CursorPosition(7, 7)));
    // A caret contains its own position but never strictly contains itself.
    EXPECT_FALSE(caret.strictlyContains(caret));
}

TEST(CursorRange, JsonForm) {
    // Encoding writes `start` before `end`, and `line` before `character`.
    EXPECT_EQ(JSONEncoder().encode(CursorRange({0, 1}, {2, 0})),
              R"({"start":{"line":0,"character":1},"end":{"line":2,"character":0}})");

    // Decoding ignores key order and unknown keys such as "extra".
    auto decoded = JSONDecoder().decode<CursorRange>(
        R"({"end":{"character":0,"line":2,"extra":true},"start":{"line":0,"character":1}})");
    EXPECT_EQ(decoded, CursorRange({0, 1}, {2, 0}));
    EXPECT_EQ(decoded.lineCount(), 3);

    // A missing key, a string, a fraction, a null or an array form each throw `DecodingError`.
    for (const char* bad : {R"({"line":0})", R"({"line":"0","character":1})", R"({"line":0.5,"character":1})",
                            R"({"line":null,"character":1})", "[0,1]"}) {
        EXPECT_THROW(JSONDecoder().decode<CursorPosition>(bad), DecodingError) << bad;
    }
    // A range without `end` is rejected too.
    EXPECT_THROW(JSONDecoder().decode<CursorRange>(R"({"start":{"line":0,"character":1}})"), DecodingError);
}

}  // namespace
}  // namespace tolvane
