/*
 * Tests dictionaryFromPropertyList with documents written by libplist, XML typed in place and
 * binary documents assembled byte by byte. The helpers write "bplist00", then objects that each
 * start with a marker byte whose high nibble is the kind, then a table of four-byte offsets and a
 * 32-byte trailer. binaryDocument places the objects in order, so an object's index in the vector
 * is its reference. The tests cover round trips, NUL in text, the nesting limit in both forms, XML
 * grammar, malformed input, shared-value expansion and skipped kinds.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "HostilePropertyLists.h"
#include "PropertyList.h"

namespace tolvane {
namespace {

using namespace std::string_literals;
using Dictionary = PropertyListValue::Dictionary;
using Array = PropertyListValue::Array;
using Data = PropertyListValue::Data;

// ---- building binary documents by hand -----------------------------------------

std::string bigEndian(std::uint64_t value, int size) {
    std::string bytes;
    // Most significant byte first. bigEndian(0x0102, 2) yields 0x01 then 0x02, and bytes above
    // `size` are dropped.
    for (int i = size - 1; i >= 0; --i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    return bytes;
}

// A marker with its count: in the low bits, or 0xF and an integer object.
std::string counted(std::uint8_t kind, std::size_t count) {
    // Counts below 15 fit in the low nibble, so counted(0x5, 3) is the byte 0x53. From 15 on, the
    // nibble is 0xF and an eight-byte integer object follows; 300 gives 0x5F, 0x13 and then 300 in
    // eight bytes.
    if (count < 15) return std::string(1, static_cast<char>(kind << 4 | count));
    return std::string(1, static_cast<char>(kind << 4 | 0xF)) + "\x13" + bigEndian(count, 8);
}

// Two bytes match the reference size 2 that binaryDocument writes into the trailer.
std::string ref(std::size_t index) { return bigEndian(index, 2); }  // references are two bytes here
// The text is not checked, so tests can put a NUL or a high byte in it.
std::string ascii(const std::string& text) { return counted(0x5, text.size()) + text; }
// Always the eight-byte form in two's complement, so -5 is written as 0xFFFFFFFFFFFFFFFB.
std::string integer(std::int64_t value) { return "\x13" + bigEndian(static_cast<std::uint64_t>(value), 8); }
std::string array(const std::vector<std::size_t>& elements) {
    std::string object = counted(0xA, elements.size());
    for (auto element : elements) object += ref(element);
    return object;
}
// One count covers the pairs: all key references come first, then all value references.
std::string dictionary(const std::vector<std::size_t>& keys, const std::vector<std::size_t>& values) {
    std::string object = counted(0xD, keys.size());
    for (auto key : keys) object += ref(key);
    for (auto value : values) object += ref(value);
    return object;
}

// "bplist00", the objects, a table of four-byte offsets and the trailer.
std::string binaryDocument(const std::vector<std::string>& objects, std::size_t root = 0) {
    // Offsets count from the start of the document, so the first object is at 8, just past the
    // header.
    std::string bytes = "bplist00";
    std::vector<std::size_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(bytes.size());
        bytes += object;
    }
    std::size_t table = bytes.size();
    for (auto offset : offsets) bytes += bigEndian(offset, 4);
    // Six zero bytes, offset size 4, reference size 2, then the object count, root index and table
    // offset in eight bytes each: 32 bytes in all.
    return bytes + std::string(6, '\0') + "\x04\x02" + bigEndian(objects.size(), 8) + bigEndian(root, 8) +
           bigEndian(table, 8);
}

// `{"k": <depth - 1 nested arrays>}`: `depth` levels of nesting in all.
std::string nestedBinaryArrays(int depth) {
    std::vector<std::string> objects{dictionary({1}, {2}), ascii("k")};
    // Each array refers to the object pushed after it. For depth 4, the arrays at 2 and 3 point to
    // 3 and 4, and the empty array at 4 is the fourth level.
    for (int level = 2; level < depth; ++level) objects.push_back(array({objects.size() + 1}));
    objects.push_back(array({}));
    return binaryDocument(objects);
}

// Our XML writer, then libplist's XML parser and binary writer, so the reader is checked against
// bytes it did not produce. The buffer is copied before std::free releases it.
std::string libplistBinary(const Dictionary& values) {
    plist_t root = nullptr;
    std::string xml = propertyListXML(values);
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &root);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    plist_free(root);
    std::string binary(bytes, length);
    std::free(bytes);
    return binary;
}

// ---- tests ---------------------------------------------------------------------------

TEST(PropertyListReader, BinaryDocumentsWrittenByLibplistReadLikeTheirXML) {
    // Every kind, both int64 extremes, a real with no short decimal form, empty nested containers,
    // and key and text lengths of 15 or more that need the extended count.
    Dictionary values{
        {"ascii", "plain"},
        {"unicode", "ünïcødé ✓ 😀"},
        {"empty", ""},
        {"small", 7},
        {"negative", -5},
        {"smallest", std::numeric_limits<std::int64_t>::min()},
        {"largest", std::numeric_limits<std::int64_t>::max()},
        {"real", 0.1 + 0.2},
        {"true", true},
        {"false", false},
        {"bytes", Data{0, 1, 2, 255}},
        {"many", Array{1, "two", Array{3.5}, Dictionary{{"k", false}}, Array{}, Dictionary{}}},
        {"long key " + std::string(40, 'x'), std::string(300, 'y')},
    };
    auto read = dictionaryFromPropertyList(libplistBinary(values));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, values);
}

TEST(PropertyListReader, TextThatHoldsNULEndsThereInsteadOfStoppingTheProcess) {
    // libplist itself aborts on this key.
    EXPECT_EQ(dictionaryFromPropertyList(testing::binaryKeyHoldingNUL()), (Dictionary{{"", 1}}));
    // Key "a\0b" and value "c\0d" are both cut at the NUL.
    auto document = binaryDocument({dictionary({1}, {2}), ascii("a\0b"s), ascii("c\0d"s)});
    EXPECT_EQ(dictionaryFromPropertyList(document), (Dictionary{{"a", "c"}}));
}

TEST(PropertyListReader, NestingIsLimitedTo512LevelsInBothForms) {
    // The helpers count differently: the XML one is refused from 512 on, the binary one, whose
    // argument includes the root, from 513.
    EXPECT_TRUE(dictionaryFromPropertyList(testing::nestedXMLArrays(511)));
    EXPECT_FALSE(dictionaryFromPropertyList(testing::nestedXMLArrays(512)));
    EXPECT_TRUE(dictionaryFromPropertyList(nestedBinaryArrays(512)));
    EXPECT_FALSE(dictionaryFromPropertyList(nestedBinaryArrays(513)));
    // Deep enough to overflow the stack of any recursive reader.
    EXPECT_FALSE(dictionaryFromPropertyList(testing::nestedXMLArrays(50'000)));
    EXPECT_FALSE(dictionaryFromPropertyList(nestedBinaryArrays(30'000)));
}

TEST(PropertyListReader, XMLNestingCountsElementsOnly) {
    // The fragment becomes the value of key "a", so its outermost element is level 2.
    auto wrap = [](const std::string& inside) {
        return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>" + inside + "</dict></plist>";
    };
    std::string opens;
    std::string closes;
    std::string selfClosing;
    // "<array>" is 7 characters and "</array>" is 8, which the substr lengths below rely on.
    for (int i = 0; i < 600; ++i) {
        opens += "<array>";
        closes += "</array>";
        selfClosing += "<array />";
    }
    // The too-deep case puts 511 arrays and a self-closing one under the root, 513 levels in all.
    // The hidden end-tag cases leave more than 512 real open arrays.
    struct Case {
        std::string name;
        std::string document;
        bool readable;
    } cases[] = {
        {"tags inside a comment", wrap("<!-- " + opens + " --><array/>"), true},
        {"tags inside CDATA", wrap("<string><![CDATA[" + opens + "]]></string>"), true},
        {"tags inside a declaration", wrap("<!DOCTYPE x [ <!ENTITY y \"" + opens + "\"> ]><true/>"), true},
        {"self-closing arrays", wrap("<array>" + selfClosing + "</array>"), true},
        {"an empty array one level too deep", wrap(opens.substr(0, 511 * 7) + "<array/>" + closes.substr(0, 511 * 8)),
         false},
        {"end tags hidden in comments do not lower the count",
         wrap(opens.substr(0, 300 * 7) + "<!--" + closes + "-->" + opens.substr(0, 300 * 7) + closes), false},
        {"end tags hidden in attribute values",
         wrap("<array a=\"" + closes + "\">" + opens + closes + "</array>"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(dictionaryFromPropertyList(c.document).has_value(), c.readable) << c.name;
}

// Every XML case passes through a prolog with a declaration and a document type declaration before
// <plist>.
std::string inPlist(const std::string& inside) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">" +
           inside + "</plist>";
}

TEST(PropertyListReader, XMLTextAndNumbersReadAsThePlatformWritesThem) {
    struct Case {
        std::string element;
        PropertyListValue expected;
    } cases[] = {
        {"<string>&lt;&amp;&gt;&quot;&apos; &#233;&#x1F600;</string>", "<&>\"' \u00e9\U0001F600"},
        {"<string>a<![CDATA[<b>&amp;]]>c<!-- </string> -->d</string>", "a<b>&amp;cd"},
        {"<string>  spaced\n\tlines  </string>", "  spaced\n\tlines  "},
        {"<string/>", ""},
        {"<key>outside a dictionary</key>", "outside a dictionary"},
        {"<integer> -42 </integer>", -42},
        {"<integer>0x1F</integer>", 31},
        {"<integer>010</integer>", 10},  // decimal, never octal
        {"<integer>18446744073709551615</integer>", -1},  // libplist's unsigned form of -1
        {"<integer>-9223372036854775808</integer>", std::numeric_limits<std::int64_t>::min()},
        {"<real>0.30000000000000004</real>", 0.1 + 0.2},
        {"<real>+1.5e3</real>", 1500.0},
        {"<real>-infinity</real>", -std::numeric_limits<double>::infinity()},
        {"<real>+infinity</real>", std::numeric_limits<double>::infinity()},
        {"<true/>", true},
        {"<false></false>", false},
        {"<data>\n\tAAH/\n\tIGFiYw==\n</data>", Data{0, 1, 255, ' ', 'a', 'b', 'c'}},
        {"<data></data>", Data{}},
    };
    // The ASSERT stops the loop at the first element that fails to read.
    for (const auto& c : cases) {
        auto read = dictionaryFromPropertyList(inPlist("<dict><key>k</key>" + c.element + "</dict>"));
        ASSERT_TRUE(read) << c.element;
        EXPECT_EQ(read->at("k"), c.expected) << c.element;
    }
    // NaN is checked apart because it never compares equal to itself.
    auto nan = dictionaryFromPropertyList(inPlist("<dict><key>k</key><real>nan</real></dict>"));
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan->at("k").real()));

    // Dates are skipped; what follows the root value is ignored; no <plist> is needed.
    EXPECT_EQ(dictionaryFromPropertyList(inPlist("<dict><key>d</key><date>2020-01-01T00:00:00Z</date></dict>")),
              Dictionary{});
    // No prolog and no <plist>; the text and tag after the root are never examined.
    EXPECT_EQ(dictionaryFromPropertyList("<dict><key>a</key><true/></dict> trailing <junk>"),
              (Dictionary{{"a", true}}));
}

// Each document breaks one rule, such as an unclosed element, an unknown element, a NUL or
// surrogate reference, an integer out of range, base64 of bad length or with inner padding, CDATA
// between elements, or a root that is no dictionary.
TEST(PropertyListReader, MalformedXMLDocumentsAreRefused) {
    const std::string cases[] = {
        inPlist("<dict><key>k</key><string>unclosed</dict>"),
        inPlist("<dict><key>k</key><string>x</strin></dict>"),
        inPlist("<dict><key>k</key></dict>"),                        // a key without a value
        inPlist("<dict><string>x</string></dict>"),                  // a value without a key
        inPlist("<dict><key>k</key><color>red</color></dict>"),      // no such element
        inPlist("<dict><key>k</key><string>&#0;</string></dict>"),  // NUL as a reference
        inPlist("<dict><key>k</key><string>&#xD800;</string></dict>"),
        inPlist("<dict><key>k</key><string>&nbsp;</string></dict>"),
        inPlist("<dict><key>k</key><string>a<b/>c</string></dict>"),
        inPlist("<dict><key>k</key><integer>12abc</integer></dict>"),
        inPlist("<dict><key>k</key><integer>18446744073709551616</integer></dict>"),
        inPlist("<dict><key>k</key><integer>-9223372036854775809</integer></dict>"),
        inPlist("<dict><key>k</key><real>1,5</real></dict>"),
        inPlist("<dict><key>k</key><true>yes</true></dict>"),
        inPlist("<dict><key>k</key><data>AAH</data></dict>"),
        inPlist("<dict><key>k</key><data>A=AA</data></dict>"),
        inPlist("<dict><key>k</key><data>AA!=</data></dict>"),
        inPlist("<dict><![CDATA[x]]></dict>"),
        inPlist("<dict><!-- never closed </dict>"),
        inPlist("<array></array>"),                                  // the root is no dictionary
        inPlist(""),
        "<plist/>",
        "",
    };
    for (const auto& document : cases) EXPECT_EQ(dictionaryFromPropertyList(document), std::nullopt) << document;
}

TEST(PropertyListReader, MalformedBinaryDocumentsAreRefused) {
    auto good = binaryDocument({dictionary({1}, {2}), ascii("k"), integer(1)});
    ASSERT_EQ(dictionaryFromPropertyList(good), (Dictionary{{"k", 1}}));
    // Overwrites trailer bytes: at 6 the offset size, 7 the reference size, 8 the object count, 16
    // the root index and 24 the table offset.
    auto withTrailer = [&](std::size_t at, const std::string& bytes) {
        std::string document = good;
        document.replace(document.size() - 32 + at, bytes.size(), bytes);
        return document;
    };
    // "table inside the header" points the table at byte 2, "huge count" gives a string an
    // extended count of 2^64 - 1, and "array that holds itself" is object 2 listing itself.
    struct Case {
        std::string name;
        std::string document;
    } cases[] = {
        {"header only", "bplist00"},
        {"cut short", good.substr(0, good.size() - 1)},
        {"other version", "bplist01" + good.substr(8)},
        {"offset size 0", withTrailer(6, "\x00"s)},
        {"reference size 9", withTrailer(7, "\x09")},
        {"no objects", withTrailer(8, bigEndian(0, 8))},
        {"more objects than the table holds", withTrailer(8, bigEndian(1ull << 62, 8))},
        {"root beyond the objects", withTrailer(16, bigEndian(3, 8))},
        {"table inside the header", withTrailer(24, bigEndian(2, 8))},
        {"table beyond the end", withTrailer(24, bigEndian(~0ull, 8))},
        {"root not a dictionary", binaryDocument({integer(1)})},
        {"reference beyond the objects", binaryDocument({dictionary({1}, {7}), ascii("k")})},
        {"count beyond the end", binaryDocument({dictionary({1}, {2}), ascii("k"), counted(0x5, 1u << 30)})},
        {"huge count", binaryDocument({dictionary({1}, {2}), ascii("k"), "\x5f\x13" + bigEndian(~0ull, 8)})},
        {"key that is no text", binaryDocument({dictionary({1}, {1}), integer(1)})},
        {"ASCII text with a high byte", binaryDocument({dictionary({1}, {2}), ascii("k"), ascii("\xe9")})},
        {"unknown marker", binaryDocument({dictionary({1}, {2}), ascii("k"), "\x70"})},
        {"array that holds itself", binaryDocument({dictionary({1}, {2}), ascii("k"), array({2})})},
    };
    for (const auto& c : cases) EXPECT_EQ(dictionaryFromPropertyList(c.document), std::nullopt) << c.name;
}

TEST(PropertyListReader, SharedValuesMayRepeatButNotDoubleAtEveryLevel) {
    // Forty levels of [next, next]: 2^40 values from a few hundred bytes.
    std::vector<std::string> doubling{dictionary({1}, {2}), ascii("k")};
    // Each array lists the next object twice, so every level doubles the values to build.
    for (std::size_t level = 0; level < 40; ++level) doubling.push_back(array({doubling.size() + 1, doubling.size() + 1}));
    doubling.push_back(integer(1));
    // Timed so that a reader which expands the whole tree before refusing fails here.
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(dictionaryFromPropertyList(binaryDocument(doubling)), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "refused early, not after 2^40";

    // One text shared by a thousand elements is fine.
    std::vector<std::size_t> sameText(1000, 2);
    auto repeated = dictionaryFromPropertyList(
        binaryDocument({dictionary({1}, {3}), ascii("k"), ascii(std::string(100, 'x')), array(sameText)}));
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->at("k").array()->size(), 1000u);
}

TEST(PropertyListReader, KindsWithoutAValueAreSkipped) {
    auto document = binaryDocument({
        dictionary({1, 2, 3, 4}, {5, 6, 7, 8}),
        ascii("date"), ascii("uid"), ascii("null"), ascii("mixed"),
        "\x33" + bigEndian(0, 8),                 // 5: a date
        "\x80\x07",                               // 6: a UID
        "\x00"s,                                  // 7: null
        array({5, 9, 6, 10}),                     // 8: a date, 1, a UID, a float
        integer(1),                               // 9
        "\x22" + bigEndian(0x3FC00000, 4),        // 10: the float 1.5
    });
    // The date, UID and null are dropped from both the dictionary and the array; the four-byte
    // float reads as the real 1.5.
    EXPECT_EQ(dictionaryFromPropertyList(document), (Dictionary{{"mixed", Array{1, 1.5}}}));
}

}  // namespace
}  // namespace tolvane
