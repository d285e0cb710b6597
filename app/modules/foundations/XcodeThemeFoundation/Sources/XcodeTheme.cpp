/*
 * Turns theme colours into "#RRGGBBAA" text, converts colours, fonts and whole themes to and from
 * the keyed coding form, and loads a theme from a file. Theme-level decode and encode walk the
 * theme_fields::colorFields table through member pointers, so the colours are visited in
 * declaration order. The file constructor reads capped bytes, hands them to XcodeThemeParser, and
 * replaces the whole default-constructed object with the parse result.
 */
#include "XcodeTheme.h"

#include "XcodeThemeParser.h"
#include "internal/ThemeFields.h"

#include "FileSystem.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace tolvane {

namespace {

// Truncates toward zero like a cast, but defined for every double: NaN gives
// 0 and what lies beyond the 64-bit integers stops at their limits.
std::int64_t saturatingTruncate(double value) {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (std::isnan(value)) return 0;
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::string hexComponent(double component) {
    // Scales the component to 0–255 and truncates it: 0.2 gives 51, printed "33", and 1.0 gives
    // 255, printed "FF".
    const std::int64_t value = saturatingTruncate(component * 255);
    if (value >= 0) return fmt::format("{:02X}", value);
    // The magnitude of the most negative value does not fit a signed integer.
    const auto magnitude = static_cast<std::uint64_t>(-(value + 1)) + 1;
    // For -127 this is -(-126) + 1 = 127, printed "-7F". For the minimum, -(min + 1) is the
    // maximum, and the final +1 happens in unsigned arithmetic.
    return fmt::format("-{:02X}", magnitude);
}

}  // namespace

std::string XcodeTheme::ThemeColor::hexString() const {
    // The order is red, green, blue, alpha, so {0.2, 0.4, 0.6, 1} gives "#336699FF".
    return "#" + hexComponent(red) + hexComponent(green) + hexComponent(blue) + hexComponent(alpha);
}

XcodeTheme::ThemeColor XcodeTheme::ThemeColor::decode(const Decoder& decoder) {
    // The braced initializer follows the field declaration order red, green, blue, alpha, so the
    // keys must be listed in that order.
    auto members = decoder.container();
    return {members.decode<double>("red"), members.decode<double>("green"), members.decode<double>("blue"),
            members.decode<double>("alpha")};
}

void XcodeTheme::ThemeColor::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("red", red);
    members.encode("green", green);
    members.encode("blue", blue);
    members.encode("alpha", alpha);
}

XcodeTheme::ThemeFont XcodeTheme::ThemeFont::decode(const Decoder& decoder) {
    auto members = decoder.container();
    return {members.decode<std::string>("name"), members.decode<double>("size")};
}

void XcodeTheme::ThemeFont::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("name", name);
    members.encode("size", size);
}

XcodeTheme::XcodeTheme(const std::filesystem::path& fileURL) {
    std::string data;
    try {
        // Reading happens before the extension check, so a missing file with the wrong extension
        // reports fileNotFound. Any exception the reader throws is turned into fileNotFound.
        data = readRegularFile(fileURL, XcodeThemeParser::maximumThemeSize);
    } catch (const std::exception&) {
        throw XcodeThemeParser::Error(XcodeThemeParser::Error::fileNotFound);
    }
    if (fileURL.extension() != ".xccolortheme") throw XcodeThemeParser::Error(XcodeThemeParser::Error::invalidData);
    *this = XcodeThemeParser().parse(data);
}

XcodeTheme XcodeTheme::decode(const Decoder& decoder) {
    auto members = decoder.container();
    XcodeTheme theme;
    // "plainTextFont" is read with a plain decode, while colours use decodeIfPresent and stay
    // empty when their key is missing.
    theme.plainTextFont = members.decode<ThemeFont>("plainTextFont");
    for (const auto& field : theme_fields::colorFields) {
        theme.*field.member = members.decodeIfPresent<ThemeColor>(field.name);
    }
    return theme;
}

void XcodeTheme::encode(Encoder& encoder) const {
    auto members = encoder.container();
    bool fontWritten = false;
    for (const auto& field : theme_fields::colorFields) {
        members.encodeIfPresent(field.name, this->*field.member);
        // This writes "plainTextFont" just after plainTextColor, the first table row, so the key
        // order matches the struct. Absent colours are skipped by encodeIfPresent, but the font is
        // always written.
        if (!fontWritten) {  // declared right after the first colour
            members.encode("plainTextFont", plainTextFont);
            fontWritten = true;
        }
    }
}

}  // namespace tolvane
