// The XPC protocols over a real connection pair, `withRemoteProxy`'s outcomes
// and `XPCError`'s texts.
#include "XPCServiceInterface.h"

#include "SystemLog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>

namespace tolvane {
namespace {

using namespace std::chrono_literals;

// The host app's side: answers pings as told, or keeps the reply for later.
class FakeHostApp final : public HostAppXPCServer {
public:
    // `echo` answers inside the call; `hold` stores the reply instead, so a test can make a call
    // outlive its time-out or its connection.
    enum class Answer { echo, hold };
    explicit FakeHostApp(Answer answer) : answer_(answer) {}

    void pingWithId(std::string identifier, std::function<void(std::string)> reply) override {
        // In echo mode the reply runs before pingWithId returns; held pings go under the mutex
        // because they arrive on the connection's side while the test thread may be releasing
        // them.
        if (answer_ == Answer::echo) return reply(identifier);
        std::lock_guard lock(mutex_);
        held_.emplace_back(std::move(identifier), std::move(reply));
        // Set only after the reply is stored, so a test that sees holding_ true knows releaseHeld
        // has something to answer.
        holding_ = true;
    }

    // Answers every held ping now, and later ones at once.
    void releaseHeld() {
        // Switched before the swap, so a ping arriving from here on is echoed at once instead of
        // landing in a list that was already taken.
        answer_ = Answer::echo;
        std::vector<std::pair<std::string, std::function<void(std::string)>>> held;
        {
            std::lock_guard lock(mutex_);
            // The list is taken out under the lock and answered after the lock is released, so no
            // reply runs while mutex_ is held.
            held.swap(held_);
        }
        for (auto& [identifier, reply] : held) reply(identifier);
    }
    // Lets a test wait until a ping has actually reached the host before releasing it or closing
    // the connection.
    bool waitUntilHolding() { return testing::waitUntil([&] { return holding_.load(); }); }

private:
    // Atomic because releaseHeld may change it while pingWithId reads it on another thread.
    std::atomic<Answer> answer_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::function<void(std::string)>>> held_;
    std::atomic<bool> holding_{false};
};

// A launcher-side connection whose peer serves the host app's protocol.
struct HostConnection {
    // launcherSide is the end that `ping` calls through; hostSide exports the fake host.
    std::shared_ptr<XPCConnection> launcherSide;
    std::shared_ptr<XPCConnection> hostSide;

