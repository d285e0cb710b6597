// The host app's side of a user-defined shortcut, reached over its local
// server by the extension's own client, as the shortcut commands reach it.
#include "ShortcutHostApp.h"

#include "ShortcutRepository.h"
#include "TestShellService.h"
#include "_kiv.h"

#include "SystemLog.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using Environment = testing::ExtensionTestEnvironment;

// Each test gets a fresh environment, log capture, shortcut scene, mock observer over the scene's
// state, and host app. `hostApp` is declared last, so it is built after the observer it uses and
// destroyed before it.
class ShortcutHostAppTests : public ::testing::Test {
protected:
    // What the extension's client got back: "done" or "error: <text>".
    template <typename Input>
    std::string send(const RequestFromXcodeExtension<Input>& request) {
        // The `openHostApp` hook fails the test, so the test is reported as failed if the client
        // tries to open the host app at all instead of reaching it through the port published in
        // the shared suite.
        LocalServer client({
            .sharedUserDefaults = [] { return PlatformUserDefaults::suite(Environment::sharedSuite); },
            .mainBundle = [] { return Bundle::main(); },
            .openHostApp = [](const OpenHostApp::ErrorHandler&) { ADD_FAILURE() << "the host app was not reached"; },
        });
        try {
            client.send<EmptyResponse>(request);
            return "done";
        } catch (const Error& error) {
            return "error: " + error.localizedDescription();
        }
    }

    static RequestFromXcodeExtension<UserDefinedXcodeShortcutExecutionInput> shortcut(std::string command) {
        return {ExtensionCommandName::executeUserDefinedShortcut, {"user_defined_shortcut_0", std::move(command)}};
    }

    Environment environment;
    ScopedLogCapture capture;
    testing::ShortcutRepository scene;
    std::shared_ptr<MockXcodeObserver> observer = MockXcodeObserver::create(scene.observedState());
    testing::ShortcutHostApp hostApp{observer, testing::TestShellService::create()};
};

TEST_F(ShortcutHostAppTests, RunsTheShortcutWithTheEditorsVariables) {
    // The port is published in the shared suite before sending, because the client reads the suite
    // to find the server.
    hostApp.publishPort(Environment::sharedSuite);
    EXPECT_EQ(send(shortcut(scene.writeEnvironmentCommand())), "done");
    EXPECT_EQ(scene.writtenVariables(), scene.expectedVariables());
    EXPECT_FALSE(scene.fileNameRanAsCode());
    ASSERT_EQ(hostApp.executions().size(), 1u);
    EXPECT_EQ(hostApp.executions()[0].input.shellCommand, scene.writeEnvironmentCommand());
    EXPECT_EQ(hostApp.executions()[0].error, std::nullopt);
}

TEST_F(ShortcutHostAppTests, AFailedShortcutOrAnUnhandledRequestIsAnErrorReply) {
    hostApp.publishPort(Environment::sharedSuite);
    // The exit code and the stderr text come back in the error reply's message. The second request
    // reaches the server but no handler takes it, so two requests are seen and only one execution
    // is recorded.
    EXPECT_EQ(send(shortcut("echo 'no rule to make lint' >&2; exit 2")),
              "error: tolvane error: Command exited with code 2: no rule to make lint");
    EXPECT_EQ(send(RequestFromXcodeExtension<EmptyInput>(ExtensionCommandName::getQueuedInput, EmptyInput())),
              "error: tolvane error: No handler takes getQueuedInput");
    ASSERT_EQ(hostApp.executions().size(), 1u);
    EXPECT_EQ(hostApp.executions()[0].error, "Command exited with code 2: no rule to make lint");
    EXPECT_EQ(hostApp.requests().size(), 2u);
}

}  // namespace
}  // namespace tolvane
