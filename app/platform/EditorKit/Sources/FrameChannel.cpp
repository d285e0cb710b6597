/*
 * Moves length-prefixed frames over a stream socket descriptor. `send` writes the 4-byte
 * big-endian length and the payload through `sendAll`, holding a sending mutex so concurrent
 * senders never interleave. `receive` takes a separate receiving mutex and reads through the 16
 * KiB read-ahead buffer in `State`, so a small frame's header, body and often the next frame's
 * start arrive in one `recv`. Any remainder at least as large as the read-ahead goes straight into
 * the payload string. Deadlines become `poll` waits in `awaitReadable`, and system failures become
 * `FrameChannelError`s of the matching kind.
 */
#include "FrameChannel.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>

namespace tolvane {

std::string FrameChannelError::localizedDescription() const {
    switch (kind_) {
        case Kind::closed: return "The other side closed the channel: " + detail_;
        case Kind::truncated: return "The channel ended within a message: " + detail_;
        case Kind::tooLarge: return "A message is larger than the channel takes: " + detail_;
        case Kind::timedOut: return "No message arrived in time: " + detail_;
        case Kind::failed: return "The channel failed: " + detail_;
    }
    // Reached only when `kind_` holds a value outside the enumerators.
    return detail_;
}


namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void failWith(int code, const char* operation) {
    // The errno value is described through the generic category, after the name of the operation
    // that failed.
    throw FrameChannelError(FrameChannelError::Kind::failed,
                            fmt::format("{}: {}", operation, std::generic_category().message(code)));
}

// Waits until the descriptor can be read or the deadline passes.
void awaitReadable(int descriptor, std::optional<Clock::time_point> deadline) {
    for (;;) {
        int wait = -1;
        if (deadline) {
            // Rounding up keeps a deadline 0.4 ms away as 1 ms, instead of 0, which the next check
            // would treat as already passed.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0)
                throw FrameChannelError(FrameChannelError::Kind::timedOut, "the time allowed has passed");
            // The wait is capped at 1,000,000 ms so it fits in `int`; after a capped wait the loop
            // polls again.
            wait = static_cast<int>(std::min<std::int64_t>(left, 1'000'000));
        }
        pollfd ready{descriptor, POLLIN, 0};
        const int result = ::poll(&ready, 1, wait);
        if (result > 0) return;
        // EINTR retries; a result of 0 (the wait ran out) loops, and the next pass finds the
        // deadline passed and throws `timedOut`.
        if (result < 0 && errno != EINTR) failWith(errno, "poll");
    }
}

// One read of at most `size` bytes, at least one; 0 when the channel ended.
std::size_t readSome(int descriptor, char* bytes, std::size_t size, std::optional<Clock::time_point> deadline) {
    for (;;) {
        // Without a deadline the read looks first and waits in poll only
        // once there is nothing: a read that waits is also woken whenever
        // the peer reads what this end sent (the room to send changes), a
        // wake-up for nothing at the moment the peer is busy with the frame.
        if (deadline) awaitReadable(descriptor, deadline);
        // With a deadline, `poll` has already reported data, so the `recv` may block. Without one,
        // MSG_DONTWAIT makes an empty socket answer EAGAIN instead of waiting.
        const ssize_t count = ::recv(descriptor, bytes, size, deadline ? 0 : MSG_DONTWAIT);
        if (count >= 0) return static_cast<std::size_t>(count);
        // EAGAIN with no deadline waits in `poll` for ever, then loops back to `recv`. With a
        // deadline, EAGAIN just loops, through `awaitReadable` again.
        if (errno == EAGAIN && !deadline) awaitReadable(descriptor, deadline);
        if (errno == EINTR || errno == EAGAIN) continue;
        failWith(errno, "recv");
    }
}

[[noreturn]] void throwTruncated(std::size_t done, std::size_t size) {
    throw FrameChannelError(FrameChannelError::Kind::truncated, fmt::format("{} of {} bytes arrived", done, size));
}

// Sends the parts in order, in one call while the socket takes them all.
void sendAll(int descriptor, std::array<iovec, 2> parts) {
    std::size_t first = 0;
    while (first < parts.size()) {
        msghdr message{};
        message.msg_iov = parts.data() + first;
        message.msg_iovlen = parts.size() - first;
        // MSG_NOSIGNAL makes a vanished reader show up as EPIPE here instead of a SIGPIPE for the
        // process.
        ssize_t count = ::sendmsg(descriptor, &message, MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE || errno == ECONNRESET)
                throw FrameChannelError(FrameChannelError::Kind::closed, "nobody reads the channel any more");
            failWith(errno, "send");
        }
        // Skips the parts sent whole and advances into the first part sent only in part. Example:
        // with a 4-byte header, a 100-byte payload and 50 bytes sent, `first` becomes 1 and the
        // payload part moves 46 bytes on, with 54 left.
        for (; first < parts.size() && static_cast<std::size_t>(count) >= parts[first].iov_len; ++first)
            count -= static_cast<ssize_t>(parts[first].iov_len);
        if (first < parts.size()) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + count;
            parts[first].iov_len -= static_cast<std::size_t>(count);
        }
    }
}

}  // namespace

