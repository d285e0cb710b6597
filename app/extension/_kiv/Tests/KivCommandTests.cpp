// The internal command against the host app's peer: each work item carried
// out on the buffer and its result posted in the host app's form, the
// reload's end of the process, and the failures that post nothing.
#include "KivTestSupport.h"

#include "FileChangeBuilder.h"

#include "Coding.h"

#include <gmock/gmock.h>

#include <thread>

namespace tolvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Peer = testing::HostAppPeer;

// The exact body the command posts first to fetch its work item; every run here expects it as the
// peer's first request.
constexpr std::string_view fetchBody = R"({"command":"getQueuedInput","input":{}})";

// Encodes a work item as JSON, so a case can queue it as the peer's reply through `Peer::wrapped`.
std::string workItem(const ExtensionInput& input) { return JSONEncoder().encode(input); }

// The expected body of a posted result: the result JSON is spliced unchanged as `input`. The
// expected strings must therefore match the encoder's key order and compact form byte for byte.
std::string sendResult(std::string_view resultJSON) {
    return R"({"command":"sendResult","input":)" + std::string(resultJSON) + "}";
}

// Keeps only the lines logged at the error level, so ordinary log lines never disturb a
// comparison.
std::vector<std::string> errorLines(const std::vector<std::string>& lines) {
    std::vector<std::string> errors;
    for (const auto& line : lines)
        if (line.starts_with("[Error]")) errors.push_back(line);
    return errors;
}

// Each line keeps its trailing newline, as the buffer stores it, so these compare equal to
// `contents().lines`.
std::vector<XCSourceTextLine> textLines(std::initializer_list<const char*> lines) {
    return std::vector<XCSourceTextLine>(lines.begin(), lines.end());
}

class KivCommandTests : public testing::KivTest {
protected:
    // Starts the services at construction. Since `storeShortcuts` must come before `start`, these
    // tests store no shortcuts.
    KivCommandTests() { start(); }

    // A fresh buffer per run. Tab width 2, indentation width 3, tabs on and the Swift UTI are the
    // values the metadata case expects back as `tabSize` 2, `indentSize` 3 and so on.
    std::shared_ptr<XCSourceTextBuffer> swiftBuffer() const {
        return std::make_shared<XCSourceTextBuffer>(XCSourceTextBufferContents{
            .lines = textLines({"struct A {\n", "  let x = 1\n", "}\n"}),
            .selections = {{{1, 2}, {1, 5}}},
            .tabWidth = 2,
            .indentationWidth = 3,
            .usesTabsForIndentation = true,
            .contentUTI = "public.swift-source"});
    }
};

// The command's name and its two-second time-out, the limit within which `CommandType` must see
// the work end.
TEST_F(KivCommandTests, IsTheInternalCommandWithTwoSeconds) {
    const auto command = KivCommand::create();
    EXPECT_EQ(command->name(), "Kiv");
    EXPECT_EQ(command->timeout(), 2.0);
}

