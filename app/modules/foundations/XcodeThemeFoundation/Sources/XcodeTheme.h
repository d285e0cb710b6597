#pragma once
// The user's Xcode colour theme as the diff presentation uses it: the plain
// text font and 42 colours, each absent when the theme file does not give it.
//
// Plain values: copies are independent and may move between threads freely.
//
// JSON: every field under its own name; "plainTextFont" always, a colour only
// when present. Reading needs "plainTextFont"; a missing or null colour reads
// as absent; other keys are ignored.
#include "AttributedText.h"
#include "Coding.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

struct XcodeTheme {
    static constexpr std::string_view codingTypeName = "XcodeTheme";

    // A colour as the theme file writes it. The components are kept as read:
    // nominally 0 to 1, but nothing checks or clamps them.
    struct ThemeColor {
        static constexpr std::string_view codingTypeName = "ThemeColor";

        double red = 0;
        double green = 0;
        double blue = 0;
        double alpha = 0;

        // "#RRGGBBAA": each component times 255, truncated toward zero, in
        // upper-case hexadecimal with at least two digits. Components outside
        // 0 to 1 are not clamped: 1.5 prints "17E", and a negative component
        // prints a minus sign before the hexadecimal of its magnitude (-0.5
        // prints "-7F"). A product beyond the 64-bit integers saturates at
        // their limits, and NaN prints "00".
        std::string hexString() const;

        // The platform colour of the components as they are. There is no
        // colour-space system here to convert into.
        RGBAColor nsColor() const { return {red, green, blue, alpha}; }

        static ThemeColor decode(const Decoder& decoder);
        void encode(Encoder& encoder) const;
        friend bool operator==(const ThemeColor&, const ThemeColor&) = default;
    };

    struct ThemeFont {
        static constexpr std::string_view codingTypeName = "ThemeFont";

        std::string name;
        double size = 0;

        // Used when a theme names no font, or names it in a form not read.
        static ThemeFont defaultFont() { return {"SFMono-Medium", 12.0}; }

        static ThemeFont decode(const Decoder& decoder);
        void encode(Encoder& encoder) const;
        friend bool operator==(const ThemeFont&, const ThemeFont&) = default;
    };

    std::optional<ThemeColor> plainTextColor;
    ThemeFont plainTextFont = ThemeFont::defaultFont();
    std::optional<ThemeColor> commentColor;
    std::optional<ThemeColor> documentationMarkupColor;
    std::optional<ThemeColor> documentationMarkupKeywordColor;
    std::optional<ThemeColor> marksColor;
    std::optional<ThemeColor> stringsColor;
    std::optional<ThemeColor> charactersColor;
    std::optional<ThemeColor> numbersColor;
    std::optional<ThemeColor> regexLiteralsColor;
    std::optional<ThemeColor> regexLiteralNumbersColor;
    std::optional<ThemeColor> regexLiteralCaptureNamesColor;
    std::optional<ThemeColor> regexLiteralCharacterClassNamesColor;
    std::optional<ThemeColor> regexLiteralOperatorsColor;
    std::optional<ThemeColor> keywordsColor;
    std::optional<ThemeColor> preprocessorStatementsColor;
    std::optional<ThemeColor> urlsColor;
    std::optional<ThemeColor> attributesColor;
    std::optional<ThemeColor> typeDeclarationsColor;
    std::optional<ThemeColor> otherDeclarationsColor;
    std::optional<ThemeColor> projectClassNamesColor;
    std::optional<ThemeColor> projectFunctionAndMethodNamesColor;
    std::optional<ThemeColor> projectConstantsColor;
    std::optional<ThemeColor> projectTypeNamesColor;
    std::optional<ThemeColor> projectPropertiesAndGlobalsColor;
    std::optional<ThemeColor> projectPreprocessorMacrosColor;
    std::optional<ThemeColor> otherClassNamesColor;
    std::optional<ThemeColor> otherFunctionAndMethodNamesColor;
    std::optional<ThemeColor> otherConstantsColor;
    std::optional<ThemeColor> otherTypeNamesColor;
    std::optional<ThemeColor> otherPropertiesAndGlobalsColor;
    std::optional<ThemeColor> otherPreprocessorMacrosColor;
    std::optional<ThemeColor> headingColor;
    std::optional<ThemeColor> backgroundColor;
    std::optional<ThemeColor> selectionColor;
    std::optional<ThemeColor> cursorColor;
    std::optional<ThemeColor> currentLineColor;
    std::optional<ThemeColor> invisibleCharactersColor;
    std::optional<ThemeColor> debuggerConsolePromptColor;
    std::optional<ThemeColor> debuggerConsoleOutputColor;
    std::optional<ThemeColor> debuggerConsoleInputColor;
    std::optional<ThemeColor> executableConsoleOutputColor;
    std::optional<ThemeColor> executableConsoleInputColor;

    // Every colour absent, the default font.
    XcodeTheme() = default;

    // Reads the theme file at the path. Throws XcodeThemeParser::Error:
    // `fileNotFound` when the file cannot be read (missing, not a regular
    // file, larger than a theme file can be), `invalidData` when its name
    // does not end in ".xccolortheme" or its bytes are not a theme.
    explicit XcodeTheme(const std::filesystem::path& fileURL);

    // The highlighter's stylesheet for this theme: its colours on the
    // highlighter's "hljs" classes. A pure function of the theme.
    std::string buildHighlightJSCSS() const;

    static XcodeTheme decode(const Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const XcodeTheme&, const XcodeTheme&) = default;
};

}  // namespace tolvane
