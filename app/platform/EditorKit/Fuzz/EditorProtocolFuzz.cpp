// Any bytes as a message on the editor's channel, both ways: it is refused
// with a decoding error, or read, and what is read writes back to a message
// that reads the same. The same bytes as the stream the channel reads its
// frames from (read ahead): it gives the frames the bytes hold, then ends
// between frames or fails as a truncated or too large frame, as a plain
// reading of the lengths says.
#include "EditorKit.h"

#include "Coding.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

template <typename Read>
void roundTrip(std::string_view message, Read read) {
    try {
        const auto value = read(message);
        std::string written;
        try {
            written = tolvane::editor_protocol::encode(value);
        } catch (const tolvane::EncodingError&) {
            return;  // text that is not UTF-8 inside a string escape
        }
        if (!(read(written) == value)) std::abort();
    } catch (const tolvane::DecodingError&) {
    }
}

// A small cap, so that inputs reach it.
constexpr std::size_t maximumFrameBytes = 1024;

void readFrames(std::string_view stream) {
    using Kind = tolvane::FrameChannelError::Kind;
    auto [writer, reader] = tolvane::FrameChannel::makePair(maximumFrameBytes);
    // The whole stream fits the socket's buffer (the engine's inputs are
    // small); then the writer's end is closed, as a peer that exits.
    if (stream.size() > 64 * 1024) return;
    for (std::size_t sent = 0; sent < stream.size();) {
        const ssize_t count = ::send(writer.descriptor(), stream.data() + sent, stream.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) std::abort();
        sent += static_cast<std::size_t>(count);
    }
    ::shutdown(writer.descriptor(), SHUT_WR);

    std::size_t at = 0;
    for (;;) {
        std::optional<Kind> expectedFailure;
        std::string_view expected;
        if (stream.size() - at >= 4) {
            const auto byte = [&](std::size_t index) {
                return static_cast<std::uint32_t>(static_cast<unsigned char>(stream[at + index]));
            };
            const std::uint32_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
            if (size > maximumFrameBytes) {
                expectedFailure = Kind::tooLarge;
            } else if (stream.size() - at - 4 < size) {
                expectedFailure = Kind::truncated;
            } else {
                expected = stream.substr(at + 4, size);
            }
        } else if (at < stream.size()) {
            expectedFailure = Kind::truncated;
        }
        try {
            const auto frame = reader.receive();
            if (expectedFailure) std::abort();
            if (at == stream.size()) {
                if (frame) std::abort();  // ended between frames
                return;
            }
            if (!frame || *frame != expected) std::abort();
            at += 4 + expected.size();
        } catch (const tolvane::FrameChannelError& error) {
            if (!expectedFailure || error.kind() != *expectedFailure) std::abort();
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    roundTrip(message, [](std::string_view text) { return tolvane::editor_protocol::decodeCall(text); });
    roundTrip(message, [](std::string_view text) { return tolvane::editor_protocol::decodeReply(text); });
    (void)tolvane::editor_protocol::messageIdentifier(message);
    readFrames(message);
    return 0;
}
