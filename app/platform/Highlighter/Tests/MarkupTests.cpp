/*
 * Tests readHighlightedMarkup and toUtf16. Markup reading must turn span-tagged, entity-escaped
 * output back into segments over the source's UTF-16 units, taking attributes from a small
 * stylesheet. It must refuse markup whose text differs from the source, is malformed or nests too
 * deep. The UTF-16 test traces units and offsets through plain, accented, surrogate, NUL and
 * ill-formed input.
 */
#include "Highlighter.h"
#include "internal/Markup.h"
#include "internal/Utf16.h"

#include <gtest/gtest.h>

namespace tolvane::highlighting {
namespace {

// Each class sets one distinct property, so a segment's attributes show which spans covered it.
const Stylesheet markupSheet(".hljs{color:#000000}.hljs-keyword{color:#ff0000}.hljs-string{color:#00ff00}"
                             ".hljs-addition{background-color:#0000ff}.hljs-strong{font-weight:bold}");
const RGBAColor black{0, 0, 0, 1}, red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};

TextAttributes colored(RGBAColor color) { return {{std::string(TextAttributeName::foregroundColor), color}}; }

TEST(HighlightMarkup, RunsOfTheSourceWithTheirAttributes) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded \0 in the string.
    const std::u16string source = u"let s = \"<a&b>\"\n\0x \U0001F600"s;
    const std::u16string markup =
        u"<span class=\"hljs-keyword\">let</span> s = <span class=\"hljs-string\">&quot;&lt;a&amp;b&gt;&quot;</span>\n"
        u"<span class=\"hljs-addition\">\0x<span class=\"hljs-strong\"> &#x1F600;</span></span>"s;
    const auto segments = readHighlightedMarkup(std::u16string_view(markup.data(), markup.size()),
                                                std::u16string_view(source.data(), source.size()), markupSheet);
    TextAttributes onBlue = colored(black);
    onBlue.emplace(TextAttributeName::backgroundColor, blue);
    TextAttributes boldOnBlue = onBlue;
    boldOnBlue.emplace(TextAttributeName::fontWeight, std::string("bold"));
    // Offsets count UTF-16 units. The quoted string spans units 8–15, the NUL is unit 16, and the
    // emoji (written &#x1F600; in the markup) takes units 19–20, so the last segment ends at 21.
    // onBlue also carries the black colour from the root .hljs rule.
    const std::vector<std::tuple<std::size_t, std::size_t, TextAttributes>> expected{
        {0, 3, colored(red)}, {3, 8, colored(black)}, {8, 15, colored(green)},
        {15, 16, colored(black)}, {16, 18, onBlue}, {18, 21, boldOnBlue}};
    ASSERT_EQ(segments.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(segments[i].start, std::get<0>(expected[i])) << i;
        EXPECT_EQ(segments[i].end, std::get<1>(expected[i])) << i;
        EXPECT_EQ(segments[i].attributes, std::get<2>(expected[i])) << i;
    }
}

TEST(HighlightMarkup, RefusesOutputThatIsNotTheSource) {
    const struct {
        std::u16string_view markup;
        std::u16string_view source;
    } cases[] = {
        {u"abd", u"abc"},
        {u"ab", u"abc"},
        {u"abcd", u"abc"},
        {u"a&nbsp;c", u"a c"},
        {u"a&amp", u"a&amp"},
        {u"a&#xZZ;", u"a"},
        {u"a&#x110000;", u"a"},
        {u"<b>abc</b>", u"abc"},
        {u"<span class=\"x\">abc", u"abc"},
        {u"abc</span>", u"abc"},
        {u"<span class=\"x\"abc</span>", u"abc"},
        {u"<span class=\"x", u""},
    };
    for (const auto& row : cases) {
        EXPECT_THROW(readHighlightedMarkup(row.markup, row.source, markupSheet), HighlightError)
            << std::string(row.markup.begin(), row.markup.end());
    }
    std::u16string deep;
    // Builds one more opening span than maximumSpanDepth allows.
    for (std::size_t i = 0; i <= maximumSpanDepth; ++i) deep += u"<span class=\"a\">";
    EXPECT_THROW(readHighlightedMarkup(deep + u"x", u"x", markupSheet), HighlightError);
}

TEST(Utf16, OffsetsLeadBackToTheBytes) {
    // a, é, an emoji (a surrogate pair), a NUL, a stray continuation byte, a
    // truncated three-byte sequence, then b.
    const std::string text = std::string("a\xC3\xA9\xF0\x9F\x98\x80") + '\0' + "\x80\xE2\x82" + "b";
    const Utf16Text converted = toUtf16(text);
    // The stray 0x80 gives one U+FFFD, and the truncated E2 82 gives exactly one more.
    EXPECT_EQ(converted.units, (std::u16string{u'a', u'é', 0xD83D, 0xDE00, 0, 0xFFFD, 0xFFFD, u'b'}));
    // Both halves of the surrogate pair point at byte 3, and the last entry, 12, is the size of
    // the text.
    EXPECT_EQ(converted.byteOffsets, (std::vector<std::uint32_t>{0, 1, 3, 3, 7, 8, 9, 11, 12}));
}

}  // namespace
}  // namespace tolvane::highlighting
