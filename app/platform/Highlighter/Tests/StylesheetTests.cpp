/*
 * Tests CSS colour parsing, the stylesheet cascade and the built-in Xcode colour sets. styleOf
 * builds an element chain starting at code.hljs and computes each span's style from its parent's,
 * so inheritance works as in a browser. The cascade cases cover specificity, source order,
 * !important, compound versus descendant selectors, skipped at-rules and dropped declarations.
 * Unreadable stylesheet text must give no rules, though a block that is left open still applies.
 */
#include "Highlighter.h"
#include "internal/Stylesheet.h"

#include <gtest/gtest.h>

namespace tolvane::highlighting {
namespace {

RGBAColor rgb(int red, int green, int blue, int alpha = 255) {
    // Each 0–255 channel is divided by 255; alpha defaults to opaque.
    return {red / 255.0, green / 255.0, blue / 255.0, alpha / 255.0};
}

TEST(Stylesheet, Colors) {
    const struct {
        std::string_view text;
        std::optional<RGBAColor> color;
    } cases[] = {
        {"#fff", rgb(255, 255, 255)},
        {"#A3CCFEFF", rgb(0xA3, 0xCC, 0xFE)},
        {"#000000D8", rgb(0, 0, 0, 0xD8)},
        {"#1c00cf", rgb(0x1c, 0, 0xcf)},
        {"#abcd", rgb(0xaa, 0xbb, 0xcc, 0xdd)},
        {" #123456 ", rgb(0x12, 0x34, 0x56)},
        {"transparent", rgb(0, 0, 0, 0)},
        {"#12345", std::nullopt},
        {"#ggg", std::nullopt},
        {"silver", std::nullopt},
        {"#7FFFFFFFFFFFFFFF00", std::nullopt},
        {"", std::nullopt},
    };
    // Accepted forms are 3, 4, 6 or 8 hex digits (short forms double each digit, alpha included),
    // with surrounding spaces allowed, plus "transparent". Any other length, non-hex digit or
    // named colour gives nullopt.
    for (const auto& row : cases) EXPECT_EQ(parseCSSColor(row.text), row.color) << row.text;
}

// The computed style of the innermost element of a chain of spans inside the
// root `code.hljs`, each given by its class attribute.
ElementStyle styleOf(const Stylesheet& sheet, std::vector<std::string_view> spans) {
    // The root is computed against an empty parent style.
    std::vector<Stylesheet::Element> chain{{"code", {"hljs"}}};
    ElementStyle style = sheet.computeStyle(chain, {});
    for (auto classes : spans) {
        chain.push_back({"span", Stylesheet::splitClasses(classes)});
        // Each span is styled against the one before it, so inherited values pass down the chain.
        style = sheet.computeStyle(chain, style);
    }
    return style;
}

TEST(Stylesheet, CascadeAsABrowser) {
    const Stylesheet sheet(R"(
        /* comment with { braces } */
        .hljs { color: #111111; background: #fafafa; }
        @media (prefers-color-scheme: dark) { .hljs-keyword { color: #999999; } }
        @import "ignored.css";
        .hljs-title { color: #222222; }
        .hljs-title .class_ { color: #333333; }
        .hljs-title.function_ { color: #444444; }
        .hljs-keyword { color: #555555; font-weight: 700; }
        .hljs-keyword { color: #666666 }
        span.hljs-meta { color: #777777 }
        .hljs-meta { color: #888888 }
        .hljs-string { color: #aaaaaa !important; }
        .hljs-meta .hljs-string { color: #bbbbbb; background: url(x.png) #cccccc; }
        .hljs-formula { background-color: #dddddd; font-style: italic; }
        #id, .hljs-bullet > .x, .hljs-bullet:hover, .hljs-bullet { color: #eeeeee; }
        .hljs-emphasis { font-style: oblique; font-weight: bold; color: silver; }
        .hljs-emphasis .hljs-strong { font-style: normal; font-weight: 400; color: inherit }
    )");
    // ElementStyle fields run colour, background, bold, italic, and fields left out are nullopt.
    // For hljs-meta inside hljs-string-bearing spans, !important on .hljs-string beats the more
    // specific descendant rule's colour, while the background is taken from the colour inside
    // "url(x.png) #cccccc".
    const struct {
        std::vector<std::string_view> spans;
        ElementStyle style;
    } cases[] = {
        {{}, {rgb(0x11, 0x11, 0x11), rgb(0xfa, 0xfa, 0xfa), std::nullopt, std::nullopt}},
        // One span with two classes is no descendant of itself.
        {{"hljs-title class_"}, {rgb(0x22, 0x22, 0x22)}},
        {{"hljs-title", "class_"}, {rgb(0x33, 0x33, 0x33)}},
        {{"hljs-title function_"}, {rgb(0x44, 0x44, 0x44)}},
        {{"hljs-keyword"}, {rgb(0x66, 0x66, 0x66), std::nullopt, true}},  // later wins; @media skipped
        {{"hljs-meta"}, {rgb(0x77, 0x77, 0x77)}},                          // a type adds specificity
        {{"hljs-meta", "hljs-string"}, {rgb(0xaa, 0xaa, 0xaa), rgb(0xcc, 0xcc, 0xcc)}},
        {{"hljs-formula", "hljs-number"}, {rgb(0x11, 0x11, 0x11), std::nullopt, std::nullopt, true}},
        {{"hljs-bullet"}, {rgb(0xee, 0xee, 0xee)}},  // unusable selectors drop only themselves
        // A named colour is not read (the declaration is dropped); inherit.
        {{"hljs-emphasis"}, {rgb(0x11, 0x11, 0x11), std::nullopt, true, true}},
        {{"hljs-emphasis", "hljs-strong"}, {rgb(0x11, 0x11, 0x11), std::nullopt, false, false}},
    };
    for (const auto& row : cases) {
        std::string path;
        for (auto span : row.spans) path += "[" + std::string(span) + "]";
        EXPECT_EQ(styleOf(sheet, row.spans), row.style) << path;
    }
    // The root background comes from the background shorthand on .hljs.
    EXPECT_EQ(sheet.rootBackground(), rgb(0xfa, 0xfa, 0xfa));
}

TEST(Stylesheet, UnreadableTextGivesNoRules) {
    // None of these texts may leave a rule that makes class a bold.
    for (std::string_view text : {"", "}}}{", ".a { color: #fff", "@media {", ".a { color }", "/* open"}) {
        const Stylesheet sheet(text);
        EXPECT_FALSE(styleOf(sheet, {"a"}).bold) << text;
    }
    EXPECT_EQ(styleOf(Stylesheet(".a { color: #fff"), {"a"}).color, rgb(255, 255, 255));  // unclosed block
    // The spaces alone fill maximumSize, so the rule placed after them is never read.
    EXPECT_EQ(styleOf(Stylesheet(std::string(Stylesheet::maximumSize, ' ') + ".a{color:#fff}"), {"a"}).color,
              std::nullopt);
}

TEST(HighlightColors, BuiltInXcodeSets) {
    const auto light = HighlightColors::xcode(Appearance::light);
    const auto dark = HighlightColors::xcode(Appearance::dark);
    EXPECT_EQ(light.backgroundColor(), rgb(255, 255, 255));
    EXPECT_EQ(dark.backgroundColor(), rgb(0x1f, 0x1f, 0x24));
    EXPECT_EQ(styleOf(light.stylesheet(), {"hljs-keyword"}).color, rgb(0xaa, 0x0d, 0x91));
    EXPECT_EQ(styleOf(dark.stylesheet(), {"hljs-keyword"}).color, rgb(0xfc, 0x5f, 0xa3));
    // With an empty second argument, the stylesheet's .hljs background is used; "#fff" replaces
    // it.
    EXPECT_EQ(HighlightColors(".hljs{background:#123456}", "").backgroundColor(), rgb(0x12, 0x34, 0x56));
    EXPECT_EQ(HighlightColors(".hljs{background:#123456}", "#fff").backgroundColor(), rgb(255, 255, 255));
}

}  // namespace
}  // namespace tolvane::highlighting
