/*
 * Checks the general helpers of AppFoundation: bounds-checked element and iterator access, a
 * window around an index, nested optionals, strict integer parsing, coding keys, percent decoding,
 * path resolution, containment, relative paths, and the recognition of test process names. Most
 * tests are tables whose rows pair an input with its expected result, so a new edge case is one
 * more row.
 */
#include "AppFoundation.h"

#include <gtest/gtest.h>

#include <limits>
#include <list>
#include <numeric>

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// safeElement returns an optional copy; any index outside 0 to size-1, negative ones included,
// gives nullopt.
TEST(CollectionHelpers, SafeElementRejectsInvalidIndices) {
    std::vector<int> values{10, 20, 30};
    EXPECT_EQ(safeElement(values, 0), 10);
    EXPECT_EQ(safeElement(values, 2), 30);
    EXPECT_EQ(safeElement(values, 3), std::nullopt);  // the end index
    EXPECT_EQ(safeElement(values, -1), std::nullopt);
    EXPECT_EQ(safeElement(std::vector<int>{}, 0), std::nullopt);
}

TEST(CollectionHelpers, SafeIndicesStopAtTheEnds) {
    // A list allows no jumps, so safeIndex must step one iterator at a time; large offsets in
    // either direction stop at begin or end instead of running past them.
    std::list<int> values{1, 2, 3};  // bidirectional only
    EXPECT_EQ(safeIndex(values, values.begin(), 10), values.end());
    EXPECT_EQ(safeIndex(values, values.end(), -10), values.begin());
    EXPECT_EQ(safeIndex(values, std::next(values.begin()), 0), std::next(values.begin()));
    // Stepping back one from end lands on the last element, 3.
    EXPECT_EQ(*safeIndex(values, values.end(), -1), 3);
    EXPECT_EQ(safeIndexBefore(values, values.begin()), values.begin());
    EXPECT_EQ(safeIndexAfter(values, values.end()), values.end());
    EXPECT_EQ(*safeIndexAfter(values, values.begin()), 2);
}

