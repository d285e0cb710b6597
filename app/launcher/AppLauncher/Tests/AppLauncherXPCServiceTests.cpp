// The launcher's XPC service and listener delegate over connection pairs,
// with the host app's side played in this process.
#include "AppLauncher.h"

#include "SystemLog.h"
#include "TestSupport.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <map>

namespace tolvane {
namespace {

using namespace std::chrono_literals;

// The identifier that the fixture's main bundle names as its host app. hostAppBundle defaults to
// it, so a default inspector passes the peer requirement.
const std::string serviceHostAppId = "dev.quorin.tolvane";

// Changing only the identifier or only the team gives the two strangers the refusal test checks.
Bundle hostAppBundle(std::string identifier = serviceHostAppId, std::string team = "ZK4Q8RWM3T") {
    return Bundle::withInfoDictionary({{"CFBundleIdentifier", PropertyListValue(std::move(identifier))},
                                       {"TEAM_IDENTIFIER", PropertyListValue(std::move(team))}});
}

// Says which bundle this process runs from.
class ThisProcessIn final : public XPCPeerInspector {
public:
    explicit ThisProcessIn(Bundle bundle) : bundle_(std::move(bundle)) {}
    // Answers only for this process's pid; any other pid gets no bundle. Both ends of a connection
    // pair live in this process.
    std::optional<Bundle> bundleOfProcess(pid_t pid) const override {
        if (pid != ::getpid()) return std::nullopt;
        return bundle_;
    }

private:
    Bundle bundle_;
};

// The host app's side of a connection: answers the launcher's pings as told
// and records them.
class RecordingHostApp final : public HostAppXPCServer {
public:
    // echo replies with the identifier it got, other with a fixed string, and silent keeps the
    // reply for answerHeld.
    enum class Answer { echo, other, silent };
    explicit RecordingHostApp(Answer answer = Answer::echo) : answer_(answer) {}

    // The ping is recorded, and a silent reply is stored, under the lock. Replies are called only
    // after the lock is released, so a reply path that reaches pings() or answerHeld cannot block
    // on this non-recursive mutex.
    void pingWithId(std::string identifier, std::function<void(std::string)> reply) override {
        {
            std::lock_guard lock(mutex_);
            pings_.push_back(identifier);
            if (answer_ == Answer::silent) held_.push_back(reply);
        }
        if (answer_ == Answer::echo) reply(identifier);
        if (answer_ == Answer::other) reply("someone else");
    }
    std::vector<std::string> pings() const {
        std::lock_guard lock(mutex_);
        return pings_;
    }
    // Takes the held replies out under the lock, then calls each one with the same answer outside
    // it. A second call finds nothing held and does nothing.
    void answerHeld(const std::string& answer) {
        std::vector<std::function<void(std::string)>> held;
        {
            std::lock_guard lock(mutex_);
            held.swap(held_);
        }
        for (auto& reply : held) reply(answer);
    }

private:
    Answer answer_;
    mutable std::mutex mutex_;
    std::vector<std::string> pings_;
    std::vector<std::function<void(std::string)>> held_;
};

class AppLauncherXPCServiceTest : public ::testing::Test {
protected:
    // launcherEnd is the end offered to the delegate. hostEnd plays the host app: it serves
    // RecordingHostApp and sends requests to the launcher.
    struct HostSide {
        std::shared_ptr<XPCConnection> launcherEnd;
        std::shared_ptr<XPCConnection> hostEnd;
        std::shared_ptr<RecordingHostApp> host;
    };

    // Waits until every connection has ended and been let go, so no line of
    // this test lands in the next one's log.
    ~AppLauncherXPCServiceTest() override {
        // Only weak references are kept, so clearing sides_ drops the fixture's strong ones. The
        // wait then ends only when the service and the connection machinery have also let go.
        std::vector<std::weak_ptr<XPCConnection>> ends;
        for (auto& side : sides_) {
            // The host end is invalidated first, so the launcher end's connection ends too.
            side.hostEnd->invalidate();
            ends.push_back(side.launcherEnd);
        }
        sides_.clear();
        testing::waitUntil([&] { return std::ranges::all_of(ends, [](const auto& end) { return end.expired(); }); });
    }

