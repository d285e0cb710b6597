/*
 * Tests that URL accepts or refuses texts by its rules and keeps accepted text byte for byte. It
 * also tests that URL codes as a JSON string, and that percent-decoding follows the text and
 * file-path rules.
 */
#include "URL.h"

#include "Coding.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(URL, TextThatIsNotAURLIsRefused) {
    struct Case {
        std::string text;
        bool isURL;
    };
    // The refused cases cover each rule: space, tab and line feed; no-break space (Zs) and line
    // separator (Zl); NUL, DEL and U+0085 (Cc); a "%" with fewer than two hex digits after it; and
    // a lone 0xFF byte, which is not UTF-8. "100%25" passes because "%25" is a whole escape.
    const Case cases[] = {
        {"file:///Users/me/Sources/main.swift", true},
        {"file:///tmp/caf%C3%A9.swift", true},
        {"file:///tmp/caf\u00E9.swift", true},  // characters beyond ASCII are kept
        {"relative/path.swift", true},
        {"100%25", true},
        {"", false},
        {" ", false},
        {"file:///my file.swift", false},
        {"file:///a\tb", false},
        {"file:///a\nb", false},
        {"file:///a\u00A0b", false},           // no-break space
        {"file:///a\u2028b", false},           // line separator
        {std::string("file:///a\0b", 11), false},
        {"file:///a\x7F", false},
        {"file:///a\u0085", false},
        {"file:///%", false},
        {"file:///%4", false},
        {"file:///%zz", false},
        {"file:///a\xFF", false},
    };
    for (const auto& c : cases) {
        const auto url = URL::fromString(c.text);
        EXPECT_EQ(url.has_value(), c.isURL) << testing::PrintToString(c.text);
        if (url) {
            EXPECT_EQ(url->absoluteString(), c.text);
        }
    }
}

TEST(URL, CodesAsItsTextAndRefusesOtherStrings) {
    const auto url = URL::fromString("file:///tmp/a.swift");
    ASSERT_TRUE(url);
    // The encoder writes each "/" as "\/", so the expected JSON differs from the URL's text.
    // Decoding the unescaped form gives back an equal URL.
    EXPECT_EQ(JSONEncoder().encode(*url), R"("file:\/\/\/tmp\/a.swift")");
    EXPECT_EQ(JSONDecoder().decode<URL>(R"("file:///tmp/a.swift")"), *url);
    // Each is a well-formed JSON string that is not a URL: empty, holding a space, or a "%" before
    // a non-hex digit. Decoding must throw with the dataCorrupted kind; reaching ADD_FAILURE means
    // nothing was thrown.
    for (std::string_view bad : {R"("")", R"("a b")", R"("%G0")"}) {
        try {
            JSONDecoder().decode<URL>(bad);
            ADD_FAILURE() << bad;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << bad;
        }
    }
    EXPECT_THROW(JSONDecoder().decode<URL>("3"), DecodingError);
}

TEST(PercentEncoding, DecodesByTheRulesTheCallerChooses) {
    // An empty optional marks a text that the rules refuse.
    const std::optional<std::string> refused;
    struct Case {
        std::string_view text;
        std::optional<std::string> asText;      // PercentDecoding::text()
        std::optional<std::string> asFilePath;  // PercentDecoding::filePath()
    } cases[] = {
        {"plain", "plain", "plain"},
        {"", "", ""},
        {"/a%20b/%C3%A9", "/a b/\u00E9", "/a b/\u00E9"},
        {"%2f%2F", "//", "//"},                          // either case of hex digit
        {"%2520", "%20", "%20"},                          // decoded once
        {"100%", refused, "100%"},                        // a stray "%"
        {"%2", refused, "%2"},
        {"%zz", refused, "%zz"},
        {"%%41", refused, "%A"},
        {"%FF", refused, "\xFF"},                         // not UTF-8, but a path may hold it
        {"a%C3", refused, "a\xC3"},
        {"a%00b", refused, refused},                      // a NUL, whatever the rules
        {std::string_view("a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},  // only escapes are judged
    };
    for (const auto& c : cases) {
        EXPECT_EQ(removingPercentEncoding(c.text), c.asText) << c.text;
        EXPECT_EQ(removingPercentEncoding(c.text, PercentDecoding::filePath()), c.asFilePath) << c.text;
    }
}

}  // namespace
}  // namespace tolvane
