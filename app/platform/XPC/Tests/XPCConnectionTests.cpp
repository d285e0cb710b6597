// Connections: calls and replies both ways, the reader's framing, the end of
// a connection and what it does to pending calls, time-outs.
#include "XPC.h"

#include "Dispatch.h"
#include "EchoInterface.h"
#include "SystemLog.h"
#include "TestSupport.h"
#include "XPCTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace tolvane {
namespace {

using testing::Awaited;
using testing::EchoServer;
using testing::RawPeer;
using testing::SuffixEcho;
using xpc::CallMessage;
using xpc::ReplyMessage;

// Records the end of a connection: the Awaited flag lets a test block until the invalidation
// handler has run, and the atomic counter lets it check how often that happened, since the handler
// may run on another thread.
struct ConnectionEvents {
    Awaited<bool> invalidated;
    std::atomic<int> invalidations{0};

    // Each test declares its ConnectionEvents before the connection, so it is destroyed after it
    // and the handler's captured this stays valid; it is called before resume so no end goes
    // unobserved.
    void watch(XPCConnection& connection) {
        connection.setInvalidationHandler([this] {
            ++invalidations;
            invalidated.set(true);
        });
    }
};

// Makes one connection both a server and a client of the echo interface: incoming calls go to
// server, and remoteObjectProxy can build an EchoServer proxy; every test calls it before resume.
void serveEcho(XPCConnection& connection, std::shared_ptr<EchoServer> server) {
    connection.setExportedInterface(testing::echoInterface());
    connection.setExportedObject(std::move(server));
    connection.setRemoteObjectInterface(testing::echoInterface());
}

// Narrows the generic proxy to EchoServer, giving null when the connection's remote interface does
// not conform to it (see the last test); onError receives failures of calls made through this
// proxy, and a call past its timeout is dropped without calling either handler.
std::shared_ptr<EchoServer> echoProxy(XPCConnection& connection, XPCRemoteObject::ErrorHandler onError = {},
                                      std::optional<std::chrono::nanoseconds> timeout = std::nullopt) {
    return std::dynamic_pointer_cast<EchoServer>(connection.remoteObjectProxy(std::move(onError), timeout));
}

// Both ends serve and call at once over an in-process pair; the reply callback records its thread
// id so the test can show replies are not run on the calling thread.
TEST(XPCConnection, CallsGoBothWaysAndRepliesRunOnTheConnectionsQueue) {
    auto [left, right] = XPCConnection::makeConnectedPair("pair");
    auto leftServer = std::make_shared<SuffixEcho>(" from left");
    auto rightServer = std::make_shared<SuffixEcho>(" from right");
    serveEcho(*left, leftServer);
    serveEcho(*right, rightServer);
    left->resume();
    right->resume();

    Awaited<std::pair<std::string, std::thread::id>> fromRight;
    Awaited<std::string> fromLeft;
    echoProxy(*left)->echo("hello", [&](std::string text) { fromRight.set({text, std::this_thread::get_id()}); });
    // An empty text shows the reply carries only the suffix: "" + " from left" gives " from left".
    echoProxy(*right)->echo("", [&](std::string text) { fromLeft.set(text); });

    auto answer = fromRight.wait();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first, "hello from right");
    EXPECT_NE(answer->second, std::this_thread::get_id());
    EXPECT_EQ(fromLeft.wait(), " from left");
    // Only the left proxy's call reached rightServer, so its count is one.
    EXPECT_EQ(rightServer->calls, 1);

    // Ending one end closes the shared stream, so the other end invalidates too; waitUntil polls
    // because that happens asynchronously.
    left->invalidate();
    EXPECT_TRUE(testing::waitUntil([&] { return right->isInvalidated(); }));
}

// RawPeer holds the far end as a plain socket, so the test can write arbitrary bytes and the
// connection must gather headers and bodies across many reads.
TEST(XPCConnection, ReadsFramesThatArriveByteByByteAndLargeOnes) {
    RawPeer peer;
    serveEcho(*peer.connection, std::make_shared<SuffixEcho>("!"));
    peer.connection->resume();

    const std::string small = xpc::encodeFrame(xpc::encodeMessage(CallMessage{1, "echo:reply:", {XPCValue(std::string("abc"))}}));
    // One byte per write splits the 4-byte header and the body over many reads.
    for (char byte : small) peer.write(std::string_view(&byte, 1));
    EXPECT_EQ(peer.readMessage(), xpc::Message(ReplyMessage{1, {XPCValue(std::string("abc!"))}}));

    // Near the cap, once the JSON around the text is counted.
    const std::string large(XPCConnection::maximumFrameSize - 100, 'L');
    peer.writeMessage(CallMessage{2, "echo:reply:", {XPCValue(large)}});
    // The reply is one byte longer than the call's text because of the "!" suffix, so the outgoing
    // frame must fit under the cap as well.
    EXPECT_EQ(peer.readMessage(), xpc::Message(ReplyMessage{2, {XPCValue(large + "!")}}));
}

