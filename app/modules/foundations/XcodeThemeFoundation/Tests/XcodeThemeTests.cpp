/*
 * Tests the theme's parsing and encoding: the colour and font string grammars, hex output of
 * colours, and reading a fixture theme from XML, binary and a file path. They also cover the error
 * codes raised for bad data and unusual files, and the JSON encoding and decoding of XcodeTheme.
 * binaryTwin turns the fixture's XML into the binary property-list form through libplist, and
 * errorOf turns a thrown parser error into its code so that rows can compare codes.
 */
#include "XcodeThemeFoundation.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Color = XcodeTheme::ThemeColor;
using Font = XcodeTheme::ThemeFont;

// Expected for components whose exponent overflows a double, such as "1e999".
constexpr double inf = std::numeric_limits<double>::infinity();
// The sample theme in the fixture folder that the build names by KIV_TEST_FIXTURES.
const fs::path sampleTheme = fs::path(KIV_TEST_FIXTURES) / "Sample.xccolortheme";

// Reads the file in binary mode so that its bytes reach the parser unchanged.
std::string readFixture(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// The same property list in the binary form.
std::string binaryTwin(const std::string& xml) {
    // Parses the XML into a libplist tree, writes that tree as a binary plist, then frees both the
    // buffer and the tree.
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &root);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // Built with an explicit length because binary property lists contain zero bytes.
    std::string binary(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(root);
    return binary;
}

// Only XcodeThemeParser::Error is caught, so other exceptions propagate. When nothing is thrown, a
// test failure is recorded and fileNotFound is returned so that the caller still has a code.
XcodeThemeParser::Error::Code errorOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const XcodeThemeParser::Error& error) {
        return error.code();
    }
    ADD_FAILURE() << "no error thrown";
    return XcodeThemeParser::Error::fileNotFound;
}

// The rows show the grammar: pieces are split on spaces only, and at least four are needed, with
// extras dropped. Each piece keeps its leading decimal number, an unreadable piece gives 0, and
// exponents overflow to ±inf or underflow to 0. For example, "1e 2e+ 3E-1 -." gives 1, 2, 0.3 and
// 0.
TEST(XcodeThemeParser, ColorGrammar) {
    const struct {
        std::string_view text;
        std::optional<Color> color;
    } cases[] = {
        {"1 0 0 1", Color{1, 0, 0, 1}},
        {"  0.2  0.4 0.6   1 ", Color{0.2, 0.4, 0.6, 1}},
        {"0.2 0.4 0.6 1 0.9", Color{0.2, 0.4, 0.6, 1}},  // a fifth piece is ignored
        {"0.5abc x 1e999 -1e999", Color{0.5, 0, inf, -inf}},
        {"1e-999 .5 5. +0.25", Color{0, 0.5, 5, 0.25}},
        {"\t0.3 0x1p3 inf nan", Color{0.3, 0, 0, 0}},  // no hexadecimal floats, no inf or nan words
        {"1,5 0 0 1", Color{1, 0, 0, 1}},              // no locale's decimal comma
        {"1e 2e+ 3E-1 -.", Color{1, 2, 0.3, 0}},
        // Fewer than four pieces: tabs and line breaks do not separate.
        {"1\t0\t0\t1", std::nullopt},
        {"1 0\n0 1", std::nullopt},
        {"1 0 0", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(XcodeThemeParser::color(row.text), row.color) << "\"" << row.text << "\"";
    }
}

// The rows show the rules: the name runs up to the first " - ". Without that separator, the
// default SFMono-Medium at 12 is returned. Everything after the separator must be exactly one
// finite decimal with an optional sign, or the size is 0. That is why " 12", "12 " and "1,5" all
// give 0.
TEST(XcodeThemeParser, FontGrammar) {
    const struct {
        std::string_view text;
        Font font;
    } cases[] = {
        {"SFMono-Regular - 13.0", {"SFMono-Regular", 13}},
        {"Menlo-Bold", {"SFMono-Medium", 12}},  // a bare name is not used
        {"Menlo-Bold -13", {"SFMono-Medium", 12}},
        {" - 11", {"", 11}},
        {"A - +12.5", {"A", 12.5}},
        {"A - 11 pt", {"A", 0}},
        {"A - B - 12", {"A", 0}},  // the first separator counts
        {"A -  12", {"A", 0}},
        {"A - 12 ", {"A", 0}},
        {"A - ", {"A", 0}},
        {"A - 1e999", {"A", 0}},
        {"A - nan", {"A", 0}},
        {"A - 1,5", {"A", 0}},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(XcodeThemeParser::font(row.text), row.font) << "\"" << row.text << "\"";
    }
}

// Each component is multiplied by 255, truncated toward zero and written in upper-case hex with at
// least two digits. For example, 0.5 becomes 127.5, truncated to 127, written "7F"; 1.5 becomes
// 382, written "17E"; and -1/255 becomes -1, written "-01".
TEST(ThemeColor, HexStringTruncatesAndSaturates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        Color color;
        std::string_view hex;
    } cases[] = {
        {{0.5, 0.25, 0, 1}, "#7F3F00FF"},
        {{0, 0, 0, 0.85}, "#000000D8"},
        {{0.999, 0.1, 0.2, 0.3}, "#FE19334C"},
        // Not clamped: above 1 prints more digits, below 0 a sign and the magnitude.
        {{1.5, -0.5, -1.0 / 255, 16}, "#17E-7F-01FF0"},
        // A lenient read gives infinities; NaN and anything past the 64-bit
        // integers saturate instead of an undefined cast.
        {{nan, inf, -inf, 1e300}, "#007FFFFFFFFFFFFFFF-80000000000000007FFFFFFFFFFFFFFF"},
    };
    for (const auto& row : cases) EXPECT_EQ(row.color.hexString(), row.hex);
}

