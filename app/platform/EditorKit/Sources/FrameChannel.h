#pragma once
// Length-prefixed frames over a connected stream socket: how the editor and
// an extension's process talk. A frame is a 4-byte big-endian length and
// that many bytes. The socket is one end of a socket pair; the extension
// gets its end as an inherited descriptor, so its standard input and output
// stay free for whatever its libraries print.
//
// `send` may be called from any thread (frames never interleave); one
// thread at a time may `receive`. Sending never raises SIGPIPE.
#include "Errors.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tolvane {

class FrameChannelError final : public Error {
public:
    enum class Kind {
        // The peer has gone (a send found no reader).
        closed,
        // The peer closed the channel within a frame.
        truncated,
        // A frame longer than the channel takes.
        tooLarge,
        // Nothing whole arrived in time.
        timedOut,
        // The system refused the read or write.
        failed,
    };

    FrameChannelError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    Kind kind() const { return kind_; }
    std::string localizedDescription() const override;

private:
    Kind kind_;
    std::string detail_;
};

class FrameChannel {
public:
    static constexpr std::size_t defaultMaximumFrameBytes = std::size_t{64} << 20;

    // Two connected ends, both close-on-exec.
    static std::pair<FrameChannel, FrameChannel> makePair(std::size_t maximumFrameBytes = defaultMaximumFrameBytes);

    // Takes over the descriptor (a connected stream socket).
    explicit FrameChannel(int descriptor, std::size_t maximumFrameBytes = defaultMaximumFrameBytes);
    FrameChannel(FrameChannel&& other) noexcept;
    FrameChannel& operator=(FrameChannel&& other) noexcept;
    ~FrameChannel();
    FrameChannel(const FrameChannel&) = delete;
    FrameChannel& operator=(const FrameChannel&) = delete;

    int descriptor() const { return descriptor_; }

    // Sends one whole frame. Throws `FrameChannelError` (closed, tooLarge, failed).
    void send(std::string_view payload);

    // The next frame; none when the peer closed the channel between frames.
    // Waits up to `timeout` for the whole frame (for ever when none). Throws
    // `FrameChannelError` (truncated, tooLarge, timedOut, failed). After a
    // throw the channel is out of step: close it.
    std::optional<std::string> receive(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // Ends both directions: the peer sees the end, a blocked `receive` here
    // returns. The descriptor stays open until destruction.
    void shutdown();

private:
    void close();

    int descriptor_ = -1;
    std::size_t maximumFrameBytes_;
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tolvane
