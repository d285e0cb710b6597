/*
 * Builds a highlight.js stylesheet from the theme's colours. Three colours have fixed hex
 * fallbacks when the theme leaves them unset: plain text, background and selection. Every token
 * colour falls back to the resolved text colour. appendRule then adds one rule at a time to a
 * single string, in a fixed order. Later rules override earlier rules of equal specificity.
 */
#include "XcodeTheme.h"

#include <initializer_list>
#include <string_view>
#include <utility>

namespace tolvane {

namespace {

using Declarations = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// Writes one rule, with its selectors on separate lines joined by commas and each declaration
// indented by two spaces. For example, {".a", ".b"} with color #000 on an empty string gives
// ".a,\n.b {\n  color: #000;\n}".
void appendRule(std::string& css, std::initializer_list<std::string_view> selectors, Declarations declarations) {
    // The newline that separates rules is added only before a later rule, so the stylesheet
    // neither starts nor ends with one.
    if (!css.empty()) css += '\n';
    bool first = true;
    for (std::string_view selector : selectors) {
        if (!first) css += ",\n";
        css += selector;
        first = false;
    }
    css += " {\n";
    for (const auto& [property, value] : declarations) {
        css += "  ";
        css += property;
        css += ": ";
        css += value;
        css += ";\n";
    }
    css += '}';
}

}  // namespace

std::string XcodeTheme::buildHighlightJSCSS() const {
    // A present colour is formatted through hexString; otherwise the fallback text is copied
    // unchanged.
    auto hexOr = [](const std::optional<ThemeColor>& color, std::string_view fallback) {
        return color ? color->hexString() : std::string(fallback);
    };
    const std::string text = hexOr(plainTextColor, "#000000D8");
    const std::string background = hexOr(backgroundColor, "#FFFFFFFF");
    const std::string selection = hexOr(selectionColor, "#A3CCFEFF");
    // Token colours fall back to the already resolved text string. With no plainTextColor, each
    // token is therefore also #000000D8.
    auto orText = [&](const std::optional<ThemeColor>& color) { return hexOr(color, text); };
    const std::string comment = orText(commentColor), keywords = orText(keywordsColor),
                      strings = orText(stringsColor), numbers = orText(numbersColor),
                      attributes = orText(attributesColor), typeDeclarations = orText(typeDeclarationsColor),
                      otherDeclarations = orText(otherDeclarationsColor), otherTypeNames = orText(otherTypeNamesColor),
                      otherPropertiesAndGlobals = orText(otherPropertiesAndGlobalsColor),
                      regexLiterals = orText(regexLiteralsColor), urls = orText(urlsColor),
                      heading = orText(headingColor), marks = orText(marksColor);

    std::string css;
    appendRule(css, {".hljs"},
               {{"display", "block"}, {"overflow-x", "auto"}, {"padding", "0.5em"}, {"background", background},
                {"color", text}});
    // This selector has two classes, so inside .xml it outranks the later single-class .hljs-meta
    // rule and keeps the marks colour.
    appendRule(css, {".xml .hljs-meta"}, {{"color", marks}});
    appendRule(css, {".hljs-comment", ".hljs-quote"}, {{"color", comment}});
    appendRule(css, {".hljs-tag", ".hljs-keyword", ".hljs-selector-tag", ".hljs-literal", ".hljs-name"},
               {{"color", keywords}});
    appendRule(css, {".hljs-attribute"}, {{"color", attributes}});
    appendRule(css, {".hljs-variable", ".hljs-template-variable"}, {{"color", otherPropertiesAndGlobals}});
    appendRule(css, {".hljs-code", ".hljs-string", ".hljs-meta-string"}, {{"color", strings}});
    appendRule(css, {".hljs-regexp"}, {{"color", regexLiterals}});
    appendRule(css, {".hljs-link"}, {{"color", urls}});
    appendRule(css, {".hljs-title"}, {{"color", heading}});
    // Symbols and bullets share the attributes colour with .hljs-attribute and .hljs-attr.
    appendRule(css, {".hljs-symbol", ".hljs-bullet"}, {{"color", attributes}});
    appendRule(css, {".hljs-number"}, {{"color", numbers}});
    appendRule(css, {".hljs-section"}, {{"color", marks}});
    // This comes after the section rule and applies to meta spans outside .xml.
    appendRule(css, {".hljs-meta"}, {{"color", keywords}});
    appendRule(css, {".hljs-type", ".hljs-built_in", ".hljs-builtin-name"}, {{"color", otherTypeNames}});
    // Written as descendant selectors: a "hljs-title class_" span of the
    // highlighter matches neither second selector and keeps the title colour.
    appendRule(css, {".hljs-class .hljs-title", ".hljs-title .class_"}, {{"color", typeDeclarations}});
    // Function titles follow the same descendant pattern as the class rule above, and parameters
    // share their colour.
    appendRule(css, {".hljs-function .hljs-title", ".hljs-title .function_"}, {{"color", otherDeclarations}});
    appendRule(css, {".hljs-params"}, {{"color", otherDeclarations}});
    appendRule(css, {".hljs-attr"}, {{"color", attributes}});
    appendRule(css, {".hljs-subst"}, {{"color", text}});
    // The theme's selection colour is reused here as the background for formulas.
    appendRule(css, {".hljs-formula"}, {{"background-color", selection}, {"font-style", "italic"}});
    // The diff backgrounds are fixed values and ignore the theme.
    appendRule(css, {".hljs-addition"}, {{"background-color", "#baeeba"}});
    appendRule(css, {".hljs-deletion"}, {{"background-color", "#ffc8bd"}});
    appendRule(css, {".hljs-selector-id", ".hljs-selector-class"}, {{"color", text}});
    // These rules set only weight and style, so a span with no colour rule of its own takes its
    // colour from the surrounding text.
    appendRule(css, {".hljs-doctag", ".hljs-strong"}, {{"font-weight", "bold"}});
    appendRule(css, {".hljs-emphasis"}, {{"font-style", "italic"}});
    return css;
}

}  // namespace tolvane
