// The messages between the editor and an extension: their exact bytes, the
// round trip of every kind, and what is refused before it is parsed.
#include "EditorKit.h"

#include "Coding.h"
#include "TestSupport.h"

#include <gmock/gmock.h>

#include <functional>

namespace tolvane {
namespace {

using namespace editor_protocol;
using ::testing::HasSubstr;

// The sample covers a multi-byte UTF-8 sequence, an element that is not text, a last line with no
// line end, and settings that differ from the defaults.
XCSourceTextBufferContents sampleBuffer() {
    return {.lines = {std::string("let a = \"\xC3\xA9\"\n"), XCSourceTextBufferObject{"NSNumber"}, std::string("end")},
            .selections = {{{0, 1}, {2, 3}}},
            .tabWidth = 2,
            .indentationWidth = 4,
            .usesTabsForIndentation = true,
            .contentUTI = "public.swift-source"};
}

// These pin the key order exactly. A buffer built from defaults still writes all six of its
// fields.
TEST(EditorProtocol, WritesExactBytes) {
    EXPECT_EQ(encode(EditorCall{1, CommandDefinitionsCall{}}), R"({"id":1,"call":"commandDefinitions"})");
    EXPECT_EQ(encode(EditorCall{2, PerformCall{"dev.ext-kiv.KivCommand", "_kiv.KivCommand",
                                               {.lines = {std::string("a\n")}, .selections = {{{0, 0}, {0, 1}}}}}}),
              R"({"id":2,"call":"perform","commandIdentifier":"dev.ext-kiv.KivCommand","className":"_kiv.KivCommand",)"
              R"("buffer":{"lines":["a\n"],"selections":[{"start":{"line":0,"column":0},"end":{"line":0,"column":1}}],)"
              R"("tabWidth":4,"indentationWidth":4,"usesTabsForIndentation":false,"contentUTI":"public.plain-text"}})");
    EXPECT_EQ(encode(ExtensionReply{3, RefusalReply{"No command class is named X"}}),
              R"({"id":3,"refusal":"No command class is named X"})");
    // With no error, the completion writes no "error" key. An element that is not text is written
    // as {"object": typeName}.
    EXPECT_EQ(encode(ExtensionReply{4, CompletionReply{std::nullopt, {.lines = {XCSourceTextBufferObject{"NSNull"}}}}}),
              R"({"id":4,"completion":{"buffer":{"lines":[{"object":"NSNull"}],"selections":[],)"
              R"("tabWidth":4,"indentationWidth":4,"usesTabsForIndentation":false,"contentUTI":"public.plain-text"}}})");
}

// `bad` is not valid UTF-8, and each case puts it in a different place in a message.
TEST(EditorProtocol, RefusesToWriteTextThatIsNotUTF8AndNamesWhere) {
    const std::string bad = "bad \xC3(";
    XCSourceTextBufferContents badLine = sampleBuffer();
    badLine.lines[2] = bad;
    XCSourceTextBufferContents badObject = sampleBuffer();
    badObject.lines[1] = XCSourceTextBufferObject{bad};
    // Each case pairs a writer with the coding path the `EncodingError` must report. For a bad
    // dictionary key, the path ends with the key itself.
    const struct {
        std::function<std::string()> write;
        std::string path;
    } cases[] = {
        {[&] { return encode(EditorCall{1, PerformCall{"id", "Class", badLine}}); }, ".buffer.lines[2]"},
        {[&] { return encode(EditorCall{1, PerformCall{bad, "Class", {}}}); }, ".commandIdentifier"},
        {[&] { return encode(ExtensionReply{2, CompletionReply{std::nullopt, badObject}}); },
         ".completion.buffer.lines[1].object"},
        {[&] { return encode(ExtensionReply{2, CompletionReply{bad, {}}}); }, ".completion.error"},
        {[&] { return encode(ExtensionReply{3, CommandDefinitionsReply{{{}, {{"name", "ok"}, {bad, "x"}}}}}); },
         ".commandDefinitions[1]." + bad},
    };
    // A write that returns normally means the encoder accepted the invalid text, so the test fails
    // and names the place.
    for (const auto& [write, path] : cases) {
        try {
            write();
            ADD_FAILURE() << "wrote text that is not UTF-8, at " << path;
        } catch (const EncodingError& error) {
            EXPECT_EQ(dottedCodingPath(error.context().codingPath), path);
        }
    }
}

TEST(EditorProtocol, EveryMessageReadsBackAsWritten) {
    const XCSourceEditorCommandDefinition definition{{std::string(XCSourceEditorCommandClassNameKey), "_kiv.KivCommand"},
                                                     {std::string(XCSourceEditorCommandIdentifierKey), "-kiv.KivCommand"},
                                                     {std::string(XCSourceEditorCommandNameKey), "Kiv"}};
    // The id -7 checks that a negative identifier also survives the round trip.
    const EditorCall calls[] = {{1, CommandDefinitionsCall{}}, {-7, PerformCall{"id", "Class", sampleBuffer()}}};
    for (const auto& call : calls) EXPECT_EQ(decodeCall(encode(call)), call);
    // One completion carries both an error and a buffer, and another carries neither an error nor
    // any lines; both must read back equal.
    const ExtensionReply replies[] = {
        {1, CommandDefinitionsReply{{definition, definition}}},
        {2, CompletionReply{"went wrong", sampleBuffer()}},
        {3, CompletionReply{std::nullopt, {}}},
        {4, RefusalReply{"no"}},
    };
    for (const auto& reply : replies) EXPECT_EQ(decodeReply(encode(reply)), reply);
}

TEST(EditorProtocol, RefusesWhatItCannotReadAndStillFindsTheIdentifier) {
    if (testing::threadSanitized) GTEST_SKIP() << testing::singleThreadedSkipReason;
    // `detail` must appear in the error's description, and an empty `detail` only requires that a
    // `DecodingError` is thrown. `id` is what `messageIdentifier` must still find, and is absent
    // when the message has no id or is nested 601 brackets deep.
    const struct {
        std::string message;
        std::string detail;
        std::optional<std::int64_t> id;
    } cases[] = {
        {R"({"id":5,"call":"explode"})", "Unknown call.", 5},
        {R"({"id":6,"call":"perform","className":"C","buffer":{}})", "commandIdentifier", 6},
        {R"({"call":"commandDefinitions"})", "id", std::nullopt},
        {"[" + std::string(600, '[') + "]", "", std::nullopt},
        // Tiny values, many of them: refused before any is made.
        {R"({"id":7,"call":"perform","lines":[)" + std::string(3'000'000, ',') + "]}", "more than 3000000 values", 7},
    };
    for (const auto& c : cases) {
        try {
            decodeCall(c.message);
            ADD_FAILURE() << c.message.substr(0, 60) << " was read";
        } catch (const DecodingError& error) {
            EXPECT_THAT(error.debugDescription(), HasSubstr(c.detail)) << c.message.substr(0, 60);
        }
        // Only messages under 1000 characters are checked for their identifier, which leaves out
        // the case with 3,000,000 commas.
        if (c.id && c.message.size() < 1000) {
            EXPECT_EQ(messageIdentifier(c.message), c.id);
        }
    }
    // More lines than a buffer may have.
    std::string lines = R"({"id":8,"completion":{"buffer":{"lines":[)";
    // The first element is written as "0" and every later one as ",0", and `<=` gives one element
    // past the limit: a limit of 2 would give "0,0,0".
    for (std::size_t line = 0; line <= maximumLines; ++line) lines += line ? ",0" : "0";
    lines += R"(],"selections":[],"tabWidth":4,"indentationWidth":4,"usesTabsForIndentation":false,"contentUTI":""}}})";
    // Apart from the line count, the rest of the message is complete, so a reply one line over
    // `maximumLines` must be refused.
    EXPECT_THROW(decodeReply(lines), DecodingError);
}

}  // namespace
}  // namespace tolvane
