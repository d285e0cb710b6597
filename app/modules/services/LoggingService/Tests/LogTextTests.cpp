#include "LogText.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using namespace std::chrono;

TEST(LogTextTests, FormsTheTwoUTCTimes) {
    // 2024-02-29 23:59:07.042 UTC
    const sys_time<milliseconds> time = sys_days{year{2024} / 2 / 29} + 23h + 59min + 7s + 42ms;
    EXPECT_EQ(iso8601UTC(time), "2024-02-29T23:59:07Z");
    EXPECT_EQ(logFileTimestamp(time), "2024-02-29__23-59-07.042");
    // The cached second must not leak into the next one.
    EXPECT_EQ(iso8601UTC(time + 1s), "2024-02-29T23:59:08Z");
}

TEST(LogTextTests, ReplacesEachIllFormedSequenceWithOneReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a" + fffd + "b"},                         // a byte never used in UTF-8
        {"\x80\x80", fffd + fffd},                               // stray continuation bytes
        {"x\xE2\x82", "x" + fffd},                               // truncated at the end: one mark
        {"\xE2\x82" "A", fffd + "A"},                            // truncated before ASCII
        {"\xC0\x80", fffd + fffd},                               // overlong NUL
        {"\xED\xA0\x80", fffd + fffd + fffd},                    // encoded surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},         // above U+10FFFF
        {"\xF0\x9F\x98" "end", fffd + "end"},                    // 4-byte form cut short
        // Past and across the eight-byte steps of the plain-text scan.
        {"0123456789abcdef\xFF" "tail", "0123456789abcdef" + fffd + "tail"},
        {"1234567\xC3\xA9" "89abcdefgh", "1234567\xC3\xA9" "89abcdefgh"},
        {"12345678\x80" "12345678\xE2\x82", "12345678" + fffd + "12345678" + fffd},
    };
    for (const auto& c : cases) EXPECT_EQ(repairingUTF8(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace tolvane
