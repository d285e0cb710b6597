// The wire format: frames and the messages inside them.
#include "internal/XPCFrames.h"

#include "XPCConnection.h"

#include <gtest/gtest.h>

namespace tolvane::xpc {
namespace {

// Writes a 4-byte big-endian length by hand rather than through encodeFrame; 300 gives the bytes
// 0, 0, 1, 44.
std::string header(std::uint32_t size) {
    return {static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
            static_cast<char>(size)};
}

// Three frames, one of them empty, are fed in chunks of 1, 3 and 5 bytes and all at once, so
// headers and bodies split at every position must still give the same frames.
TEST(XPCFrameReader, AssemblesFramesFromAnyCutOfTheStream) {
    const std::string stream = encodeFrame("{\"a\":1}") + encodeFrame("") + encodeFrame(std::string(300, 'x'));
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{5}, stream.size()}) {
        // A cap of 1024 is above the largest body here, 300 bytes.
        FrameReader reader(1024);
        std::vector<std::string> frames;
        for (std::size_t offset = 0; offset < stream.size(); offset += chunk) {
            ASSERT_TRUE(reader.append(std::string_view(stream).substr(offset, chunk), frames));
        }
        EXPECT_EQ(frames, (std::vector<std::string>{"{\"a\":1}", "", std::string(300, 'x')})) << chunk;
        // After the last byte no half-read frame may remain.
        EXPECT_FALSE(reader.hasPartialFrame());
    }
}

TEST(XPCFrameReader, RefusesAnOversizedFrameFromItsHeaderAlone) {
    FrameReader reader(XPCConnection::maximumFrameSize);
    std::vector<std::string> frames;
    // The cap itself fits; the header of one more byte is refused before any
    // of the announced body has come.
    EXPECT_TRUE(reader.append(header(XPCConnection::maximumFrameSize), frames));
    EXPECT_TRUE(reader.hasPartialFrame());

    FrameReader other(XPCConnection::maximumFrameSize);
    // One byte over the cap fails on the header alone, and nothing is added to frames.
    EXPECT_FALSE(other.append(header(XPCConnection::maximumFrameSize + 1), frames));
    FrameReader huge(XPCConnection::maximumFrameSize);
    // The largest length a header can hold is refused as well.
    EXPECT_FALSE(huge.append(header(0xFFFFFFFFu), frames));
    EXPECT_TRUE(frames.empty());
}

// A body exactly at the cap, fed in 64 KiB chunks, comes out as one frame equal to the input.
TEST(XPCFrameReader, PassesALargeFrameWhole) {
    const std::string body(XPCConnection::maximumFrameSize, 'y');
    FrameReader reader(XPCConnection::maximumFrameSize);
    std::vector<std::string> frames;
    const std::string stream = encodeFrame(body);
    for (std::size_t offset = 0; offset < stream.size(); offset += 65536) {
        ASSERT_TRUE(reader.append(std::string_view(stream).substr(offset, 65536), frames));
    }
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], body);
}

// The exact bytes: members in the order id, call, arguments or id, reply, and a frame header
// holding the body length, 2 for "{}".
TEST(XPCMessages, WriteTheDocumentedBytes) {
    EXPECT_EQ(encodeMessage(CallMessage{7, "checkVersion:reply:", {XPCValue(std::string("1.0"))}}),
              R"({"id":7,"call":"checkVersion:reply:","arguments":["1.0"]})");
    EXPECT_EQ(encodeMessage(ReplyMessage{7, {XPCValue(true), XPCValue(std::int64_t{-3})}}),
              R"({"id":7,"reply":[true,-3]})");
    EXPECT_EQ(encodeFrame("{}"), std::string("\0\0\0\2{}", 6));
}

TEST(XPCMessages, WriteAnyTextAsJSONThatReadsBack) {
    // Quotes, backslashes, control characters, multibyte UTF-8 and the empty text must each
    // survive encoding and decoding unchanged.
    const std::string texts[] = {"quote \" backslash \\ slash /", "controls \n\r\t\b\x01\x1f",
                                 "caf\xc3\xa9 \xf0\x9f\x98\x80", ""};
    for (const auto& text : texts) {
        auto back = decodeMessage(encodeMessage(ReplyMessage{1, {XPCValue(text)}}));
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(std::get<ReplyMessage>(*back).values, std::vector<XPCValue>{XPCValue(text)});
    }
    EXPECT_EQ(encodeMessage(ReplyMessage{1, {XPCValue(std::string("a\x01\"b"))}}), "{\"id\":1,\"reply\":[\"a\\u0001\\\"b\"]}");
    // Bytes that are not UTF-8 go out as U+FFFD, one each.
    auto repaired = decodeMessage(encodeMessage(ReplyMessage{1, {XPCValue(std::string("x\xff\xc3y\xed\xa0\x80"))}}));
    ASSERT_TRUE(repaired);
    EXPECT_EQ(std::get<ReplyMessage>(*repaired).values,
              std::vector<XPCValue>{XPCValue(std::string("x\xef\xbf\xbd\xef\xbf\xbdy\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"))});
    // encodeMessageFrame gives the same bytes as framing encodeMessage's output, even for an empty
    // reply.
    EXPECT_EQ(encodeMessageFrame(ReplyMessage{2, {}}), encodeFrame(R"({"id":2,"reply":[]})"));
}

