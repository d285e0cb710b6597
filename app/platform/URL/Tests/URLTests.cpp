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
    EXPECT_EQ(JSONEncoder().encode(*url), R"("file:\/\/\/tmp\/a.swift")");
    EXPECT_EQ(JSONDecoder().decode<URL>(R"("file:///tmp/a.swift")"), *url);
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

}  // namespace
}  // namespace tolvane
