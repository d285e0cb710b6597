// The local-server client against a real loopback peer: the request on the
// wire, how each reply reads, the attempts when nothing answers, the port
// checks, and a cancel while the peer holds its reply.
#include "_kiv.h"

#include "HostAppPeer.h"

#include "Dispatch.h"
#include "SystemLog.h"
#include "Workspace.h"

#include <gmock/gmock.h>

#include <atomic>

namespace tolvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Matcher;
using ::testing::StartsWith;
using Peer = testing::HostAppPeer;
using Environment = testing::ExtensionTestEnvironment;

// Logged once per attempt to reach the server; `attempts()` counts these lines.
constexpr std::string_view sendingLine = "[Log] Sending extension request to local server.";
// The prefix of the line logged when a send fails; the failure's description follows it.
constexpr std::string_view failedLine = "[Error] Failed to send request to the local server: ";

// A request with empty input, whose reply is read as a work item.
const RequestFromXcodeExtension<EmptyInput> getQueuedInput(ExtensionCommandName::getQueuedInput, EmptyInput());
// A shortcut request whose reply is read as `EmptyResponse`. Its shell command's "/" appears
// escaped as "\/" in the posted JSON.
const RequestFromXcodeExtension<UserDefinedXcodeShortcutExecutionInput> runShortcut(
    ExtensionCommandName::executeUserDefinedShortcut,
    UserDefinedXcodeShortcutExecutionInput{"user_defined_shortcut_3", "make -C /tmp"});

// "…" at the end of an expected line matches any rest.
std::vector<Matcher<std::string>> lines(const std::vector<std::string>& expected) {
    // Builds one matcher per expected line, in order, for `ElementsAreArray`.
    std::vector<Matcher<std::string>> matchers;
    for (const auto& line : expected) {
        // The ellipsis spans several bytes in UTF-8, so its length comes from a string_view, not
        // 1. For example, "X…" becomes `StartsWith("X")`.
        if (line.ends_with("…")) {
            matchers.push_back(StartsWith(line.substr(0, line.size() - std::string_view("…").size())));
        } else {
            matchers.push_back(line);
        }
    }
    return matchers;
}

class LocalServerTests : public ::testing::Test {
protected:
    // A fresh client per call. It reads the fixture's shared suite through its closure, and
    // opening the host app only counts and then runs `onOpen`, if set, with the caller's error
    // handler.
    LocalServer client() {
        return LocalServer({
            .sharedUserDefaults = [suite = sharedSuite] { return suite; },
            .mainBundle = [] { return Bundle::main(); },
            .openHostApp =
                [this](const OpenHostApp::ErrorHandler& errorHandler) {
                    ++opened;
                    if (onOpen) onOpen(errorHandler);
                },
        });
    }

    // What a call gave: the work item's type or "EmptyResponse", or
    // "error: <localized description>".
    template <typename Output, typename Input>
    std::string outcome(const RequestFromXcodeExtension<Input>& request, std::stop_token stop = {}) {
        // Any `Error` thrown by `send` is turned into its description, so table cases compare one
        // string whether the call succeeded or failed.
        try {
            auto value = client().send<Output>(request, stop);
            // Only a work item has a type to report; any other output reports its type name.
            if constexpr (std::is_same_v<Output, ExtensionInput>) {
                return std::string(value.type());
            } else {
                return "EmptyResponse";
            }
        } catch (const Error& error) {
            return "error: " + error.localizedDescription();
        }
    }

    std::vector<std::string> loggedLines() const { return capture.texts("tolvane"); }
    // One sending line per attempt, so this counts attempts.
    long attempts() const { return std::ranges::count(loggedLines(), std::string(sendingLine)); }
    // Writes the switch that sends the client to the debug suite first.
    void setDebugSwitch(bool on) { sharedSuite->set(on, SharedKeys::pointReleaseXcodeExtensionToDebugApp); }

    Environment environment;
    ScopedLogCapture capture;
    std::shared_ptr<UserDefaultsI> sharedSuite = PlatformUserDefaults::suite(Environment::sharedSuite);
    std::atomic<int> opened = 0;
    // Unset by default: opening the host app is then only counted and publishes nothing.
    std::function<void(const OpenHostApp::ErrorHandler&)> onOpen;
    Peer peer;
};