    // A host app connection, offered to the delegate; accepted or not.
    HostSide& connectHost(RecordingHostApp::Answer answer = RecordingHostApp::Answer::echo) {
        // The host end is given its exported interface, its object and the launcher's interface
        // before it resumes. This lets it answer the launcher's pings as soon as the delegate
        // resumes the other end.
        auto [launcherEnd, hostEnd] = XPCConnection::makeConnectedPair("dev.quorin.tolvane.appLauncher");
        auto host = std::make_shared<RecordingHostApp>(answer);
        hostEnd->setExportedInterface(HostAppXPCServer::xpcInterface());
        hostEnd->setExportedObject(host);
        hostEnd->setRemoteObjectInterface(AppLauncherXPCServer::xpcInterface());
        hostEnd->resume();
        // accepted_ holds only the latest offer's result, so tests read it right after
        // connectHost.
        accepted_ = delegate_->shouldAcceptNewConnection(*listener_, launcherEnd);
        // sides_ is a deque: push_back leaves the references returned by earlier connectHost calls
        // valid, where a vector could move them.
        sides_.push_back({launcherEnd, hostEnd, host});
        return sides_.back();
    }

    template <typename T, typename Send>
    T ask(HostSide& side, Send send) {
        return withRemoteProxy<AppLauncherXPCServer, T>(
            side.hostEnd, 20s, [&](std::shared_ptr<AppLauncherXPCServer> launcher, RacedContinuation<T> continuation) {
                send(*launcher, [continuation](T value) { continuation.resumeReturning(std::move(value)); });
            });
    }
    bool checkVersion(HostSide& side, const std::string& version) {
        return ask<bool>(side, [&](AppLauncherXPCServer& launcher, auto reply) { launcher.checkVersion(version, reply); });
    }
    std::string ping(HostSide& side, const std::string& identifier) {
        return ask<std::string>(side,
                                [&](AppLauncherXPCServer& launcher, auto reply) { launcher.pingWithId(identifier, reply); });
    }

    std::vector<std::string> texts() const { return capture_.texts("tolvane"); }
    // True once at least one captured line equals text exactly. A prefix match is not enough.
    bool waitForText(const std::string& text) const {
        return testing::waitUntil([&] { return std::ranges::count(texts(), text) > 0; });
    }
    // Counts lines that begin with prefix. For example, "[Log] Version mismatch" counts every
    // mismatch line, whatever version follows.
    std::size_t countStartingWith(std::string_view prefix) const {
        return static_cast<std::size_t>(
            std::ranges::count_if(texts(), [&](const std::string& text) { return text.starts_with(prefix); }));
    }

