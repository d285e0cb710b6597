/*
 * Tests the JavaScript-backed highlighter through one engine shared by the suite. The checks cover
 * Xcode colours, exact return of the text (white space, NUL and ill-formed UTF-8 included), errors
 * for unknown languages, cancellation, oversize input, time limits, and concurrent calls that must
 * match sequential ones. A counting highlighter shows that text made only of white space is
 * answered without any call to highlight.
 */
#include "Highlighter.h"

#include "Dispatch.h"
#include "TestSupport.h"
#include "Unicode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tolvane {
namespace {

using namespace std::string_literals;

// The real engine; skipped under ThreadSanitizer (see `threadSanitized`).
class JavaScriptHighlighterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (testing::threadSanitized) GTEST_SKIP() << "JavaScriptCore does not run under ThreadSanitizer";
    }
};

// One engine for the suite: contexts are slow to make.
JavaScriptHighlighter& engine() {
    // The engine is created with new and never deleted, so it is never destroyed during static
    // teardown. Initialising a function-local static is thread-safe, which matters because the
    // concurrency test reaches it from several threads.
    static auto* shared = new JavaScriptHighlighter();
    return *shared;
}

const HighlightColors light = HighlightColors::xcode(Appearance::light);

RGBAColor hex(unsigned value) {
    // Splits 0xRRGGBB into three bytes, each scaled to 0–1, with alpha fixed at 1. For example,
    // 0x1c00cf gives 28/255, 0 and 207/255.
    return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1};
}

// The attributes over the first occurrence of `piece` (which one run covers).
TextAttributes attributesOf(const AttributedString& text, std::string_view piece) {
    // Only a run that contains the whole piece counts. A piece split across runs records a test
    // failure and yields empty attributes.
    const std::size_t at = text.text().find(piece);
    for (const auto& run : text.runs()) {
        if (run.range.location <= at && at + piece.size() <= run.range.end()) return run.attributes;
    }
    ADD_FAILURE() << "no single run covers \"" << piece << "\"";
    return {};
}

std::optional<RGBAColor> colorOf(const AttributedString& text, std::string_view piece) {
    const auto attributes = attributesOf(text, piece);
    const auto found = attributes.find(std::string(TextAttributeName::foregroundColor));
    if (found == attributes.end()) return std::nullopt;
    // std::get throws if the foreground attribute holds something other than an RGBAColor.
    return std::get<RGBAColor>(found->second);
}

TEST_F(JavaScriptHighlighterTest, ColoursSwiftWithTheXcodeSets) {
    const std::string code = "// note\nlet answer = \"forty\" + 2\nclass Box {}\n";
    const AttributedString text = engine().highlight(code, "swift", light);
    EXPECT_EQ(text.text(), code.substr(0, code.size() - 1));  // the trailing line feed is white space
    EXPECT_EQ(colorOf(text, "// note"), hex(0x007400));
    EXPECT_EQ(colorOf(text, "let"), hex(0xaa0d91));
    EXPECT_EQ(colorOf(text, "\"forty\""), hex(0xc41a16));
    EXPECT_EQ(colorOf(text, "2"), hex(0x1c00cf));
    EXPECT_EQ(colorOf(text, "answer"), hex(0x000000));
    // "hljs-title class_" is one span: the package's own ".hljs-title.class_" rule.
    EXPECT_EQ(colorOf(text, "Box"), hex(0x5c2699));

    const AttributedString dark = engine().highlight(code, "swift", HighlightColors::xcode(Appearance::dark));
    EXPECT_EQ(colorOf(dark, "let"), hex(0xfc5fa3));
    // Checks only that the dark set gives "let" a font weight, not what that weight is.
    EXPECT_EQ(attributesOf(dark, "let").count(std::string(TextAttributeName::fontWeight)), 1u);
}

// Every offset of the text must address the same character in the result.
TEST_F(JavaScriptHighlighterTest, KeepsEveryCharacterOfTheText) {
    // The cases cover blank lines, an emoji, a flag and a combining accent, a NUL (the s suffix
    // keeps the string from ending there), ill-formed UTF-8, non-ASCII spaces, empty text, and a
    // leading combining mark.
    const std::string cases[] = {
        "\n\nlet a = 1\n",
        "let face = \"\U0001F600\" // \U0001F1E9\U0001F1EA e\u0301\n",
        "let nul = \"a\0b\"\r\nlet b = 2"s,
        "let bad = \"\xC3\x28 \xF0\x9F\x98\"\n\xFF",
        "  \t\n  \u00A0\u3000\r\n",
        "",
        "\u0301 let x = 1",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const AttributedString result = highlightPreservingWhiteSpace(engine(), text, "swift", light);
        EXPECT_EQ(result.text(), text);
        EXPECT_EQ(unicode::graphemeCount(result.text()), unicode::graphemeCount(text));
    }
}