    // `remote` defaults to the host protocol; passing another protocol's interface gives the
    // launcher side a mismatched proxy, which the invalidProxy test relies on.
    explicit HostConnection(std::shared_ptr<HostAppXPCServer> host,
                            const XPCInterface& remote = HostAppXPCServer::xpcInterface()) {
        // This service name is the one a connection error later reports.
        std::tie(launcherSide, hostSide) = XPCConnection::makeConnectedPair("dev.quorin.tolvane.appLauncher");
        launcherSide->setRemoteObjectInterface(remote);
        hostSide->setExportedInterface(HostAppXPCServer::xpcInterface());
        hostSide->setExportedObject(std::move(host));
        // Both ends get their interfaces and exported object before either is resumed.
        launcherSide->resume();
        hostSide->resume();
    }
    // Runs at the end of every test, including the one that has already invalidated hostSide
    // itself.
    ~HostConnection() {
        launcherSide->invalidate();
        hostSide->invalidate();
    }
};

// Either form: on a connection, or on one that may be missing.
template <typename Connection>
std::string ping(Connection&& connection, std::chrono::nanoseconds timeout, bool* bodyCalled = nullptr) {
    // `connection` is passed on as given: an XPCConnection reference, or a shared_ptr that may be
    // null. The body records that it ran, then sends "ping-1"; the continuation is copied into the
    // reply because the reply may run after the body has returned.
    return withRemoteProxy<HostAppXPCServer, std::string>(
        connection, timeout, [&](std::shared_ptr<HostAppXPCServer> proxy, RacedContinuation<std::string> continuation) {
            if (bodyCalled) *bodyCalled = true;
            proxy->pingWithId("ping-1", [continuation](std::string answer) { continuation.resumeReturning(answer); });
        });
}

// Keeps only the lines withRemoteProxy writes when getting a proxy fails, so other log output does
// not change the count.
std::vector<std::string> proxyErrorLines(const ScopedLogCapture& capture) {
    std::vector<std::string> lines;
    for (const auto& text : capture.texts()) {
        if (text.starts_with("[Error] [XPC] Error getting remote proxy")) lines.push_back(text);
    }
    return lines;
}

// Each case has its own text; equality and the hash go by case.
TEST(XPCError, DescribesEachCase) {
    EXPECT_EQ(XPCError::notConnected().localizedDescription(), "Not connected to XPC service");
    EXPECT_EQ(XPCError::invalidProxy().localizedDescription(), "Invalid XPC proxy");
    EXPECT_EQ(XPCError::versionMismatch().localizedDescription(), "XPC service version mismatch");
    EXPECT_EQ(XPCError::invalidProxy(), XPCError::invalidProxy());
    EXPECT_NE(XPCError::invalidProxy(), XPCError::notConnected());
    // Only these two cases are compared by hash.
    EXPECT_NE(std::hash<XPCError>()(XPCError::notConnected()), std::hash<XPCError>()(XPCError::versionMismatch()));
}

// The local launcher's answers depend on exactly what arrived, so each check shows that an
// argument crossed the connection unchanged.
TEST(XPCProtocols, CarryEveryCallAndReplyOfTheLauncher) {
    class Launcher final : public AppLauncherXPCServer {
    public:
        // An exact string compare: "2.0 " with its trailing space must give false.
        void checkVersion(std::string version, std::function<void(bool)> reply) override { reply(version == "2.0"); }
        void terminateWithStatusCode(std::int32_t status, std::function<void(bool)> reply) override {
            // -2147483647 - 1 is the smallest int32_t; the reply is true only if that value
            // arrives intact.
            reply(status == -2147483647 - 1);
        }
        void pingWithId(std::string identifier, std::function<void(std::string)> reply) override {
            // The appended "!" shows the answer came from the launcher; the empty identifier sent
            // below therefore comes back as "!".
            reply(identifier + "!");
        }
    };
    auto [host, launcher] = XPCConnection::makeConnectedPair("dev.quorin.tolvane.appLauncher");
    host->setRemoteObjectInterface(AppLauncherXPCServer::xpcInterface());
    launcher->setExportedInterface(AppLauncherXPCServer::xpcInterface());
    launcher->setExportedObject(std::make_shared<Launcher>());
    host->resume();
    launcher->resume();

    // Each call blocks until the body's continuation is resumed, or for at most 20 seconds.
    auto call = [&](auto send) { return withRemoteProxy<AppLauncherXPCServer, bool>(host, 20s, send); };
    EXPECT_TRUE(call([](auto proxy, auto c) { proxy->checkVersion("2.0", [c](bool ok) { c.resumeReturning(ok); }); }));
    EXPECT_FALSE(call([](auto proxy, auto c) { proxy->checkVersion("2.0 ", [c](bool ok) { c.resumeReturning(ok); }); }));
    EXPECT_TRUE(call([](auto proxy, auto c) {
        proxy->terminateWithStatusCode(-2147483647 - 1, [c](bool ok) { c.resumeReturning(ok); });
    }));
    // The extra parentheses keep the comma in the template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ((withRemoteProxy<AppLauncherXPCServer, std::string>(
                  host, 20s,
                  [](auto proxy, auto c) { proxy->pingWithId("", [c](std::string id) { c.resumeReturning(id); }); })),
              "!");
    host->invalidate();
}

// With an echoing host, both forms of `ping` return the identifier and nothing is logged.
TEST(WithRemoteProxy, ReturnsTheReplyThatComesFirst) {
    ScopedLogCapture capture;
    HostConnection connection(std::make_shared<FakeHostApp>(FakeHostApp::Answer::echo));
    EXPECT_EQ(ping(*connection.launcherSide, 20s), "ping-1");
    // The shared_ptr form of the same call; the line above uses the reference form.
    EXPECT_EQ(ping(connection.launcherSide, 20s), "ping-1");
    EXPECT_TRUE(capture.texts().empty());
}