    // Declared first, because members are built in order and delegate_ below reads Bundle::main().
    // "2.1-Beta" is the version the service compares host versions against.
    ScopedMainBundle main_{Bundle::withInfoDictionary({{"AppLauncherVersion", PropertyListValue("2.1-Beta")},
                                                       {"HOST_APP_BUNDLE_IDENTIFIER", PropertyListValue(serviceHostAppId)},
                                                       {"TEAM_IDENTIFIER", PropertyListValue("ZK4Q8RWM3T")}})};
    ScopedLogCapture capture_;
    // Runs on the connection's queue, after the reply went out.
    std::mutex terminationsMutex_;
    // Written from the connection's queue and read by the tests, so every access takes
    // terminationsMutex_.
    std::vector<int> terminations_;
    // The handler records the status instead of ending the process, so terminate can be tested
    // in-process.
    std::shared_ptr<AppLauncherXPCService> service_ = AppLauncherXPCService::create([this](int status) {
        std::lock_guard lock(terminationsMutex_);
        terminations_.push_back(status);
    });
    // Reports this process as running from the host app's bundle, so connection pairs made here
    // pass the peer requirement.
    ThisProcessIn inspector_{hostAppBundle()};
    // Built after service_, main_ and inspector_, each of which it uses.
    std::shared_ptr<ServiceDelegate> delegate_ =
        std::make_shared<ServiceDelegate>(service_, hostAppPeerRequirement(Bundle::main()), inspector_);
    std::shared_ptr<XPCListener> listener_ = XPCListener::create("dev.quorin.tolvane.appLauncher");
    bool accepted_ = false;
    std::deque<HostSide> sides_;
};

TEST_F(AppLauncherXPCServiceTest, AnswersTheVersionCheckExactlyAndPingsBackOnlyOnAMatch) {
    auto& side = connectHost();
    ASSERT_TRUE(accepted_);
    struct Case {
        const char* version;
        bool matches;
    } cases[] = {{"2.1-beta", false}, {"2.1-Beta ", false}, {"", false}, {"2.1-Beta", true}};
    for (const auto& c : cases) EXPECT_EQ(checkVersion(side, c.version), c.matches) << c.version;

    // Only the one matching check pinged, so exactly one ping arrives after all four cases.
    ASSERT_TRUE(testing::waitUntil([&] { return side.host->pings().size() == 1; }));
    const std::string identifier = side.host->pings()[0];
    ASSERT_TRUE(waitForText("[Log] Received ping response " + identifier));
    // Three mismatches: "2.1-beta", "2.1-Beta " and "".
    EXPECT_EQ(countStartingWith("[Log] Version mismatch"), 3u);
    EXPECT_EQ(countStartingWith("[Log] Version match"), 1u);
    EXPECT_EQ(countStartingWith("[Log] Sending ping "), 1u);
    // This line comes from the "2.1-Beta " case; its trailing space is kept, which puts it before
    // the comma.
    EXPECT_EQ(std::ranges::count(texts(), "[Log] Received version check: host=2.1-Beta , service=2.1-Beta"), 1);

    // Each matching check pings again, with an identifier of its own.
    EXPECT_TRUE(checkVersion(side, "2.1-Beta"));
    ASSERT_TRUE(testing::waitUntil([&] { return side.host->pings().size() == 2; }));
    EXPECT_NE(side.host->pings()[1], identifier);
}

TEST_F(AppLauncherXPCServiceTest, PingsBackOverTheNewestConnection) {
    auto& older = connectHost();
    auto& newer = connectHost();
    // The service keeps only the newest accepted connection.
    EXPECT_EQ(service_->clientConnection(), newer.launcherEnd);
    // The check arrives over the older connection, but the ping goes out over the newer one, so
    // only the newer host records it.
    EXPECT_TRUE(checkVersion(older, "2.1-Beta"));
    ASSERT_TRUE(testing::waitUntil([&] { return newer.host->pings().size() == 1; }));
    ASSERT_TRUE(waitForText("[Log] Received ping response " + newer.host->pings()[0]));
    EXPECT_TRUE(older.host->pings().empty());
}

TEST_F(AppLauncherXPCServiceTest, LogsADifferentAnswerWithBothIdentifiers) {
    // The host answers every ping with "someone else", so the launcher's error line carries both
    // the expected identifier and that string.
    auto& side = connectHost(RecordingHostApp::Answer::other);
    EXPECT_TRUE(checkVersion(side, "2.1-Beta"));
    ASSERT_TRUE(testing::waitUntil([&] { return side.host->pings().size() == 1; }));
    EXPECT_TRUE(waitForText("[Error] Received different ping response. Expected " + side.host->pings()[0] +
                            ", got someone else"));
}

TEST_F(AppLauncherXPCServiceTest, GivesUpQuietlyOnAHostAppThatDoesNotAnswer) {
    // The host holds its reply, so the launcher's ping gets no answer until answerHeld.
    auto& side = connectHost(RecordingHostApp::Answer::silent);
    EXPECT_TRUE(checkVersion(side, "2.1-Beta"));
    ASSERT_TRUE(testing::waitUntil([&] { return side.host->pings().size() == 1; }));
    // Timers fire in deadline order: once this one has, the ping's time-out
    // (armed before the ping was sent) has too.
    std::promise<void> timedOut;
    after(AppLauncherXPCService::pingTimeout, [&] { timedOut.set_value(); });
    timedOut.get_future().wait();
    // The answer arrives only after the time-out, and it must produce neither a response line nor
    // an error line.
    side.host->answerHeld(side.host->pings()[0]);

    // Served after the late answer on the same connection, so that answer
    // has been read by now.
    EXPECT_EQ(ping(side, "later"), "later");
    EXPECT_EQ(countStartingWith("[Log] Received ping response"), 0u);
    EXPECT_EQ(countStartingWith("[Error]"), 0u);
}

TEST_F(AppLauncherXPCServiceTest, EchoesPingsAsTheyCome) {
    auto& side = connectHost();
    EXPECT_EQ(ping(side, "abc"), "abc");
    // An empty identifier is echoed as empty.
    EXPECT_EQ(ping(side, ""), "");
    // The last line comes after the reply has gone out.
    ASSERT_TRUE(waitForText("[Log] Responded to ping request "));
    auto lines = texts();
    // Each request logs its received line and then its responded line, and the two requests keep
    // their order.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
              (std::vector<std::string>{"[Log] Received ping request abc", "[Log] Responded to ping request abc",
                                        "[Log] Received ping request ", "[Log] Responded to ping request "}));
}

TEST_F(AppLauncherXPCServiceTest, RepliesToTerminateAndEndsWithAStatusAnExitCanCarry) {
    auto& side = connectHost();
    // The reply, true, comes back before the termination handler is called with the requested
    // status.
    EXPECT_TRUE(ask<bool>(side, [](AppLauncherXPCServer& launcher, auto reply) {
        launcher.terminateWithStatusCode(3, reply);
    }));
    EXPECT_TRUE(testing::waitUntil([&] {
        std::lock_guard lock(terminationsMutex_);
        return terminations_ == std::vector<int>{3};
    }));

    struct Case {
        std::int32_t requested;
        int exitStatus;
    } cases[] = {{0, 0}, {3, 3}, {255, 255}, {256, 1}, {-1, 1}, {INT32_MIN, 1}, {INT32_MAX, 1}};
    for (const auto& c : cases) EXPECT_EQ(terminationExitStatus(c.requested), c.exitStatus) << c.requested;
}

TEST_F(AppLauncherXPCServiceTest, AdmitsTheHostAppAndLogsItsConnectionsEnd) {
    auto& side = connectHost();
    ASSERT_TRUE(accepted_);
    // An accepted host logs exactly these two lines and nothing more.
    EXPECT_EQ(texts(), (std::vector<std::string>{"[Log] Received new XPC connection request",
                                                 "[Log] Accepted and resumed XPC connection"}));
    // Ending the host's end is enough for the launcher's end to log its invalidation.
    side.hostEnd->invalidate();
    EXPECT_TRUE(waitForText("[Log] XPC connection invalidated"));
    // Released once it ended; the service's reference empties by itself.
    side.launcherEnd.reset();
    EXPECT_TRUE(testing::waitUntil([&] { return service_->clientConnection() == nullptr; }));
}

TEST_F(AppLauncherXPCServiceTest, RefusesStrangersWithOnlyTheRequestLine) {
    struct Case {
        const char* name;
        Bundle bundle;
    } cases[] = {
        {"another identifier", hostAppBundle("dev.quorin.other")},
        {"another team", hostAppBundle(serviceHostAppId, "OTHERTEAM1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the capture so each case sees only its own lines.
        capture_.sink().clear();
        ThisProcessIn stranger(c.bundle);
        // A fresh delegate with a stranger inspector but the same service; a refusal must leave
        // the service with no client connection.
        ServiceDelegate delegate(service_, hostAppPeerRequirement(Bundle::main()), stranger);
        auto [launcherEnd, hostEnd] = XPCConnection::makeConnectedPair("dev.quorin.tolvane.appLauncher");
        EXPECT_FALSE(delegate.shouldAcceptNewConnection(*listener_, launcherEnd));
        EXPECT_EQ(texts(), std::vector<std::string>{"[Log] Received new XPC connection request"});
        EXPECT_EQ(service_->clientConnection(), nullptr);
    }
    // Another user: the requirement names this user; a peer of another fails it.
    auto requirement = hostAppPeerRequirement(Bundle::main());
    // The requirement also checks the peer's effective user: the same pid with a different euid
    // fails it.
    EXPECT_TRUE(requirement.isSatisfiedBy({::getpid(), ::geteuid(), ::getegid()}, inspector_));
    EXPECT_FALSE(requirement.isSatisfiedBy({::getpid(), ::geteuid() + 1, ::getegid()}, inspector_));
}

}  // namespace
}  // namespace tolvane
