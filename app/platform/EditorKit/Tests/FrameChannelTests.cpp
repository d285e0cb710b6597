// Frames between the editor and an extension: whole frames both ways, the
// end of the channel, and what a broken or silent peer gives.
#include "EditorKit.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

FrameChannelError::Kind kindOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const FrameChannelError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no error";
    return FrameChannelError::Kind::failed;
}

void writeRaw(const FrameChannel& channel, std::string_view bytes) {
    ASSERT_EQ(::send(channel.descriptor(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
}

TEST(FrameChannel, CarriesWholeFramesOfAnySizeInOrder) {
    auto [editor, extension] = FrameChannel::makePair();
    const std::string large(3 << 20, 'x');  // far beyond what the socket holds at once
    std::jthread sender([&editor] {
        editor.send("");
        editor.send("{\"id\":1}");
        editor.send(std::string(3 << 20, 'x'));
    });
    EXPECT_EQ(extension.receive(), "");
    EXPECT_EQ(extension.receive(), "{\"id\":1}");
    EXPECT_EQ(extension.receive(), large);
    sender.join();
    editor.shutdown();
    EXPECT_EQ(extension.receive(), std::nullopt) << "the end between frames";
}

std::string framed(std::string_view payload) {
    const auto size = static_cast<std::uint32_t>(payload.size());
    std::string bytes{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                      static_cast<char>(size)};
    return bytes.append(payload);
}

// The reader reads ahead: what one read brings beyond a frame (the next
// frame, or a part of its length or body) must wait for the next receive.
TEST(FrameChannel, BytesReadBeyondAFrameStartTheNextOne) {
    struct Step {
        std::string written;
        std::vector<std::string> frames;  // received after the write
    };
    const std::string large(40'000, 'L');  // larger than one read ahead
    const std::vector<std::vector<Step>> cases = {
        {{framed("ab") + framed("") + framed("c"), {"ab", "", "c"}}},
        {{framed("ab") + std::string("\0\0", 2), {"ab"}}, {std::string("\0\1c", 3), {"c"}}},
        {{framed("ab") + framed("xyzuv").substr(0, 6), {"ab"}}, {"zuv", {"xyzuv"}}},
        {{framed(large) + framed("z"), {large, "z"}}},
        {{framed("a") + framed(large).substr(0, 20'000), {"a"}}, {framed(large).substr(20'000), {large}}},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        auto [editor, extension] = FrameChannel::makePair();
        for (const Step& step : cases[index]) {
            writeRaw(editor, step.written);
            for (const std::string& frame : step.frames) {
                // Bounded: a frame the reader lost fails the test instead of hanging it.
                const auto received = extension.receive(std::chrono::seconds(20));
                ASSERT_TRUE(received) << "case " << index;
                EXPECT_EQ(received->size(), frame.size()) << "case " << index;
                EXPECT_TRUE(*received == frame) << "case " << index;
            }
        }
        editor.shutdown();
        EXPECT_EQ(extension.receive(std::chrono::seconds(20)), std::nullopt) << "case " << index << ": nothing left over";
    }
}

TEST(FrameChannel, ABrokenOrSilentPeerIsAnErrorNeverAHang) {
    using Kind = FrameChannelError::Kind;
    {
        auto [editor, extension] = FrameChannel::makePair(1024);
        writeRaw(editor, std::string("\x00\x00\x04\x01", 4));
        EXPECT_EQ(kindOf([&] { extension.receive(); }), Kind::tooLarge) << "announced, never read";
        EXPECT_EQ(kindOf([&] { editor.send(std::string(1025, 'x')); }), Kind::tooLarge);
    }
    {
        auto [editor, extension] = FrameChannel::makePair();
        writeRaw(editor, std::string("\x00\x00\x00\x05" "ab", 6));
        editor.shutdown();
        EXPECT_EQ(kindOf([&] { extension.receive(); }), Kind::truncated);
    }
    {
        // A frame, then the channel ends within the next one's length.
        auto [editor, extension] = FrameChannel::makePair();
        writeRaw(editor, framed("a") + std::string("\0\0", 2));
        editor.shutdown();
        EXPECT_EQ(extension.receive(), "a");
        try {
            extension.receive();
            ADD_FAILURE() << "no error";
        } catch (const FrameChannelError& error) {
            EXPECT_EQ(error.kind(), Kind::truncated);
            EXPECT_EQ(error.localizedDescription(), "The channel ended within a message: 2 of 4 bytes arrived");
        }
    }
    {
        auto [editor, extension] = FrameChannel::makePair();
        writeRaw(editor, std::string("\x00\x00\x00\x05" "ab", 6));
        EXPECT_EQ(kindOf([&] { extension.receive(std::chrono::milliseconds(50)); }), Kind::timedOut);
    }
    {
        auto [editor, extension] = FrameChannel::makePair();
        { FrameChannel gone = std::move(extension); }
        // No SIGPIPE: the test process would end here.
        EXPECT_EQ(kindOf([&] { editor.send(std::string(1 << 20, 'x')); }), Kind::closed);
    }
}

// How often the thread has gone to sleep so far; -1 when it cannot be read.
long voluntarySwitches(pid_t thread) {
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    constexpr std::string_view field = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::stol(line.substr(field.size()));
    return -1;
}

// The editor reads a reply the extension sent while the extension waits for
// the next call: that read makes room to send on the extension's end, which
// must not wake the waiting receive (it would take the processor from the
// editor just as it writes the call, for nothing).
TEST(FrameChannel, AWaitingReceiveSleepsThroughThePeerReadingWhatThisEndSent) {
    auto [editor, extension] = FrameChannel::makePair();
    std::atomic<pid_t> reader{0};
    std::atomic<long> before{-1};
    std::optional<std::string> received;
    std::thread thread([&] {
        // The first call sets the channel up (its buffer), so that the wait
        // for the second is that receive's only reason to sleep.
        EXPECT_EQ(extension.receive(), "first");
        extension.send("reply");
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        before = usage.ru_nvcsw;
        reader = ::gettid();
        received = extension.receive();
    });
    editor.send("first");
    const bool asleep = testing::waitUntil([&] { return reader != 0 && voluntarySwitches(reader) > before; });
    EXPECT_TRUE(asleep) << "the receive never waited";
    // The read that makes room on the extension's end.
    EXPECT_EQ(editor.receive(std::chrono::seconds(20)), "reply");
    // Gives a woken receive the time to go back to sleep (a second switch).
    if (asleep)
        testing::waitUntil([&] { return voluntarySwitches(reader) > before + 1; }, std::chrono::milliseconds(200));
    const long slept = voluntarySwitches(reader) - before;
    editor.send("call");
    thread.join();
    EXPECT_EQ(received, "call");
    EXPECT_EQ(slept, 1) << "the receive was woken before the call came";
}

}  // namespace
}  // namespace tolvane
