/*
 * Turns property-list bytes into an XcodeTheme. parse checks the size and requires a top-level
 * dictionary. For each row of theme_fields::colorFields it looks up a string under an optional
 * dictionary and a key, then converts it with color; the plain-text font comes from the
 * syntax-fonts dictionary through font. Numbers are scanned by leadingNumber, a locale-free reader
 * that leaves conversion to std::from_chars and settles out-of-range results itself as infinity or
 * zero.
 */
#include "XcodeThemeParser.h"

#include "PropertyList.h"
#include "internal/ThemeFields.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace tolvane {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// This is the same set as isspace in the "C" locale, whatever locale is current.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The longest leading decimal number of `text` (sign, digits, fraction,
// exponent), read locale-free. `length` is how much of `text` it took (0 when
// there was no number). A number too large for a double is an infinity of its
// sign; one too small is a zero.
struct LeadingNumber {
    double value = 0;
    std::size_t length = 0;
};

LeadingNumber leadingNumber(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    // The sign is taken before the mantissa. A lone "-" then finds no digits, and the function
    // returns length 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t mantissaStart = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    const std::size_t integerDigits = i - mantissaStart;
    std::size_t fractionDigits = 0;
    if (i < text.size() && text[i] == '.') {
        std::size_t j = i + 1;
        while (j < text.size() && isDigit(text[j])) ++j;
        fractionDigits = j - i - 1;
        // A dot counts only next to a digit: "5." and ".5" take it, while "." leaves i before the
        // dot.
        if (integerDigits + fractionDigits > 0) i = j;
    }
    // "+", "." and "-." all give value 0 with length 0.
    if (integerDigits + fractionDigits == 0) return {};
    const std::size_t mantissaEnd = i;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool negativeExponent = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) negativeExponent = text[j++] == '-';
        // An exponent is taken only when a digit follows, so "1e" and "1e+" stop after "1" with
        // length 1.
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) {
                // Far beyond any double's range already; more digits change nothing.
                if (exponent < 1'000'000) exponent = exponent * 10 + (text[j] - '0');
                ++j;
            }
            if (negativeExponent) exponent = -exponent;
            i = j;
        }
    }

    // The sign is left out because from_chars rejects a leading "+". It is applied at the end, so
    // "-0" gives -0.0.
    const std::string_view digits = text.substr(mantissaStart, i - mantissaStart);
    double value = 0;
    const auto outcome = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                         std::chars_format::general);
    // Only a nonzero mantissa can be out of range, so this branch decides between infinity and
    // zero.
    if (outcome.ec == std::errc::result_out_of_range) {
        // Out of range: tell overflow from underflow by the first significant
        // digit's decimal place.
        const std::string_view mantissa = text.substr(mantissaStart, mantissaEnd - mantissaStart);
        long long place = 0;
        bool found = false;
        long long position = static_cast<long long>(integerDigits) - 1;
        for (char c : mantissa) {
            if (c == '.') continue;
            if (c != '0') {
                place = position;
                found = true;
                break;
            }
            --position;
        }
        // For "1e400", place 0 plus exponent 400 is positive, giving infinity. For "0.0001e-400",
        // place -4 plus -400 is negative, giving zero.
        value = found && place + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    // The length counts from the start of text, including the sign.
    return {negative ? -value : value, i};
}

double lenientDouble(std::string_view piece) {
    std::size_t start = 0;
    while (start < piece.size() && isSpace(piece[start])) ++start;
    // Anything after the number is ignored, so " 0.5abc" gives 0.5 and "abc" gives 0.
    return leadingNumber(piece.substr(start)).value;
}

using Dictionary = PropertyListValue::Dictionary;

// The string at the key path, if every step finds what it needs.
const std::string* lookUpString(const Dictionary& top, std::string_view dictionaryKey, std::string_view key) {
    const Dictionary* current = &top;
    // An empty dictionaryKey means the key sits at the top level, as with the top-colour rows.
    if (!dictionaryKey.empty()) {
        auto found = top.find(dictionaryKey);
        // The assignment in the condition moves current into the nested dictionary; a value of
        // another kind ends the lookup.
        if (found == top.end() || !(current = found->second.dictionary())) return nullptr;
    }
    auto found = current->find(key);
    // A key that is present but holds something other than a string yields nullptr through
    // string().
    return found == current->end() ? nullptr : found->second.string();
}

}  // namespace

std::string XcodeThemeParser::Error::localizedDescription() const {
    return code_ == fileNotFound ? "The theme file could not be read." : "The file is not a colour theme.";
}

std::optional<XcodeTheme::ThemeColor> XcodeThemeParser::color(std::string_view text) {
    double components[4] = {};
    std::size_t count = 0;
    std::size_t i = 0;
    while (count < 4 && i < text.size()) {
        // Only U+0020 separates pieces. In "0.1\t0.2" the tab stays inside one piece, which then
        // reads as 0.1.
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // find returns npos after the last piece, and min clamps that to the end of text.
        const std::size_t end = std::min(text.find(' ', i), text.size());
        components[count++] = lenientDouble(text.substr(i, end - i));
        i = end;
    }
    // "1 0 0" gives no colour. Pieces after the fourth, as in "1 0 0 1 9", are never read.
    if (count < 4) return std::nullopt;
    return XcodeTheme::ThemeColor{components[0], components[1], components[2], components[3]};
}

XcodeTheme::ThemeFont XcodeThemeParser::font(std::string_view text) {
    constexpr std::string_view separator = " - ";
    const std::size_t at = text.find(separator);
    // "Menlo-Regular 11" has no " - " and so yields the default font.
    if (at == std::string_view::npos) return XcodeTheme::ThemeFont::defaultFont();
    const std::string_view sizeText = text.substr(at + separator.size());
    const LeadingNumber size = leadingNumber(sizeText);
    // "Menlo - 11.0" gives size 11. "Menlo - 11pt", "Menlo - ", "Menlo -  11" and "Menlo - 1e400"
    // all give 0: the number must fill sizeText exactly and be finite.
    const bool strict = !sizeText.empty() && size.length == sizeText.size() && std::isfinite(size.value);
    return {std::string(text.substr(0, at)), strict ? size.value : 0.0};
}

XcodeTheme XcodeThemeParser::parse(std::string_view data) const {
    // The size is checked here as well because parse can be given bytes directly, not only through
    // the file constructor.
    if (data.size() > maximumThemeSize) throw Error(Error::invalidData);
    const auto top = dictionaryFromPropertyList(data);
    if (!top) throw Error(Error::invalidData);

    XcodeTheme theme;
    for (const auto& field : theme_fields::colorFields) {
        if (const std::string* text = lookUpString(*top, field.dictionary, field.key)) {
            // A string that is not four numbers sets the colour explicitly to empty.
            theme.*field.member = color(*text);
        }
    }
    // Without a plain-text font string, the default font set by XcodeTheme's initializer stays.
    if (const std::string* text = lookUpString(*top, theme_fields::syntaxFonts, theme_fields::plainTextKey)) {
        theme.plainTextFont = font(*text);
    }
    return theme;
}

}  // namespace tolvane