TEST(CollectionHelpers, AroundUsesItsRadius) {
    std::vector<int> values(20);
    std::iota(values.begin(), values.end(), 0);
    auto window = [&](std::ptrdiff_t index, std::ptrdiff_t radius) {
        auto range = around(values, values.begin() + index, radius);
        return std::vector<int>(range.begin(), range.end());
    };
    // The window is half open, from index-radius up to index+radius exclusive, clamped to the
    // container. Index 2 with radius 5 gives 0 to 6, and index 10 with radius 2 gives 8 to 11.
    EXPECT_EQ(window(2, 5), (std::vector{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(window(18, 5), (std::vector{13, 14, 15, 16, 17, 18, 19}));
    EXPECT_EQ(window(10, 2), (std::vector{8, 9, 10, 11}));
    // A radius of zero or below gives an empty window, not the element at the index.
    EXPECT_EQ(window(10, 0), std::vector<int>{});
    EXPECT_EQ(window(10, -3), std::vector<int>{});
    EXPECT_EQ(window(0, 100).size(), 20u);
}

// innerValueOr falls back when either the outer or the inner optional is empty.
TEST(CollectionHelpers, InnerValueOrNeedsBothLevels) {
    EXPECT_EQ(innerValueOr(std::optional<std::optional<int>>(std::optional<int>(4)), 9), 4);
    EXPECT_EQ(innerValueOr(std::optional<std::optional<int>>(std::optional<int>()), 9), 9);
    EXPECT_EQ(innerValueOr(std::optional<std::optional<int>>(), 9), 9);
}

TEST(StringHelpers, IntValueAcceptsOneSignAndAsciiDigitsOnly) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> value;
    };
    // Only one optional sign followed by ASCII digits is accepted, over the full int64 range. The
    // two extremes parse, one past either side gives nullopt instead of wrapping, and non-ASCII
    // digits and trailing marks are refused.
    const Case cases[] = {
        {"007", 7},
        {"-0", 0},
        {"+5", 5},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {"\u0665", std::nullopt},  // Arabic-Indic five
        {"\uFF15", std::nullopt},  // full-width five
        {"5\u0301", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(intValue(c.text), c.value) << c.text;
}

TEST(StringHelpers, StringsAsCodingKeys) {
    EXPECT_EQ(stringCodingKey("name"), (CodingKey{"name", std::nullopt}));
    // A string key keeps its text and gains an integer value only when the text parses as an
    // int64; an integer key gets its decimal text.
    EXPECT_EQ(stringCodingKey("-12"), (CodingKey{"-12", -12}));
    // The whole 64-bit range, not narrowed to int.
    EXPECT_EQ(stringCodingKey("9223372036854775807"),
              (CodingKey{"9223372036854775807", std::numeric_limits<std::int64_t>::max()}));
    // -2147483649 is one below the 32-bit minimum, so this row shows the value is not narrowed.
    EXPECT_EQ(stringCodingKey("-2147483649"), (CodingKey{"-2147483649", std::int64_t{-2147483649}}));
    EXPECT_EQ(stringCodingKey("9223372036854775808"), (CodingKey{"9223372036854775808", std::nullopt}));
    EXPECT_EQ(stringCodingKey(7), (CodingKey{"7", 7}));
    EXPECT_EQ(stringCodingKey(std::int64_t{1} << 40), (CodingKey{"1099511627776", std::int64_t{1} << 40}));
}

TEST(StringHelpers, Utf8DataAndPercentDecoding) {
    EXPECT_EQ(utf8Data("a\u00E9"), (std::vector<std::uint8_t>{0x61, 0xC3, 0xA9}));
    EXPECT_EQ(removingPercentEncoding("/a%20b/%C3%A9"), "/a b/\u00E9");
    // Each bad input fails the whole decode: a truncated or non-hex escape, bytes that are not
    // valid UTF-8, or a decoded NUL.
    for (const char* bad : {"%", "%2", "%zz", "%FF", "a%C3", "a%00b"}) {
        EXPECT_EQ(removingPercentEncoding(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(asURLWithPath("/tmp/a%20b"), fs::path("/tmp/a b"));
    // Text that fails to decode is kept as given, and relative text is resolved against the
    // current folder.
    EXPECT_EQ(asURLWithPath("/tmp/100%"), fs::path("/tmp/100%"));  // kept as given
    EXPECT_EQ(asURLWithPath("rel"), fs::current_path() / "rel");
}

TEST(PathHelpers, ResolvePath) {
    struct Case {
        std::string path;
        std::optional<fs::path> base;
        fs::path resolved;
    };
    // Text starting with "/" before decoding is absolute: with a base it stays literal, and
    // without one it is standardized. Relative text is decoded, joined to the base or the current
    // folder, and then standardized.
    const Case cases[] = {
        {"x/../y", fs::path("/r"), "/r/y"},
        {"x%20y/./z", fs::path("/r/"), "/r/x y/z"},
        {"%2Fetc", fs::path("/r"), "/r/etc"},  // decoded "/" stays below the base
        {"/a/../b", fs::path("/r"), "/a/../b"},  // absolute: as it stands
        {"/a/./b/../c", std::nullopt, "/a/c"},
        {"/../a", std::nullopt, "/a"},
        {"q/../w", std::nullopt, fs::current_path() / "w"},
        // A decoded NUL would cut the path short: the text is kept as given.
        {"a%00b", fs::path("/r"), "/r/a%00b"},
        {"/r/x%00y", std::nullopt, "/r/x%00y"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolvePath(c.path, c.base), c.resolved) << c.path;
    // resolve gives the same result as resolvePath for this input.
    EXPECT_EQ(resolve("x/../y", fs::path("/r")), fs::path("/r/y"));
}

TEST(PathHelpers, IsWithinComparesWholeStandardizedComponents) {
    struct Case {
        fs::path url;
        fs::path root;
        bool within;
    };
    // Both paths are standardized and then compared as whole components, so /a/bc is not inside
    // /a/b and ".." segments that climb above the root are caught.
    const Case cases[] = {
        {"/a/b", "/a/b", true},
        {"/a/b/", "/a/b", true},
        {"/a/b/c.txt", "/a/b", true},
        {"/a/b/c", "/a/b/", true},
        {"/a/bc", "/a/b", false},
        {"/a/b/../../etc", "/a", false},
        {"/a/b/../c", "/a", true},
        {"/a/./b", "/a/b/.", true},
        {"/a", "/a/b", false},
        {"/anything", "/", true},
    };
    for (const auto& c : cases) EXPECT_EQ(isWithin(c.url, c.root), c.within) << c.url << " in " << c.root;
}

TEST(PathHelpers, PathRelative) {
    // The base is always treated as a folder: ".." climbs from the base to the shared prefix, then
    // the path descends to the target, so /a/d/e.txt needs two steps up.
    EXPECT_EQ(pathRelative("/a/b/c.txt", "/a/d"), "../b/c.txt");
    EXPECT_EQ(pathRelative("/a/b/c.txt", "/a/d/e.txt"), "../../b/c.txt");
    EXPECT_EQ(pathRelative("/a", "/a/b/c"), "../..");
    EXPECT_EQ(pathRelative("/a/b", "/a/b/"), "");
    EXPECT_EQ(pathRelative("/a/b/c", "/a"), "b/c");
    EXPECT_EQ(pathRelative("/x", "/y"), "../x");
    // A relative path is taken from the current folder.
    const fs::path current = fs::current_path();
    EXPECT_EQ(pathRelative("b/c.txt", current / "d"), "../b/c.txt");
    EXPECT_EQ(pathRelative(current / "x", "y"), "../x");
    EXPECT_EQ(pathRelative("x", current / "x"), "");
    EXPECT_EQ(pathRelative("//", "/a/"), "..");  // "//" is the root
}

TEST(ProcessEnvironment, TestProcessNames) {
    EXPECT_TRUE(isRunningInTestEnvironment());  // this executable is "AppFoundationTests"
    // A name matches when it is exactly xctest or ends in Tests with at least one character before
    // it. Case matters, and "Tests" alone fails.
    for (const char* name : {"xctest", "AppFoundationTests", "xTests"}) EXPECT_TRUE(isTestProcessName(name)) << name;
    for (const char* name : {"Tests", "kiv", "xctest2", "Xctest", "tests", "AppFoundationTests.real", ""})
        EXPECT_FALSE(isTestProcessName(name)) << name;
}

}  // namespace
}  // namespace tolvane