// The host holds the reply, so the 1 ms time-out wins the race; the held reply is released only
// afterwards.
TEST(WithRemoteProxy, TimesOutAndThenIgnoresTheLateReply) {
    ScopedLogCapture capture;
    auto host = std::make_shared<FakeHostApp>(FakeHostApp::Answer::hold);
    HostConnection connection(host);
    try {
        ping(*connection.launcherSide, 1ms);
        ADD_FAILURE() << "no time-out";
    } catch (const TimeoutError& error) {
        EXPECT_EQ(error.localizedDescription(), "The operation has timed out.");
    }
    // Waits until the ping really reached the host, so that releaseHeld sends a late reply.
    ASSERT_TRUE(host->waitUntilHolding());
    host->releaseHeld();

    // The late reply went nowhere: the next one, which follows it on the
    // stream, is answered as usual, and nothing was logged.
    EXPECT_EQ(ping(*connection.launcherSide, 20s), "ping-1");
    EXPECT_TRUE(capture.texts().empty());
}

TEST(WithRemoteProxy, LogsOnceAndThrowsTheConnectionsErrorWhenThePeerGoes) {
    ScopedLogCapture capture;
    auto host = std::make_shared<FakeHostApp>(FakeHostApp::Answer::hold);
    HostConnection connection(host);
    // Runs on another thread because the ping blocks until the host answers or the connection
    // fails.
    auto pending = std::async(std::launch::async, [&] { return ping(*connection.launcherSide, 20s); });
    ASSERT_TRUE(host->waitUntilHolding());
    // Closing the host's end while its reply is held makes the pending ping throw the connection's
    // error.
    connection.hostSide->invalidate();

    try {
        pending.get();
        ADD_FAILURE() << "no error";
    } catch (const XPCConnectionError& error) {
        EXPECT_EQ(error.serviceName(), "dev.quorin.tolvane.appLauncher");
    }
    auto lines = proxyErrorLines(capture);
    // Exactly one line: a second would mean the one failure was reported twice.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "[Error] [XPC] Error getting remote proxy: The connection to service named "
              "dev.quorin.tolvane.appLauncher was invalidated: the peer closed it.");
}

// The launcher side expects the launcher protocol while `ping` asks for a HostAppXPCServer proxy;
// invalidProxy is thrown before the body runs, and nothing is logged.
TEST(WithRemoteProxy, RefusesAProxyOfAnotherProtocolWithoutCallingTheBody) {
    ScopedLogCapture capture;
    HostConnection connection(std::make_shared<FakeHostApp>(FakeHostApp::Answer::echo),
                              AppLauncherXPCServer::xpcInterface());
    bool bodyCalled = false;
    try {
        ping(*connection.launcherSide, 20s, &bodyCalled);
        ADD_FAILURE() << "no error";
    } catch (const XPCError& error) {
        EXPECT_EQ(error, XPCError::invalidProxy());
    }
    EXPECT_FALSE(bodyCalled);
    EXPECT_TRUE(capture.texts().empty());
}

// A null shared_ptr means no connection: notConnected is thrown, the body never runs, and no line
// is logged.
TEST(WithRemoteProxy, WithoutAConnectionThrowsNotConnectedAndLogsNothing) {
    ScopedLogCapture capture;
    bool bodyCalled = false;
    try {
        withRemoteProxy<HostAppXPCServer, std::string>(std::shared_ptr<XPCConnection>(), 20s,
                                                       [&](auto, auto) { bodyCalled = true; });
        ADD_FAILURE() << "no error";
    } catch (const XPCError& error) {
        EXPECT_EQ(error, XPCError::notConnected());
    }
    EXPECT_FALSE(bodyCalled);
    EXPECT_TRUE(capture.texts().empty());
}

}  // namespace
}  // namespace tolvane