TEST(XPCMessages, ReadCallsAndRepliesInAnyMemberOrder) {
    // Members may come in any order and an unknown member such as extra is skipped; 2147483648 is
    // above int32 but still reads as an int64.
    auto call = decodeMessage(R"({"arguments":["a",false,2147483648],"call":"x:","id":3,"extra":{"k":1}})");
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(*call, Message(CallMessage{3, "x:", {XPCValue(std::string("a")), XPCValue(false),
                                                      XPCValue(std::int64_t{2147483648})}}));
    // Of duplicate members the last counts.
    EXPECT_TRUE(decodeMessage(R"({"id":"x","id":2,"reply":[1],"reply":[]})"));
    // The largest unsigned 64-bit number is accepted as an id.
    auto reply = decodeMessage(R"({"reply":[],"id":18446744073709551615})");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, Message(ReplyMessage{18446744073709551615u, {}}));
}

TEST(XPCMessages, RejectWhatIsNotACallOrAReply) {
    // Each text must fail: not JSON or not an object, an id that is zero, negative, a string or
    // fractional, missing or conflicting members, values that are null, fractional, arrays or
    // objects, an integer above int64, invalid UTF-8, trailing text, a last duplicate id of the
    // wrong kind, and the nested extra member.
    const char* cases[] = {
        "",
        "not json",
        R"({"id":1,"call":"x:","arguments":["unterminated)",
        R"([{"id":1}])",
        R"({"id":0,"reply":[]})",
        R"({"id":-1,"reply":[]})",
        R"({"id":"1","reply":[]})",
        R"({"id":1.5,"reply":[]})",
        R"({"reply":[]})",
        R"({"id":1})",
        R"({"id":1,"call":"x:","reply":[],"arguments":[]})",
        R"({"id":1,"call":"x:"})",
        R"({"id":1,"call":5,"arguments":[]})",
        R"({"id":1,"reply":{}})",
        // Members of an object where the values belong are no values.
        R"({"id":1,"reply":{"id":3,"a":"x","b":true}})",
        R"({"id":1,"call":"x:","arguments":{"n":2,"reply":[1]}})",
        R"({"id":1,"reply":[null]})",
        R"({"id":1,"reply":[1.0]})",
        R"({"id":1,"reply":[[1]]})",
        R"({"id":1,"reply":[{"a":1}]})",
        R"({"id":1,"reply":[9223372036854775808]})",
        "{\"id\":1,\"reply\":[\"\xff\"]}",
        R"({"id":1,"reply":[]} trailing)",
        R"({"id":1,"id":"1","reply":[]})",
        R"({"id":1,"reply":[],"extra":{"deeper":[1]}})",
        R"("just a text")",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(decodeMessage(text)) << text;
    }
    // Deep nesting is refused before parsing, whatever follows.
    EXPECT_FALSE(decodeMessage(std::string(100000, '[')));
    // Brackets inside a text do not count.
    EXPECT_TRUE(decodeMessage(R"({"id":1,"reply":["[[[[{{{{\"]]"]})"));
}

// valuesMatch compares count and kind position by position; int32 takes an int64 value only from
// -2147483648 to 2147483647.
TEST(XPCValues, MatchTheirDeclaredKinds) {
    const XPCValueKind kinds[] = {XPCValueKind::boolean, XPCValueKind::int32, XPCValueKind::string};
    auto values = [](auto... v) { return std::vector<XPCValue>{XPCValue(v)...}; };
    EXPECT_TRUE(valuesMatch(kinds, values(true, std::int64_t{-2147483648LL}, std::string("s"))));
    EXPECT_TRUE(valuesMatch(kinds, values(false, std::int64_t{2147483647}, std::string())));
    // One past the int32 maximum fails.
    EXPECT_FALSE(valuesMatch(kinds, values(true, std::int64_t{2147483648LL}, std::string("s"))));
    // Too few values fail even though those given match.
    EXPECT_FALSE(valuesMatch(kinds, values(true, std::int64_t{1})));
    // An int64 where a boolean is declared fails: integers are not read as booleans.
    EXPECT_FALSE(valuesMatch(kinds, values(std::int64_t{1}, std::int64_t{1}, std::string("s"))));
    EXPECT_FALSE(valuesMatch(kinds, values(true, std::string("1"), std::string("s"))));
}

}  // namespace
}  // namespace tolvane::xpc