TEST_F(KivCommandTests, CarriesOutEachWorkItemAndPostsItsResult) {
    const std::string fits = workItem(ExtensionInput::applyEdit(
        testing::fileChangeReplacingLines("struct A {\n  let x = 1\n}\n", {{0, {"struct B {\n"}}})));
    const std::string misfits = workItem(ExtensionInput::applyEdit(
        testing::fileChangeReplacingLines("struct X {\n  let x = 1\n}\n", {{0, {"struct B {\n"}}})));
    const std::string mismatch =
        "Line 0 content does not match expected content for removal. Expected: 'struct X {', Actual: 'struct A {'";
    // Per case: the queued work item, the bodies posted after the fetch, the buffer's lines
    // afterwards, and the error lines logged.
    const struct {
        std::string name;
        std::string workItem;
        std::vector<std::string> posted;  // after the fetch
        std::vector<XCSourceTextLine> lines;
        std::vector<std::string> errors;
    } cases[] = {
        {"a change that fits", fits, {sendResult(R"({"type":"applyEditResult","success":true})")},
         textLines({"struct B {\n", "  let x = 1\n", "}\n"}), {}},
        {"a change that does not fit", misfits,
         {sendResult(R"({"type":"applyEditResult","error":")" + mismatch + R"("})")},
         textLines({"struct A {\n", "  let x = 1\n", "}\n"}),
         {"[Error] Line 0 content mismatch. Expected: 'struct X {', Actual: 'struct A {'",
          "[Error] Failed to apply edit: " + mismatch}},
        {"the formatting metadata", R"({"type":"getFormattingMetadata"})",
         {sendResult(R"({"type":"formattingMetadataResult","metadata":{"tabSize":2,"indentSize":3,)"
                     R"("usesTabsForIndentation":true,"uti":"public.swift-source"}})")},
         textLines({"struct A {\n", "  let x = 1\n", "}\n"}), {}},
        {"an error from the host app", R"({"type":"error","error":"No edit queued"})", {},
         textLines({"struct A {\n", "  let x = 1\n", "}\n"}),
         {"[Error] Extension received error from host app: No edit queued",
          "[Error] Internal action failed: tolvane error: No edit queued"}},
    };
    // Each case has its own peer, whose port overwrites the fixture peer's in the shared suite.
    // Its default "{}" answers the result post.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::HostAppPeer peer;
        peer.publishPort(testing::ExtensionTestEnvironment::sharedSuite);
        peer.setDefaultReply(Peer::wrapped("{}"));
        peer.enqueue(Peer::wrapped(c.workItem));
        // Clears the log, so each case sees only its own error lines.
        capture.sink().clear();
        const auto buffer = swiftBuffer();
        // `run` asserts a completion without an error even when the work item fails or the host
        // app reports an error.
        run(KivCommand::create(), buffer);

        std::vector<std::string> bodies;
        for (const auto& request : peer.requests()) bodies.push_back(request.body);
        // Prepends the fetch, which precedes every case's posts.
        auto expected = c.posted;
        expected.insert(expected.begin(), std::string(fetchBody));
        EXPECT_EQ(bodies, expected);
        EXPECT_EQ(buffer->contents().lines, c.lines);
        EXPECT_EQ(errorLines(loggedLines()), c.errors);
    }
    // No work item in these cases ends the process; only a reload does, as the next test shows.
    EXPECT_EQ(processEndings, 0);
}

// Uses the fixture's own peer: the reload is fetched, its result is posted, and only then is the
// process ended.
TEST_F(KivCommandTests, APostedReloadEndsTheProcessAfterTheCompletion) {
    peer.enqueue(Peer::wrapped(R"({"type":"reloadSettings"})"));
    run(KivCommand::create(), swiftBuffer());
    EXPECT_EQ(requestBodies(), (std::vector<std::string>{std::string(fetchBody),
                                                        sendResult(R"({"type":"reloadSettingsResult"})")}));
    // Waited for rather than checked at once, since the end comes after the completion and may lag
    // behind `run`'s return.
    ASSERT_TRUE(testing::waitUntil([&] { return processEndings == 1; }));
    EXPECT_THAT(errorLines(loggedLines()), ElementsAre("[Error] Killing extension to reload settings"));
}

// Two failures, one per run, both on the fixture's peer and logged without failing the completion.
TEST_F(KivCommandTests, AFailedFetchOrPostIsLoggedAndEndsNothing) {
    // The fetch fails: nothing is carried out or posted.
    peer.enqueue(Peer::failure(500, "Queue unavailable"));
    // The fetch gets a 500, so only the fetch body reaches the peer.
    run(KivCommand::create(), swiftBuffer());
    EXPECT_EQ(requestBodies(), std::vector<std::string>{std::string(fetchBody)});

    // A reload whose result does not reach the host app keeps the process.
    peer.enqueue(Peer::wrapped(R"({"type":"reloadSettings"})"));
    // The second reply answers the result post, so the reload's result is refused.
    peer.enqueue(Peer::failure(500, "Result refused"));
    run(KivCommand::create(), swiftBuffer());
    // Three bodies in all: the first fetch, the second fetch and the refused result post.
    EXPECT_EQ(requestBodies().size(), 3u);
    // Gives a late process end time to show before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(processEndings, 0);

    EXPECT_THAT(errorLines(loggedLines()),
                ::testing::IsSupersetOf({"[Error] Internal action failed: tolvane error: Queue unavailable",
                                         "[Error] Internal action failed: tolvane error: Result refused"}));
    // No body carries an edit; neither run carried out anything.
    EXPECT_THAT(requestBodies(), ::testing::Each(::testing::Not(::testing::HasSubstr("applyEdit"))));
}

}  // namespace
}  // namespace tolvane