// Each case starts with a fresh peer and log capture and expects the same end: the connection
// invalidates, the pending call fails, the server is never called, the peer sees the stream close,
// and one XPC log line gives the reason.
TEST(XPCConnection, EndsOnAFrameOverTheCapOrThatBreaksTheProtocol) {
    const std::string call = R"({"id":1,"call":"echo:reply:","arguments":["x"]})";
    const std::string oversized = std::string("\x00\x10\x00\x01", 4) + "{";  // cap + 1
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"over the cap", oversized},
        {"not JSON", xpc::encodeFrame("{\"id\":1,")},
        {"not a message", xpc::encodeFrame("[1,2]")},
        {"an undeclared method", xpc::encodeFrame(R"({"id":1,"call":"nope:","arguments":[]})")},
        {"arguments of the wrong kind", xpc::encodeFrame(R"({"id":1,"call":"echo:reply:","arguments":[1]})")},
        {"a number out of range", xpc::encodeFrame(R"({"id":1,"call":"take:reply:","arguments":[4294967296]})")},
        {"too many arguments", xpc::encodeFrame(R"({"id":1,"call":"echo:reply:","arguments":["a","b"]})")},
        {"a reply of the wrong kind", xpc::encodeFrame(R"({"id":1,"reply":[false]})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture lives for one case only, so the single-line count below is per case.
        ScopedLogCapture capture;
        ConnectionEvents events;
        RawPeer peer;
        auto server = std::make_shared<SuffixEcho>();
        serveEcho(*peer.connection, server);
        events.watch(*peer.connection);
        peer.connection->resume();
        // One call of ours is pending, so a reply of the wrong kind has a call to mismatch.
        Awaited<std::string> failure;
        echoProxy(*peer.connection, [&](const AnyError& error) { failure.set(error.localizedDescription()); })
            ->echo("pending", [](std::string) {});

        peer.write(c.bytes);
        EXPECT_EQ(events.invalidated.wait(), true);
        // The pending "pending" call fails through the proxy's error handler whatever made the
        // connection end.
        EXPECT_TRUE(failure.wait());
        EXPECT_EQ(server->calls, 0);
        EXPECT_TRUE(peer.sawEndOfStream());
        auto lines = capture.texts("XPC");
        // Exactly one line: the reason is logged once, not once per failed call.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("Ending the connection to raw: ")) << lines[0];
    }
}

// Two calls are read off the socket so both are known to be in flight; then half a frame and a
// close make the connection end mid-frame.
TEST(XPCConnection, FailsEachPendingCallOnceWhenThePeerGoes) {
    ConnectionEvents events;
    RawPeer peer("dev.example.peer");
    peer.connection->setRemoteObjectInterface(testing::echoInterface());
    events.watch(*peer.connection);
    peer.connection->resume();

    std::atomic<int> errors{0};
    std::atomic<int> replies{0};
    Awaited<std::string> firstError;
    auto proxy = echoProxy(*peer.connection, [&](const AnyError& error) {
        ++errors;
        firstError.set(error.localizedDescription());
    });
    proxy->echo("one", [&](std::string) { ++replies; });
    proxy->echo("two", [&](std::string) { ++replies; });
    ASSERT_TRUE(peer.readMessage());
    ASSERT_TRUE(peer.readMessage());

    peer.write(std::string("\0\0\0\x20{\"id\"", 9));  // the start of a frame, then gone
    ::close(peer.socket);
    peer.socket = -1;

    ASSERT_EQ(events.invalidated.wait(), true);
    // The error text carries the service name given to RawPeer and the reason the stream ended.
    EXPECT_EQ(firstError.wait(),
              "The connection to service named dev.example.peer was invalidated: the peer closed it in the middle of a "
              "frame.");
    // Each of the two pending calls failed once, neither got a reply, and the invalidation handler
    // still ran only once.
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(replies, 0);
    EXPECT_EQ(events.invalidations, 1);

    // After the end, a call fails at once through its error handler.
    std::atomic<int> lateErrors{0};
    echoProxy(*peer.connection, [&](const AnyError&) { ++lateErrors; })->echo("late", [](std::string) {});
    // Checked right after the call with no wait, so the failure is reported synchronously.
    EXPECT_EQ(lateErrors, 1);
}