// nsColor passes the four components through unchanged.
TEST(ThemeColor, NSColorIsThePlainComponents) {
    EXPECT_EQ((Color{0.1, 0.2, 0.3, 0.4}.nsColor()), (RGBAColor{0.1, 0.2, 0.3, 0.4}));
}

// The same expected theme must come from the XML text, from its binary twin, and from the
// constructor that reads the file by path.
TEST(XcodeThemeParser, ReadsTheSampleThemeInBothForms) {
    const std::string xml = readFixture(sampleTheme);
    XcodeTheme expected;
    expected.plainTextColor = Color{1, 1, 1, 0.85};
    expected.regexLiteralsColor = expected.regexLiteralCaptureNamesColor =
        expected.regexLiteralCharacterClassNamesColor = expected.regexLiteralOperatorsColor = expected.plainTextColor;
    expected.keywordsColor = Color{0.988, 0.373, 0.639, 1};
    expected.numbersColor = expected.regexLiteralNumbersColor = Color{0.816, 0.749, 0.412, 1};
    expected.backgroundColor = Color{0.117647, 0.12549, 0.156863, 1};
    expected.plainTextFont = {"SFMono-Regular", 13};
    // Left absent: a comment colour that is a number, a tab-separated string
    // colour, a cursor colour that is an integer, a heading that is a
    // dictionary, and everything the file does not name.

    const XcodeTheme fromXML = XcodeThemeParser().parse(xml);
    EXPECT_EQ(fromXML, expected);
    EXPECT_EQ(XcodeThemeParser().parse(binaryTwin(xml)), expected);
    EXPECT_EQ(XcodeTheme(sampleTheme), expected);
}

// An integer where the plain colour should be is dropped rather than rejected, and an empty top
// dictionary is the default theme rather than an error.
TEST(XcodeThemeParser, ADictionaryWithoutThemeKeysIsAnEmptyTheme) {
    const std::string onlyPlain =
        R"(<plist version="1.0"><dict><key>DVTSourceTextSyntaxColors</key><dict>)"
        R"(<key>xcode.syntax.plain</key><integer>3</integer></dict></dict></plist>)";
    EXPECT_EQ(XcodeThemeParser().parse(onlyPlain), XcodeTheme());
    EXPECT_EQ(XcodeThemeParser().parse(R"(<plist version="1.0"><dict/></plist>)"), XcodeTheme());
}