// Both requests share the envelope, method, path and headers, whichever output type is read.
TEST_F(LocalServerTests, PostsTheEnvelopeAsCompactJSONToExecuteCommand) {
    peer.publishPort(Environment::sharedSuite);
    peer.enqueue(Peer::wrapped("{}"));
    peer.enqueue(Peer::wrapped(R"({"type":"reloadSettings"})"));

    EXPECT_EQ(outcome<EmptyResponse>(runShortcut), "EmptyResponse");
    EXPECT_EQ(outcome<ExtensionInput>(getQueuedInput), "reloadSettings");

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/execute-command");
        EXPECT_EQ(request.headers.at("content-type"), "application/json");
        // Without an `Expect` header the body goes at once, with no wait for a continue reply.
        EXPECT_FALSE(request.headers.contains("expect")) << "no waiting for a go-ahead";
        // The length header must equal the body's byte count.
        EXPECT_EQ(request.headers.at("content-length"), std::to_string(request.body.size()));
    }
    // Compact JSON with `command` before `input`, and the slash escaped.
    EXPECT_EQ(requests[0].body,
              R"({"command":"executeUserDefinedShortcut","input":{"shortcutId":"user_defined_shortcut_3","shellCommand":"make -C \/tmp"}})");
    EXPECT_EQ(requests[1].body, R"({"command":"getQueuedInput","input":{}})");
    // The wrapped reply is logged as received, before it is unwrapped.
    EXPECT_THAT(loggedLines(), ElementsAre(sendingLine, R"([Log] Received response data: {"type":"success","data":{}})",
                                           sendingLine,
                                           R"([Log] Received response data: {"type":"success","data":{"type":"reloadSettings"}})"));
}

// `outcome` is what `outcome()` returns; `lines` are the log lines after the sending line.
struct ReplyCase {
    std::string name;
    Peer::Reply reply;
    bool asWorkItem;  // else the reply nobody reads
    std::string outcome;
    std::vector<std::string> lines;  // after the sending line
};

// Shows where the client draws lines: 399 still succeeds, an `error` text beside data wins over
// the data, even an empty error text fails, a bare work item reads as one, a type-only reply is
// empty only when read bare, and a body that is not UTF-8 is not logged.
TEST_F(LocalServerTests, EachReplyReadsAsTheProtocolSays) {
    const auto received = [](std::string_view body) { return "[Log] Received response data: " + std::string(body); };
    const std::vector<ReplyCase> cases{
        {"wrapper with data", Peer::wrapped(R"({"type":"getFormattingMetadata"})"), true, "getFormattingMetadata",
         {received(R"({"type":"success","data":{"type":"getFormattingMetadata"}})")}},
        {"wrapper with a type only, read bare", Peer::bare(R"({"type":"ok"})"), false, "EmptyResponse",
         {received(R"({"type":"ok"})")}},
        {"wrapper with a type only, read bare as a work item", Peer::bare(R"({"type":"ok"})"), true,
         "error: tolvane error: Failed to run.",
         {received(R"({"type":"ok"})"), std::string(failedLine) +
                                            "DecodingError.dataCorrupted: Error at coding path: '.type': Unknown "
                                            "extension input type: ok"}},
        {"status 399 is a success", Peer::wrapped("{}", 399), false, "EmptyResponse",
         {received(R"({"type":"success","data":{}})")}},
        {"400 with an error text", Peer::failure(400, "Bad input"), false, "error: tolvane error: Bad input",
         {received(R"({"type":"error","error":"Bad input"})"), "[Error] Server returned error (status 400): Bad input"}},
        {"400 without an error text", Peer::failure(400, std::nullopt), true,
         "error: tolvane error: Server error (status 400)",
         {received(R"({"type":"error"})"), "[Error] Server returned error status 400"}},
        {"500 with an error text", Peer::failure(500, "Crashed"), true, "error: tolvane error: Crashed",
         {received(R"({"type":"error","error":"Crashed"})"), "[Error] Server returned error (status 500): Crashed"}},
        {"500 that is not JSON", Peer::raw(500, "Internal Server Error"), true,
         "error: tolvane error: Server error (status 500)",
         {received("Internal Server Error"), "[Error] Server returned error status 500"}},
        {"200 with an error text beside data",
         Peer::raw(200, R"({"type":"success","data":{"type":"reloadSettings"},"error":"Busy"})"), true,
         "error: tolvane error: Busy",
         {received(R"({"type":"success","data":{"type":"reloadSettings"},"error":"Busy"})"),
          "[Error] Server returned error in response body: Busy"}},
        {"200 with an empty error text", Peer::raw(200, R"({"type":"success","data":{},"error":""})"), false,
         "error: tolvane error: ",
         {received(R"({"type":"success","data":{},"error":""})"), "[Error] Server returned error in response body: "}},
        {"200 that is not JSON", Peer::raw(200, "<html>"), false, "error: tolvane error: Failed to run.",
         {received("<html>"), std::string(failedLine) + "DecodingError.dataCorrupted: …"}},
        {"500 that is not UTF-8 is not logged", Peer::raw(500, "\xff\xfe"), false,
         "error: tolvane error: Server error (status 500)", {"[Error] Server returned error status 500"}},
        {"200 that is not UTF-8 is not logged", Peer::raw(200, "{\"type\":\"\xff\"}"), false,
         "error: tolvane error: Failed to run.", {std::string(failedLine) + "DecodingError.dataCorrupted: …"}},
        {"bare reloadSettings", Peer::bare(R"({"type":"reloadSettings"})"), true, "reloadSettings",
         {received(R"({"type":"reloadSettings"})")}},
        {"bare error work item", Peer::bare(R"({"type":"error","error":"Quota reached"})"), true,
         "error: tolvane error: Quota reached",
         {received(R"({"type":"error","error":"Quota reached"})"),
          "[Error] Server returned error in response body: Quota reached"}},
    };
    // Published once; each case queues exactly one reply for its single request.
    peer.publishPort(Environment::sharedSuite);
    for (const auto& entry : cases) {
        // Clears the log, so each case's lines start at its own sending line.
        capture.sink().clear();
        peer.enqueue(entry.reply);
        const auto result =
            entry.asWorkItem ? outcome<ExtensionInput>(getQueuedInput) : outcome<EmptyResponse>(runShortcut);
        EXPECT_EQ(result, entry.outcome) << entry.name;
        auto expected = entry.lines;
        expected.insert(expected.begin(), std::string(sendingLine));
        EXPECT_THAT(loggedLines(), ::testing::ElementsAreArray(lines(expected))) << entry.name;
    }
    // No reply case, error or not, leads to opening the host app or to another attempt.
    EXPECT_EQ(opened, 0) << "no reply leads to a retry";
}

