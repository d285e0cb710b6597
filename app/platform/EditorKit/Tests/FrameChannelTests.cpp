// Frames between the editor and an extension: whole frames both ways, the
// end of the channel, and what a broken or silent peer gives.
#include "EditorKit.h"

#include <gmock/gmock.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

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

}  // namespace
}  // namespace tolvane
