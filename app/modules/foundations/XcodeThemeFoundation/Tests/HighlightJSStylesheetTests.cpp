/*
 * Checks buildHighlightJSCSS against a golden stylesheet for a default theme, then finds which of
 * the 26 rules each single field changes. Each case sets one field on an otherwise empty theme.
 * Both outputs are split into rules and compared position by position. Every changed rule must
 * contain the marker colour's hex string, and the set of changed rule numbers must match the
 * expected set exactly, so missing changes and extra changes both fail.
 */
#include "XcodeThemeFoundation.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace tolvane {
namespace {

// Compared byte for byte, so any change in the builder's whitespace or rule order breaks this
// test. In an empty theme, every colour rule carries the same value.
const char* const stylesheetOfEmptyTheme = R"(.hljs {
  display: block;
  overflow-x: auto;
  padding: 0.5em;
  background: #FFFFFFFF;
  color: #000000D8;
}
.xml .hljs-meta {
  color: #000000D8;
}
.hljs-comment,
.hljs-quote {
  color: #000000D8;
}
.hljs-tag,
.hljs-keyword,
.hljs-selector-tag,
.hljs-literal,
.hljs-name {
  color: #000000D8;
}
.hljs-attribute {
  color: #000000D8;
}
.hljs-variable,
.hljs-template-variable {
  color: #000000D8;
}
.hljs-code,
.hljs-string,
.hljs-meta-string {
  color: #000000D8;
}
.hljs-regexp {
  color: #000000D8;
}
.hljs-link {
  color: #000000D8;
}
.hljs-title {
  color: #000000D8;
}
.hljs-symbol,
.hljs-bullet {
  color: #000000D8;
}
.hljs-number {
  color: #000000D8;
}
.hljs-section {
  color: #000000D8;
}
.hljs-meta {
  color: #000000D8;
}
.hljs-type,
.hljs-built_in,
.hljs-builtin-name {
  color: #000000D8;
}
.hljs-class .hljs-title,
.hljs-title .class_ {
  color: #000000D8;
}
.hljs-function .hljs-title,
.hljs-title .function_ {
  color: #000000D8;
}
.hljs-params {
  color: #000000D8;
}
.hljs-attr {
  color: #000000D8;
}
.hljs-subst {
  color: #000000D8;
}
.hljs-formula {
  background-color: #A3CCFEFF;
  font-style: italic;
}
.hljs-addition {
  background-color: #baeeba;
}
.hljs-deletion {
  background-color: #ffc8bd;
}
.hljs-selector-id,
.hljs-selector-class {
  color: #000000D8;
}
.hljs-doctag,
.hljs-strong {
  font-weight: bold;
}
.hljs-emphasis {
  font-style: italic;
})";

// The rules of a stylesheet, each with its closing brace.
std::vector<std::string> rulesOf(const std::string& css) {
    // Relies on each '}' being followed by exactly one separator character. For "a {\n}\nb {\n}"
    // the result is "a {\n}" and "b {\n}". The last rule needs no trailing newline.
    std::vector<std::string> rules;
    std::size_t start = 0;
    // end + 2 steps over the brace and the newline after it, so the next rule starts at its
    // selector.
    for (std::size_t end; (end = css.find('}', start)) != std::string::npos; start = end + 2) {
        rules.push_back(css.substr(start, end + 1 - start));
    }
    return rules;
}

TEST(HighlightJSStylesheet, EmptyThemeGolden) {
    // An empty theme means every colour is absent and the font is the default.
    EXPECT_EQ(XcodeTheme().buildHighlightJSCSS(), stylesheetOfEmptyTheme);
}

TEST(HighlightJSStylesheet, EachFieldChangesItsRules) {
    // 0.2, 0.4 and 0.6 times 255 truncate to 51, 102 and 153, printed 33, 66 and 99, and alpha 1
    // gives FF.
    const XcodeTheme::ThemeColor marker{0.2, 0.4, 0.6, 1};  // "#336699FF"
    const struct {
        std::string_view field;
        std::function<void(XcodeTheme&)> set;
        // Rule numbers are 1-based positions in the stylesheet, as counted by rulesOf.
        std::set<int> rules;
    } cases[] = {
        {"plainTextColor", [&](XcodeTheme& t) { t.plainTextColor = marker; },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 24}},
        {"backgroundColor", [&](XcodeTheme& t) { t.backgroundColor = marker; }, {1}},
        {"selectionColor", [&](XcodeTheme& t) { t.selectionColor = marker; }, {21}},
        {"marksColor", [&](XcodeTheme& t) { t.marksColor = marker; }, {2, 13}},
        {"commentColor", [&](XcodeTheme& t) { t.commentColor = marker; }, {3}},
        {"keywordsColor", [&](XcodeTheme& t) { t.keywordsColor = marker; }, {4, 14}},
        {"attributesColor", [&](XcodeTheme& t) { t.attributesColor = marker; }, {5, 11, 19}},
        {"otherPropertiesAndGlobalsColor", [&](XcodeTheme& t) { t.otherPropertiesAndGlobalsColor = marker; }, {6}},
        {"stringsColor", [&](XcodeTheme& t) { t.stringsColor = marker; }, {7}},
        {"regexLiteralsColor", [&](XcodeTheme& t) { t.regexLiteralsColor = marker; }, {8}},
        {"urlsColor", [&](XcodeTheme& t) { t.urlsColor = marker; }, {9}},
        {"headingColor", [&](XcodeTheme& t) { t.headingColor = marker; }, {10}},
        {"numbersColor", [&](XcodeTheme& t) { t.numbersColor = marker; }, {12}},
        {"otherTypeNamesColor", [&](XcodeTheme& t) { t.otherTypeNamesColor = marker; }, {15}},
        {"typeDeclarationsColor", [&](XcodeTheme& t) { t.typeDeclarationsColor = marker; }, {16}},
        {"otherDeclarationsColor", [&](XcodeTheme& t) { t.otherDeclarationsColor = marker; }, {17, 18}},
        {"documentationMarkupColor", [&](XcodeTheme& t) { t.documentationMarkupColor = marker; }, {}},
        {"cursorColor", [&](XcodeTheme& t) { t.cursorColor = marker; }, {}},
        {"otherClassNamesColor", [&](XcodeTheme& t) { t.otherClassNamesColor = marker; }, {}},
        {"plainTextFont", [&](XcodeTheme& t) { t.plainTextFont = {"Menlo", 20}; }, {}},
    };
    const auto baseline = rulesOf(stylesheetOfEmptyTheme);
    // Guards the splitter: if the golden text no longer splits into 26 rules, the expected sets
    // below stop making sense.
    ASSERT_EQ(baseline.size(), 26u);
    for (const auto& row : cases) {
        XcodeTheme theme;
        row.set(theme);
        const auto rules = rulesOf(theme.buildHighlightJSCSS());
        // Setting one field must not add or remove rules, or positions would no longer line up
        // with the baseline.
        ASSERT_EQ(rules.size(), baseline.size()) << row.field;
        std::set<int> changed;
        for (std::size_t i = 0; i < rules.size(); ++i) {
            if (rules[i] == baseline[i]) continue;
            changed.insert(static_cast<int>(i) + 1);
            // A changed rule must show the marker itself, not merely some other colour.
            EXPECT_NE(rules[i].find("#336699FF"), std::string::npos) << row.field << " rule " << i + 1;
        }
        // Exact equality catches rules that should change but did not, as well as rules that
        // changed unexpectedly.
        EXPECT_EQ(changed, row.rules) << row.field;
    }
}

}  // namespace
}  // namespace tolvane