// Where each attempt looks for the port when nothing answers, by the debug
// switch; "none" publishes no port, which reaches curl as port 0 and is
// refused.
struct AttemptCase {
    // `attempts` counts sending lines, `opened` counts host-app openings, and `peerRequests`
    // counts requests that reached the answering peer.
    std::string name;
    bool debugSwitch;
    bool peerInDebugSuite;
    bool peerInSharedSuite;
    // What opening the host app does: nothing, or publish the peer (and
    // maybe turn the switch on).
    enum class OnOpen { nothing, publishInShared, publishInDebug, switchOnAndPublishInDebug } onOpen;
    std::string outcome;
    int attempts;
    int opened;
    std::size_t peerRequests;
};

// Traced from the table, with the switch on and nothing published: attempt 1 reads the debug
// suite, attempt 2 the shared suite, then the host app is opened, and attempt 3 reads the debug
// suite. That gives 3 attempts and 1 opening. With the switch off, one shared attempt, an opening,
// then a second shared attempt.
TEST_F(LocalServerTests, AttemptsWhenNothingAnswers) {
    using enum AttemptCase::OnOpen;
    const std::string success = "EmptyResponse";
    const std::string failed = "error: tolvane error: Failed to run.";
    const std::vector<AttemptCase> cases{
        {"off: two attempts, the host app opened between", false, false, false, nothing, failed, 2, 1, 0},
        {"off: the second attempt finds the opened host app", false, false, false, publishInShared, success, 2, 1, 1},
        {"off: the debug suite is not read", false, true, false, nothing, failed, 2, 1, 0},
        {"on: the debug suite first", true, true, false, nothing, success, 1, 0, 1},
        {"on: then the release suite", true, false, true, nothing, success, 2, 0, 1},
        {"on: then open, then the debug suite again", true, false, false, publishInDebug, success, 3, 1, 1},
        {"on: three attempts at most", true, false, false, nothing, failed, 3, 1, 0},
        {"the switch is read afresh for the retry", false, false, false, switchOnAndPublishInDebug, success, 2, 1, 1},
    };
    for (const auto& entry : cases) {
        capture.sink().clear();
        opened = 0;
        // A new peer per case, so its request count belongs to that case alone.
        Peer answering;
        answering.setDefaultReply(Peer::wrapped("{}"));
        setDebugSwitch(entry.debugSwitch);
        // Publishing `nullopt` clears the port a previous case left in either suite.
        Peer::publishPort(Environment::debugSuite, entry.peerInDebugSuite ? std::optional<std::int64_t>(answering.port())
                                                                          : std::nullopt);
        Peer::publishPort(Environment::sharedSuite, entry.peerInSharedSuite ? std::optional<std::int64_t>(answering.port())
                                                                            : std::nullopt);
        // Captures `entry` and `answering` by reference; both live for this iteration, during
        // which the call runs.
        onOpen = [&](const OpenHostApp::ErrorHandler&) {
            // The switch is turned on before publishing, so the retry must reread it to find the
            // debug suite.
            if (entry.onOpen == switchOnAndPublishInDebug) setDebugSwitch(true);
            if (entry.onOpen == publishInShared) answering.publishPort(Environment::sharedSuite);
            if (entry.onOpen == publishInDebug || entry.onOpen == switchOnAndPublishInDebug)
                answering.publishPort(Environment::debugSuite);
        };

        EXPECT_EQ(outcome<EmptyResponse>(runShortcut), entry.outcome) << entry.name;
        EXPECT_EQ(attempts(), entry.attempts) << entry.name;
        EXPECT_EQ(opened, entry.opened) << entry.name;
        EXPECT_EQ(answering.requests().size(), entry.peerRequests) << entry.name;
        // Every failed case ends with a refused connection, not with another kind of error.
        if (entry.outcome == failed) {
            EXPECT_THAT(loggedLines().back(), StartsWith(std::string(failedLine) + "HTTPError.cannotConnect: "))
                << entry.name;
        }
    }
}