// Malformed bytes yield invalidData, as does a valid theme whose file ends in .plist. A missing
// file, a FIFO, a folder or a file past the size limit yields fileNotFound.
TEST(XcodeThemeParser, ErrorRows) {
    testing::TemporaryFolder folder;
    const fs::path plistFile = folder.path() / "Sample.plist";
    testing::writeFile(plistFile, readFixture(sampleTheme));
    const fs::path fifo = folder.path() / "Pipe.xccolortheme";
    // Asserted because, without the FIFO, its row would only repeat the missing-file case.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path oversized = folder.path() / "Huge.xccolortheme";
    testing::writeFile(oversized, "");
    // One byte past maximumThemeSize; the file is extended by resizing, so no content is written.
    fs::resize_file(oversized, XcodeThemeParser::maximumThemeSize + 1);
    fs::create_directory(folder.path() / "Folder.xccolortheme");

    using enum XcodeThemeParser::Error::Code;
    const XcodeThemeParser parser;
    const struct {
        std::string_view what;
        std::function<void()> read;
        XcodeThemeParser::Error::Code code;
    } cases[] = {
        {"array at the top", [&] { parser.parse(R"(<plist version="1.0"><array/></plist>)"); }, invalidData},
        {"not a property list", [&] { parser.parse("DVTSourceTextSyntaxColors = 1 0 0 1"); }, invalidData},
        {"empty bytes", [&] { parser.parse(""); }, invalidData},
        {"missing file", [&] { XcodeTheme(folder.path() / "Missing.xccolortheme"); }, fileNotFound},
        {"readable theme named .plist", [&] { XcodeTheme{plistFile}; }, invalidData},
        {"a FIFO is not waited on", [&] { XcodeTheme{fifo}; }, fileNotFound},
        {"a folder", [&] { XcodeTheme(folder.path() / "Folder.xccolortheme"); }, fileNotFound},
        {"larger than any theme", [&] { XcodeTheme{oversized}; }, fileNotFound},
    };
    for (const auto& row : cases) EXPECT_EQ(errorOf(row.read), row.code) << row.what;
}

// The default theme encodes only its font, so absent colours are omitted from the JSON. The sample
// must survive an encode and decode round trip unchanged.
TEST(XcodeTheme, JSONForm) {
    EXPECT_EQ(JSONEncoder().encode(XcodeTheme()), R"({"plainTextFont":{"name":"SFMono-Medium","size":12}})");

    const XcodeTheme sample(sampleTheme);
    const std::string json = JSONEncoder().encode(sample);
    EXPECT_TRUE(json.starts_with(R"({"plainTextColor":{"red":1,"green":1,"blue":1,"alpha":0.85},"plainTextFont":)"))
        << json;
    EXPECT_EQ(JSONDecoder().decode<XcodeTheme>(json), sample);

    // A null colour is absent; unknown keys are ignored; the font is required,
    // and so are a colour's four components.
    EXPECT_EQ(JSONDecoder().decode<XcodeTheme>(
                  R"({"x":1,"commentColor":null,"plainTextFont":{"name":"SFMono-Medium","size":12}})"),
              XcodeTheme());
    // No plainTextFont, so decoding throws.
    EXPECT_THROW(JSONDecoder().decode<XcodeTheme>(R"({"plainTextColor":{"red":1,"green":1,"blue":1,"alpha":1}})"),
                 DecodingError);
    // The colour lacks alpha, so decoding throws.
    EXPECT_THROW(JSONDecoder().decode<XcodeTheme>(
                     R"({"plainTextFont":{"name":"A","size":1},"marksColor":{"red":1,"green":1,"blue":1}})"),
                 DecodingError);
    // The font size is a string, not a number, so decoding throws.
    EXPECT_THROW(JSONDecoder().decode<XcodeTheme>(R"({"plainTextFont":{"name":"A","size":"12"}})"), DecodingError);
}

}  // namespace
}  // namespace tolvane
