// The theme's stylesheet as the highlighter applies it.
#include "XcodeThemeFoundation.h"

#include "Highlighter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

std::optional<RGBAColor> foregroundOver(const AttributedString& text, std::string_view piece) {
    const std::size_t at = text.text().find(piece);
    for (const auto& run : text.runs()) {
        if (run.range.location <= at && at + piece.size() <= run.range.end()) {
            const auto found = run.attributes.find(std::string(TextAttributeName::foregroundColor));
            if (found != run.attributes.end()) return std::get<RGBAColor>(found->second);
            return std::nullopt;
        }
    }
    ADD_FAILURE() << "no single run covers \"" << piece << "\"";
    return std::nullopt;
}

TEST(ThemeHighlighting, TheThemeColoursSwift) {
    if (testing::threadSanitized) GTEST_SKIP() << "JavaScriptCore does not run under ThreadSanitizer";
    XcodeTheme theme;
    theme.plainTextColor = XcodeTheme::ThemeColor{0, 0, 0, 1};
    theme.keywordsColor = XcodeTheme::ThemeColor{0.2, 0.4, 0.6, 1};
    theme.headingColor = XcodeTheme::ThemeColor{1, 0, 0, 1};
    theme.typeDeclarationsColor = XcodeTheme::ThemeColor{0, 1, 0, 1};
    theme.numbersColor = XcodeTheme::ThemeColor{0, 0, 1, 1};
    const HighlightColors colors(theme.buildHighlightJSCSS(), "");

    JavaScriptHighlighter highlighter;
    const AttributedString text = highlighter.highlight("class Box {}\nlet size = 3\n", "swift", colors);
    EXPECT_EQ(foregroundOver(text, "let"), (RGBAColor{0.2, 0.4, 0.6, 1}));
    EXPECT_EQ(foregroundOver(text, "3"), (RGBAColor{0, 0, 1, 1}));
    EXPECT_EQ(foregroundOver(text, "size"), (RGBAColor{0, 0, 0, 1}));
    // The highlighter writes a class name as one "hljs-title class_" span,
    // which the descendant selector ".hljs-title .class_" does not match: the
    // name takes the heading colour of ".hljs-title", as in a browser.
    EXPECT_EQ(foregroundOver(text, "Box"), (RGBAColor{1, 0, 0, 1}));
}

}  // namespace
}  // namespace tolvane