// Opening fails here, and its message ends the call after one attempt, with no retry. The
// workspace is asked to locate the host app by its bundle identifier.
TEST_F(LocalServerTests, OpeningTheHostAppThatCannotBeFoundEndsWithItsMessage) {
    FakeWorkspace workspace;  // the host app is neither running nor installed
    onOpen = [&](const OpenHostApp::ErrorHandler& errorHandler) { OpenHostApp::openHostApp(errorHandler, workspace); };
    EXPECT_EQ(outcome<EmptyResponse>(runShortcut),
              "error: tolvane error: tolvane could not be located in the Applications folder.");
    EXPECT_EQ(attempts(), 1);
    EXPECT_EQ(workspace.locationRequests(), std::vector<std::string>{std::string(Environment::hostAppBundleIdentifier)});
}

// A connection closed after the request was sent counts as another HTTP error: no retry and no
// host-app opening.
TEST_F(LocalServerTests, AConnectionClosedMidExchangeIsNotRetried) {
    peer.publishPort(Environment::sharedSuite);
    peer.enqueue(Peer::closingWithoutAnswer());
    EXPECT_EQ(outcome<ExtensionInput>(getQueuedInput), "error: tolvane error: Failed to run.");
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(peer.requests().size(), 1u);
    EXPECT_THAT(loggedLines(), ElementsAre(sendingLine, StartsWith(std::string(failedLine) + "HTTPError.other: ")));
}

// Only 0 to 65535 form a URL; a wider number is not cut down to another port
// (65616 would otherwise be 80).
TEST_F(LocalServerTests, ThePortMustFitBeforeAnyURLIsFormed) {
    // Per port: the attempts made, the openings, and the last logged line.
    struct PortCase {
        std::optional<std::int64_t> port;
        int attempts;
        int opened;
        std::string lastLine;
    };
    const std::string refused = std::string(failedLine) + "HTTPError.cannotConnect: …";
    // A missing port reaches the connection as 0 and is refused twice, around one opening; 65535
    // fits and is likewise refused. -1, 65536 and 65616 stop before any attempt or opening.
    const std::vector<PortCase> cases{
        {std::nullopt, 2, 1, refused},
        {-1, 0, 0, "[Error] Could not create a URL for the local server at port -1"},
        {65535, 2, 1, refused},
        {65536, 0, 0, "[Error] Could not create a URL for the local server at port 65536"},
        {65616, 0, 0, "[Error] Could not create a URL for the local server at port 65616"},
    };
    for (const auto& entry : cases) {
        capture.sink().clear();
        opened = 0;
        Peer::publishPort(Environment::sharedSuite, entry.port);
        EXPECT_EQ(outcome<EmptyResponse>(runShortcut), "error: tolvane error: Failed to run.");
        EXPECT_EQ(attempts(), entry.attempts) << entry.port.value_or(0);
        EXPECT_EQ(opened, entry.opened) << entry.port.value_or(0);
        // Reuses `lines`, so a trailing ellipsis matches any rest.
        EXPECT_THAT(loggedLines().back(), lines({entry.lastLine})[0]) << entry.port.value_or(0);
    }
}