TEST_F(JavaScriptHighlighterTest, WhiteSpaceAroundTheTextComesBackWithoutAttributes) {
    const std::string text = "\n\n  let x = 1 \n";
    const AttributedString result = highlightPreservingWhiteSpace(engine(), text, "swift", light);
    ASSERT_EQ(result.text(), text);
    EXPECT_TRUE(result.runs().front().attributes.empty());
    // Bytes 0–3 are "\n\n  " and bytes 13–14 are " \n". The leading and trailing white space each
    // come back as a single run with no attributes.
    EXPECT_EQ(result.runs().front().range, (ByteRange{0, 4}));
    EXPECT_TRUE(result.runs().back().attributes.empty());
    EXPECT_EQ(result.runs().back().range, (ByteRange{13, 2}));
    EXPECT_EQ(colorOf(result, "let"), hex(0xaa0d91));
}

class CountingHighlighter final : public SyntaxHighlighter {
public:
    // Returns only the core of the text, unstyled. The counter is atomic, and the test reads it to
    // see how many times the highlighter was reached.
    AttributedString highlight(std::string_view text, std::string_view, const HighlightColors&,
                               std::stop_token) override {
        ++calls;
        const TextCore core = textCore(text);
        return AttributedString(std::string(text.substr(core.start, core.end - core.start)));
    }
    std::vector<std::string> languages() override { return {}; }
    std::atomic<int> calls = 0;
};

TEST(JavaScriptHighlighter, WhiteSpaceOnlyNeverReachesTheEngine) {
    CountingHighlighter counting;
    // U+2028 is included with the ASCII white space, and none of these texts may reach highlight.
    for (std::string text : {"", " ", "\n\n", " \t\r\n\u2028"}) {
        EXPECT_EQ(highlightPreservingWhiteSpace(counting, text, "swift", light), AttributedString(text));
    }
    EXPECT_EQ(counting.calls, 0);
    // A single non-white character is enough for exactly one call.
    EXPECT_EQ(highlightPreservingWhiteSpace(counting, " x ", "swift", light).text(), " x ");
    EXPECT_EQ(counting.calls, 1);
    // The engine itself is not started for it either.
    JavaScriptHighlighter unstarted;
    // A highlighter that has never run answers white-space-only text with an empty
    // AttributedString, not with the text itself.
    EXPECT_EQ(unstarted.highlight(" \n ", "swift", light), AttributedString());
}

TEST_F(JavaScriptHighlighterTest, Failures) {
    // try/catch is used instead of EXPECT_THROW so the message can be checked for the language
    // name.
    try {
        engine().highlight("x", "no-such-language", light);
        ADD_FAILURE() << "no error";
    } catch (const HighlightError& error) {
        EXPECT_NE(error.localizedDescription().find("no-such-language"), std::string::npos)
            << error.localizedDescription();
    }
    std::stop_source stopped;
    stopped.request_stop();
    // The stop is requested before the call, so the highlight is cancelled with CancellationError.
    EXPECT_THROW(engine().highlight("let x = 1", "swift", light, stopped.get_token()), CancellationError);
    // One byte over maximumTextSize is enough to be refused.
    EXPECT_THROW(engine().highlight(std::string(JavaScriptHighlighter::maximumTextSize + 1, 'x'), "swift", light),
                 HighlightError);
    // The engine still works after each of them.
    EXPECT_EQ(colorOf(engine().highlight("let x = 1", "swift", light), "let"), hex(0xaa0d91));
}

std::string largeSwift(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += "    let value" + std::to_string(i) + ": [String: Int] = [\"key\": " + std::to_string(i) +
                "] // comment\n";
    }
    return text;
}

TEST_F(JavaScriptHighlighterTest, ARunOverItsTimeLimitIsStopped) {
    // One context and a zero time limit, with 20,000 lines of input.
    JavaScriptHighlighter limited({.maximumContexts = 1, .timeLimit = std::chrono::milliseconds(0)});
    // Loading the library or highlighting the text outlasts a limit of nothing.
    EXPECT_THROW(limited.highlight(largeSwift(20'000), "swift", light), HighlightError);
}

TEST_F(JavaScriptHighlighterTest, ConcurrentCallsGiveWhatSequentialOnesGive) {
    const std::string texts[] = {largeSwift(300), "func f() -> Int { return 42 }\n" + largeSwift(200)};
    // The expected results are computed sequentially first. The six tasks then alternate the two
    // texts, so task i is compared with expected[i % 2].
    const AttributedString expected[] = {engine().highlight(texts[0], "swift", light),
                                         engine().highlight(texts[1], "swift", light)};
    std::vector<Task<AttributedString>> tasks;
    for (int round = 0; round < 3; ++round) {
        for (int which = 0; which < 2; ++which) {
            // which is captured by value because the loop changes it. The rest is captured by
            // reference, since texts and light outlive every value() call below.
            tasks.push_back(spawn([&, which] { return engine().highlight(texts[which], "swift", light); }));
        }
    }
    for (std::size_t i = 0; i < tasks.size(); ++i) EXPECT_EQ(tasks[i].value(), expected[i % 2]) << i;
}

TEST_F(JavaScriptHighlighterTest, KnowsSwift) {
    const auto languages = engine().languages();
    EXPECT_NE(std::find(languages.begin(), languages.end(), "swift"), languages.end());
    // Pins the version string reported for the embedded library.
    EXPECT_EQ(JavaScriptHighlighter::libraryVersion(), "11.12.0");
}

}  // namespace
}  // namespace tolvane
