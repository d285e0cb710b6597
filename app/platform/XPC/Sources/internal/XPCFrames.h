#pragma once
// The XPC wire: frames (a 4-byte big-endian length, then the body) and the
// JSON messages they carry. Pure functions and a per-connection reader;
// nothing here touches a socket.
#include "XPCInterface.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvane::xpc {

// Header and body.
std::string encodeFrame(std::string_view body);

// Cuts a byte stream into frames. The buffer grows only with bytes that have
// arrived, never by what a header announces.
class FrameReader {
public:
    explicit FrameReader(std::size_t maximumFrameSize) : maximumFrameSize_(maximumFrameSize) {}

    // Adds bytes and moves every body they complete, in order, to `frames`.
    // False once a header announces more than the cap; the stream is then
    // unusable and nothing more should be appended.
    bool append(std::string_view bytes, std::vector<std::string>& frames);

    // Bytes of an unfinished frame are waiting.
    bool hasPartialFrame() const { return !buffer_.empty(); }

private:
    std::size_t maximumFrameSize_;
    std::string buffer_;
};

struct CallMessage {
    std::uint64_t id = 0;
    std::string selector;
    std::vector<XPCValue> arguments;

    friend bool operator==(const CallMessage&, const CallMessage&) = default;
};

struct ReplyMessage {
    std::uint64_t id = 0;
    std::vector<XPCValue> values;

    friend bool operator==(const ReplyMessage&, const ReplyMessage&) = default;
};

using Message = std::variant<CallMessage, ReplyMessage>;

// Deepest nesting a message may have (an object holding an array).
inline constexpr int maximumMessageDepth = 2;

// Reads one frame body as the parser goes, without building a document, and
// stops at the first thing wrong, which the error names: not JSON, nested too
// deeply, or not a call or reply (an id that is not a positive integer, a
// value that is not a Boolean, an integer or a text, ...). Members may come
// in any order; unknown ones are skipped; of duplicates the last counts.
std::expected<Message, std::string> decodeMessage(std::string_view body);

// The JSON of a message. Text that is not UTF-8 goes out with U+FFFD in
// place of each bad byte.
std::string encodeMessage(const Message& message);
// Its frame, header included, in one piece.
std::string encodeMessageFrame(const Message& message);

}  // namespace tolvane::xpc
