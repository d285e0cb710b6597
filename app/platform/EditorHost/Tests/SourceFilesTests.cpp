// Reading a file into the editor's buffer and writing one back.
#include "internal/SourceFiles.h"

#include <gmock/gmock.h>

namespace tolvane {
namespace {

using namespace editor_host_internal;

// `std::get` throws if any line is not a string, which fails the test instead of comparing.
std::vector<std::string> textLines(const XCSourceTextBufferContents& contents) {
    std::vector<std::string> lines;
    for (const auto& line : contents.lines) lines.push_back(std::get<std::string>(line));
    return lines;
}

TEST(SourceFiles, SplitsTextIntoLinesThatKeepTheirEnds) {
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\ntwo\n", {"one\n", "two\n"}},
        {"crlf\r\nlone\rcr\n\n", {"crlf\r\n", "lone\rcr\n", "\n"}},
        {"e\xCC\x81\n\xF0\x9F\x91\x8D", {"e\xCC\x81\n", "\xF0\x9F\x91\x8D"}},
    };
    // Each case must round-trip: the text splits into lines and the joined lines equal the text. A
    // lone "\r" is not a line end, and empty text gives no lines.
    for (const auto& c : cases) {
        const auto contents = bufferOfText(c.text, "public.plain-text", {});
        EXPECT_EQ(textLines(contents), c.lines) << c.text;
        EXPECT_EQ(textOfLines(contents.lines), c.text);
        EXPECT_EQ(contents.selections, std::vector<XCSourceTextRange>{XCSourceTextRange{}}) << "the cursor at the start";
    }
    // "\xC3" starts a two-byte sequence, but "(" is not a continuation byte, so validation fails.
    EXPECT_THROW(bufferOfText("bad \xC3(", "public.plain-text", {}), EditorHostError);
}

TEST(SourceFiles, TypesFilesByTheirNamesExtension) {
    const std::pair<std::string, std::string> cases[] = {
        {"Main.swift", "public.swift-source"}, {"SHOUT.SWIFT", "public.swift-source"},
        {"view.m", "public.objective-c-source"}, {"a/b.h", "public.c-header"},
        {"Makefile", "public.plain-text"}, {"data.unknown", "public.plain-text"},
    };
    // Only the extension of the last path component counts; a name without one, or with an unknown
    // one, falls back to plain text.
    for (const auto& [name, type] : cases) EXPECT_EQ(contentType(name), type) << name;
}

}  // namespace
}  // namespace tolvane