struct FrameChannel::State {
    // Separate locks let one thread send while another receives.
    std::mutex sending;
    std::mutex receiving;
    // Read ahead, under `receiving`: a frame's length and body (and what
    // follows) arrive in one read, not one read each.
    static constexpr std::size_t readAheadBytes = 16 * 1024;
    // Allocated on the first `fill`, so an end that only sends never allocates it.
    std::unique_ptr<char[]> readAhead;
    // Bytes from `readStart` up to `readEnd` are read but not yet taken.
    std::size_t readStart = 0;
    std::size_t readEnd = 0;

    std::size_t buffered() const { return readEnd - readStart; }

    // Reads what the socket holds, up to the room left; false at the end.
    bool fill(int descriptor, std::optional<Clock::time_point> deadline) {
        if (!readAhead) readAhead = std::make_unique_for_overwrite<char[]>(readAheadBytes);
        // An empty buffer restarts at 0, so all of it is room again.
        if (readStart == readEnd) readStart = readEnd = 0;
        // The unread tail moves to the front only when the end reaches the buffer's end. Example:
        // start 16000 and end 16384 move 384 bytes and leave end at 384. Callers fill only when
        // fewer bytes are buffered than they need, so room is left afterwards and a read of 0
        // means the stream ended.
        if (readEnd == readAheadBytes) {
            std::memmove(readAhead.get(), readAhead.get() + readStart, buffered());
            readEnd -= readStart;
            readStart = 0;
        }
        const std::size_t count = readSome(descriptor, readAhead.get() + readEnd, readAheadBytes - readEnd, deadline);
        readEnd += count;
        // False only when `recv` returned 0, the peer's end of stream.
        return count > 0;
    }

    // Moves up to `size` read-ahead bytes out; how many it moved.
    std::size_t take(char* bytes, std::size_t size) {
        const std::size_t count = std::min(size, buffered());
        if (count > 0) std::memcpy(bytes, readAhead.get() + readStart, count);
        readStart += count;
        return count;
    }
};

std::pair<FrameChannel, FrameChannel> FrameChannel::makePair(std::size_t maximumFrameBytes) {
    int ends[2];
    // SOCK_CLOEXEC keeps both ends out of programs this process later executes, unless a
    // descriptor is handed on deliberately.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) failWith(errno, "socketpair");
    return {FrameChannel(ends[0], maximumFrameBytes), FrameChannel(ends[1], maximumFrameBytes)};
}

FrameChannel::FrameChannel(int descriptor, std::size_t maximumFrameBytes)
    : descriptor_(descriptor), maximumFrameBytes_(maximumFrameBytes), state_(std::make_unique<State>()) {}