// With no suite named, `send` throws a `UserDefaultsError` before logging anything. A named suite
// that cannot be used reads as having no port.
TEST_F(LocalServerTests, TheSuiteMustBeNamedAndUsable) {
    {
        // Scoped, so the main bundle is restored before the second half.
        ScopedMainBundle withoutSuites(Environment::extensionBundle({.namesSuites = false}));
        EXPECT_THROW(client().send<EmptyResponse>(runShortcut), UserDefaultsError);
        EXPECT_THAT(loggedLines(), IsEmpty());
    }
    ScopedMainBundle unusableSuite(Bundle::withInfoDictionary({{"UserDefaultsSharedSuiteName", PropertyListValue("a/b")}}));
    EXPECT_EQ(outcome<EmptyResponse>(runShortcut), "error: tolvane error: Failed to run.");
    EXPECT_THAT(loggedLines(), ElementsAre("[Error] Could not find a port to connect to the local server."));
}

// A port outlives the host app that published it; a listener of another user
// there is treated as nothing listening, and the request never reaches it.
TEST_F(LocalServerTests, AListenerOfAnotherUserIsRefused) {
    // Listening as another user needs root privileges; without them the test is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to listen as another user";
    constexpr uid_t nobody = 65534;
    Peer stranger(Peer::Options{.listenerOwner = nobody});
    stranger.setDefaultReply(Peer::bare(R"({"type":"reloadSettings"})"));
    stranger.publishPort(Environment::sharedSuite);
    peer.setDefaultReply(Peer::bare(R"({"type":"getFormattingMetadata"})"));
    onOpen = [&](const OpenHostApp::ErrorHandler&) { peer.publishPort(Environment::sharedSuite); };

    // The stranger's port is passed over as if nothing listened there. The host app is opened,
    // publishes `peer`, and the second attempt gets `peer`'s work item.
    EXPECT_EQ(outcome<ExtensionInput>(getQueuedInput), "getFormattingMetadata");
    EXPECT_EQ(opened, 1);
    EXPECT_THAT(stranger.requests(), IsEmpty());
    EXPECT_EQ(stranger.closedByClient(), 0u) << "not even connected to";
    // The line right after the first sending line names the port and the listener's uid.
    EXPECT_EQ(loggedLines().at(1), "[Error] The local server's port " + std::to_string(stranger.port()) +
                                       " is held by another user's process (uid 65534); not connecting to it.");
}

// The peer holds its reply until released, so only the cancel can end the call.
TEST_F(LocalServerTests, ACancelWhileThePeerHoldsItsReplyEndsTheCallAndTheConnection) {
    peer.publishPort(Environment::sharedSuite);
    peer.enqueue(Peer::heldUntilReleased(Peer::wrapped(R"({"type":"reloadSettings"})")));
    // Runs the call on a spawned task, whose stop token the cancel below sets.
    auto task = spawn([&](std::stop_token stop) { return outcome<ExtensionInput>(getQueuedInput, stop); });
    ASSERT_TRUE(peer.waitForRequests(1));

    task.cancel();
    ASSERT_TRUE(testing::waitUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(task.value(), "error: tolvane error: Failed to run.");
    // The peer sees the client close the connection, so cancelling does not leave the exchange
    // open.
    EXPECT_TRUE(peer.waitForClosedByClient(1));
    // A cancel leads to no host-app opening.
    EXPECT_EQ(opened, 0);
    EXPECT_THAT(loggedLines().back(), StartsWith(std::string(failedLine) + "HTTPError.cancelled: "));
}

// The prefix is added only when the message does not already start with it in the same case.
// Wrapping an error keeps one prefix.
TEST(XcodeExtensionError, AddsThePrefixOnce) {
    EXPECT_EQ(XcodeExtensionError("Failed to run.").localizedDescription(), "tolvane error: Failed to run.");
    EXPECT_EQ(XcodeExtensionError("tolvane error: Failed to run.").localizedDescription(),
              "tolvane error: Failed to run.");
    EXPECT_EQ(XcodeExtensionError("").localizedDescription(), "tolvane error: ");
    EXPECT_EQ(XcodeExtensionError("Tolvane error: x").localizedDescription(), "tolvane error: Tolvane error: x");
    const XcodeExtensionError wrapped{AnyError(XcodeExtensionError("inner"))};
    EXPECT_EQ(wrapped.message(), "tolvane error: inner");
    EXPECT_EQ(wrapped.localizedDescription(), "tolvane error: inner");
}

}  // namespace
}  // namespace tolvane
