/*
 * Declares the single table that maps each optional colour of XcodeTheme to its JSON name, its
 * member pointer and the property-list location it is read from. XcodeThemeParser::parse walks the
 * table to fill colours, and XcodeTheme::decode and encode walk it for the keyed form, so the row
 * order sets the encoded key order. Syntax rows look inside the syntax-colours dictionary and top
 * rows read a top-level key. Both row macros are undefined after the table.
 */
#pragma once
// The colour fields of XcodeTheme in declaration order, with the key path each
// is read from in a theme file. One table for the reader and the JSON form.
#include "XcodeTheme.h"

#include <array>
#include <optional>
#include <string_view>

namespace tolvane::theme_fields {

using ColorMember = std::optional<XcodeTheme::ThemeColor> XcodeTheme::*;

// One row per colour: where its value lives in each format and which member receives it.
struct ColorField {
    // The JSON key, stringized from the member name, so renaming a member renames its key.
    std::string_view name;
    // Applied as theme.*member by the reader, by decode and by encode.
    ColorMember member;
    // Empty when `key` names a string at the top level of the file.
    std::string_view dictionary;
    // Looked up inside dictionary, or at the top level when dictionary is empty.
    std::string_view key;
};

inline constexpr std::string_view syntaxColors = "DVTSourceTextSyntaxColors";
// Only the parser's font lookup reads this dictionary.
inline constexpr std::string_view syntaxFonts = "DVTSourceTextSyntaxFonts";
// Several rows share a key: "xcode.syntax.plain" fills plainTextColor and four regular-expression
// colours, so one theme string sets all five.
inline constexpr std::string_view plainTextKey = "xcode.syntax.plain";

// &XcodeTheme::field fails to compile if the member does not exist, which keeps the table in step
// with the struct.
#define KIV_THEME_SYNTAX_COLOR(field, key) ColorField{#field, &XcodeTheme::field, syntaxColors, key}
// The declared size of 42 must equal the number of rows. std::array value-initializes any missing
// rows, giving them a null member pointer that the walkers would dereference.
#define KIV_THEME_TOP_COLOR(field, key) ColorField{#field, &XcodeTheme::field, {}, key}

// `plainTextFont` sits between the first and the second entry.
inline constexpr std::array<ColorField, 42> colorFields{
    KIV_THEME_SYNTAX_COLOR(plainTextColor, "xcode.syntax.plain"),
    KIV_THEME_SYNTAX_COLOR(commentColor, "xcode.syntax.comment"),
    KIV_THEME_SYNTAX_COLOR(documentationMarkupColor, "xcode.syntax.comment.doc"),
    KIV_THEME_SYNTAX_COLOR(documentationMarkupKeywordColor, "xcode.syntax.comment.doc.keyword"),
    KIV_THEME_SYNTAX_COLOR(marksColor, "xcode.syntax.mark"),
    KIV_THEME_SYNTAX_COLOR(stringsColor, "xcode.syntax.string"),
    KIV_THEME_SYNTAX_COLOR(charactersColor, "xcode.syntax.character"),
    KIV_THEME_SYNTAX_COLOR(numbersColor, "xcode.syntax.number"),
    // The regular-expression colours have no keys of their own in theme files.
    KIV_THEME_SYNTAX_COLOR(regexLiteralsColor, "xcode.syntax.plain"),
    KIV_THEME_SYNTAX_COLOR(regexLiteralNumbersColor, "xcode.syntax.number"),
    KIV_THEME_SYNTAX_COLOR(regexLiteralCaptureNamesColor, "xcode.syntax.plain"),
    KIV_THEME_SYNTAX_COLOR(regexLiteralCharacterClassNamesColor, "xcode.syntax.plain"),
    KIV_THEME_SYNTAX_COLOR(regexLiteralOperatorsColor, "xcode.syntax.plain"),
    KIV_THEME_SYNTAX_COLOR(keywordsColor, "xcode.syntax.keyword"),
    KIV_THEME_SYNTAX_COLOR(preprocessorStatementsColor, "xcode.syntax.preprocessor"),
    KIV_THEME_SYNTAX_COLOR(urlsColor, "xcode.syntax.url"),
    KIV_THEME_SYNTAX_COLOR(attributesColor, "xcode.syntax.attribute"),
    KIV_THEME_SYNTAX_COLOR(typeDeclarationsColor, "xcode.syntax.declaration.type"),
    KIV_THEME_SYNTAX_COLOR(otherDeclarationsColor, "xcode.syntax.declaration.other"),
    KIV_THEME_SYNTAX_COLOR(projectClassNamesColor, "xcode.syntax.identifier.class"),
    KIV_THEME_SYNTAX_COLOR(projectFunctionAndMethodNamesColor, "xcode.syntax.identifier.function"),
    KIV_THEME_SYNTAX_COLOR(projectConstantsColor, "xcode.syntax.identifier.constant"),
    KIV_THEME_SYNTAX_COLOR(projectTypeNamesColor, "xcode.syntax.identifier.type"),
    KIV_THEME_SYNTAX_COLOR(projectPropertiesAndGlobalsColor, "xcode.syntax.identifier.variable"),
    KIV_THEME_SYNTAX_COLOR(projectPreprocessorMacrosColor, "xcode.syntax.identifier.macro"),
    KIV_THEME_SYNTAX_COLOR(otherClassNamesColor, "xcode.syntax.identifier.class.system"),
    KIV_THEME_SYNTAX_COLOR(otherFunctionAndMethodNamesColor, "xcode.syntax.identifier.function.system"),
    KIV_THEME_SYNTAX_COLOR(otherConstantsColor, "xcode.syntax.identifier.constant.system"),
    KIV_THEME_SYNTAX_COLOR(otherTypeNamesColor, "xcode.syntax.identifier.type.system"),
    KIV_THEME_SYNTAX_COLOR(otherPropertiesAndGlobalsColor, "xcode.syntax.identifier.variable.system"),
    KIV_THEME_SYNTAX_COLOR(otherPreprocessorMacrosColor, "xcode.syntax.identifier.macro.system"),
    KIV_THEME_TOP_COLOR(headingColor, "DVTMarkupTextPrimaryHeadingColor"),
    KIV_THEME_TOP_COLOR(backgroundColor, "DVTSourceTextBackground"),
    KIV_THEME_TOP_COLOR(selectionColor, "DVTSourceTextSelectionColor"),
    KIV_THEME_TOP_COLOR(cursorColor, "DVTSourceTextInsertionPointColor"),
    KIV_THEME_TOP_COLOR(currentLineColor, "DVTSourceTextCurrentLineHighlightColor"),
    KIV_THEME_TOP_COLOR(invisibleCharactersColor, "DVTSourceTextInvisiblesColor"),
    KIV_THEME_TOP_COLOR(debuggerConsolePromptColor, "DVTConsoleDebuggerPromptTextColor"),
    KIV_THEME_TOP_COLOR(debuggerConsoleOutputColor, "DVTConsoleDebuggerOutputTextColor"),
    KIV_THEME_TOP_COLOR(debuggerConsoleInputColor, "DVTConsoleDebuggerInputTextColor"),
    // Xcode's own spelling of these two keys.
    KIV_THEME_TOP_COLOR(executableConsoleOutputColor, "DVTConsoleExectuableOutputTextColor"),
    KIV_THEME_TOP_COLOR(executableConsoleInputColor, "DVTConsoleExectuableInputTextColor"),
};

#undef KIV_THEME_SYNTAX_COLOR
#undef KIV_THEME_TOP_COLOR

}  // namespace tolvane::theme_fields