// A 1 ms time-out lets the call expire while the peer holds it unanswered; its later reply must be
// ignored without ending the connection.
TEST(XPCConnection, DropsACallAfterItsTimeOutAndIgnoresItsLateReply) {
    ConnectionEvents events;
    RawPeer peer;
    peer.connection->setRemoteObjectInterface(testing::echoInterface());
    events.watch(*peer.connection);
    peer.connection->resume();

    std::atomic<int> lateCallbacks{0};
    echoProxy(*peer.connection, [&](const AnyError&) { ++lateCallbacks; }, std::chrono::milliseconds(1))
        ->echo("slow", [&](std::string) { ++lateCallbacks; });
    auto call = peer.readMessage();
    ASSERT_TRUE(call);
    // The timer thread fires in deadline order: once this later timer has
    // run, the call's time-out has too.
    Awaited<bool> timedOut;
    after(std::chrono::milliseconds(2), [&] { timedOut.set(true); });
    ASSERT_TRUE(timedOut.wait());

    Awaited<std::string> answered;
    // A call made after the time-out shows the connection still works and gives the peer a live id
    // to answer.
    echoProxy(*peer.connection)->echo("next", [&](std::string text) { answered.set(text); });
    auto next = peer.readMessage();
    ASSERT_TRUE(next);
    // The stale reply is written first, so it is processed before the good one and would reach a
    // callback if it were not ignored.
    peer.writeMessage(ReplyMessage{std::get<CallMessage>(*call).id, {XPCValue(std::string("too late"))}});
    peer.writeMessage(ReplyMessage{std::get<CallMessage>(*next).id, {XPCValue(std::string("in time"))}});
    EXPECT_EQ(answered.wait(), "in time");
    EXPECT_EQ(lateCallbacks, 0);
    // A reply to an id dropped by its time-out does not end the connection, unlike a reply of the
    // wrong kind.
    EXPECT_FALSE(peer.connection->isInvalidated());
}

TEST(XPCConnection, RepliesOnceEvenWhenAnsweredTwiceAndFromAnotherThread) {
    // Answers each echo twice from its own thread, off the connection's queue; only the first
    // answer may go out.
    class Twice final : public EchoServer {
    public:
        void echo(std::string text, std::function<void(std::string)> reply) override {
            workers.emplace_back([text, reply] {
                reply(text);
                reply("again");
            });
        }
        void take(std::int32_t, std::function<void(bool)> reply) override { reply(true); }
        // std::jthread joins on destruction, so the workers finish before the server is freed.
        std::vector<std::jthread> workers;
    };
    RawPeer peer;
    auto server = std::make_shared<Twice>();
    serveEcho(*peer.connection, server);
    peer.connection->resume();

    peer.writeMessage(CallMessage{5, "echo:reply:", {XPCValue(std::string("once"))}});
    // The next frame after this reply is the answer to call 6, which would fail if "again" had
    // been sent for id 5.
    EXPECT_EQ(peer.readMessage(), xpc::Message(ReplyMessage{5, {XPCValue(std::string("once"))}}));
    // The int32 argument of take travels as a JSON integer, hence the int64 value here.
    peer.writeMessage(CallMessage{6, "take:reply:", {XPCValue(std::int64_t{1})}});
    EXPECT_EQ(peer.readMessage(), xpc::Message(ReplyMessage{6, {XPCValue(true)}}));
}

// The left end's only outside reference is dropped inside the block, yet after resume it stays
// alive until its peer ends the connection.
TEST(XPCConnection, StaysAliveWhileOpenAndIsReleasedAfterItsEnd) {
    std::weak_ptr<XPCConnection> weak;
    auto pair = XPCConnection::makeConnectedPair("pair");
    {
        auto left = std::move(pair.first);
        weak = left;
        left->resume();
    }
    EXPECT_FALSE(weak.expired());
    pair.second->invalidate();
    // Ending the other side invalidates left, which then lets go of itself and is freed.
    EXPECT_TRUE(testing::waitUntil([&] { return weak.expired(); }));
}

// Without setRemoteObjectInterface the proxy exists but is not an EchoServer, so the cast yields
// null.
TEST(XPCConnection, AProxyWithoutARemoteInterfaceConformsToNothing) {
    auto [left, right] = XPCConnection::makeConnectedPair("pair");
    EXPECT_EQ(echoProxy(*left), nullptr);
    EXPECT_NE(left->remoteObjectProxy({}), nullptr);

    std::atomic<int> errors{0};
    // With the interface set but the connection never resumed, a call fails at once through its
    // error handler.
    left->setRemoteObjectInterface(testing::echoInterface());
    echoProxy(*left, [&](const AnyError&) { ++errors; })->echo("before resume", [](std::string) {});
    EXPECT_EQ(errors, 1);
}

}  // namespace
}  // namespace tolvane