// The moved-from channel gets descriptor -1, so its destructor closes nothing.
FrameChannel::FrameChannel(FrameChannel&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      maximumFrameBytes_(other.maximumFrameBytes_),
      state_(std::move(other.state_)) {}

FrameChannel& FrameChannel::operator=(FrameChannel&& other) noexcept {
    if (this != &other) {
        // Closes this channel's own descriptor before taking the other's, so it is not leaked.
        close();
        descriptor_ = std::exchange(other.descriptor_, -1);
        maximumFrameBytes_ = other.maximumFrameBytes_;
        state_ = std::move(other.state_);
    }
    return *this;
}

FrameChannel::~FrameChannel() { close(); }

void FrameChannel::close() {
    // `exchange` leaves -1 behind, so a second `close` does nothing.
    if (descriptor_ >= 0) ::close(std::exchange(descriptor_, -1));
}

void FrameChannel::send(std::string_view payload) {
    // Checked before the narrowing to 32 bits; the default 64 MiB limit fits in it.
    if (payload.size() > maximumFrameBytes_)
        throw FrameChannelError(FrameChannelError::Kind::tooLarge,
                                fmt::format("{} bytes, at most {}", payload.size(), maximumFrameBytes_));
    const auto size = static_cast<std::uint32_t>(payload.size());
    // Most significant byte first. Example: 300 bytes gives 00 00 01 2C.
    const std::array<char, 4> header{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                                     static_cast<char>(size >> 8), static_cast<char>(size)};
    // The lock spans header and payload, so another thread's frame cannot land between them.
    std::lock_guard lock(state_->sending);
    sendAll(descriptor_, {iovec{const_cast<char*>(header.data()), header.size()},
                          iovec{const_cast<char*>(payload.data()), payload.size()}});
}

std::optional<std::string> FrameChannel::receive(std::optional<std::chrono::milliseconds> timeout) {
    std::optional<Clock::time_point> deadline;
    // One deadline covers the whole frame, header and body alike.
    if (timeout) deadline = Clock::now() + *timeout;
    std::lock_guard lock(state_->receiving);
    State& in = *state_;
    std::array<unsigned char, 4> header;
    // An end with nothing buffered is a clean close between frames and gives none; an end after 1
    // to 3 header bytes is a truncated frame.
    while (in.buffered() < header.size()) {
        if (!in.fill(descriptor_, deadline)) {
            if (in.buffered() == 0) return std::nullopt;
            throwTruncated(in.buffered(), header.size());
        }
    }
    in.take(reinterpret_cast<char*>(header.data()), header.size());
    const std::uint32_t size = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                               (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    // The announced length is checked before `payload` is allocated, so a bad header cannot
    // allocate more than the limit.
    if (size > maximumFrameBytes_)
        throw FrameChannelError(FrameChannelError::Kind::tooLarge,
                                fmt::format("{} bytes announced, at most {}", size, maximumFrameBytes_));
    std::string payload(size, '\0');
    // The first part comes from whatever the read-ahead already holds.
    std::size_t done = in.take(payload.data(), size);
    // The rest of a large frame goes straight into it; a small one is read
    // ahead with whatever follows it.
    while (done < size) {
        const std::size_t left = size - done;
        std::size_t count = 0;
        // A remainder of at least 16 KiB is read straight into the payload with no copy. Once less
        // is left, reads go through the read-ahead, so bytes after the frame are kept for the next
        // `receive`.
        if (left >= State::readAheadBytes) {
            count = readSome(descriptor_, payload.data() + done, left, deadline);
        } else if (in.fill(descriptor_, deadline)) {
            count = in.take(payload.data() + done, left);
        }
        // A read of 0 means the peer ended mid-frame.
        if (count == 0) throwTruncated(done, size);
        done += count;
    }
    return payload;
}

void FrameChannel::shutdown() {
    // `shutdown`, not `close`: the descriptor number stays valid for a `receive` still blocked on
    // it.
    if (descriptor_ >= 0) ::shutdown(descriptor_, SHUT_RDWR);
}

}  // namespace tolvane
