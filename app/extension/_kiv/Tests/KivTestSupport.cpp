/*
 * A test fixture for the extension's commands. Construction binds the main queue to the test
 * thread, registers the command classes, and publishes the peer's port in the shared suite, with
 * an empty wrapped reply as the peer's default. `storeShortcuts` writes settings into that suite,
 * and `start` builds the scope that reads them and puts the service override in force. `run`
 * performs a command and pumps the main queue until it completes. The override counts process
 * endings and host-app openings instead of carrying them out.
 */
#include "KivTestSupport.h"

#include "Coding.h"
#include "FoundationInterfaces.h"

namespace tolvane::testing {

// Binding first lets `run`'s pump on this thread carry out the main-queue work that commands
// schedule, the time-out among it.
KivTest::KivTest() {
    MainQueue::main().bindToCurrentThread();
    registerKivClasses();
    peer.publishPort(ExtensionTestEnvironment::sharedSuite);
    peer.setDefaultReply(HostAppPeer::wrapped("{}"));
}

// Stores the shortcuts as the data bytes of one JSON object under the sandbox settings key, not as
// a string value.
void KivTest::storeShortcuts(const std::vector<UserDefinedXcodeShortcut>& shortcuts) const {
    const std::string stored = R"({"userDefinedXcodeShortcuts":)" + JSONEncoder().encode(shortcuts) + "}";
    PlatformUserDefaults::suite(ExtensionTestEnvironment::sharedSuite)
        ->set(PropertyListValue(PropertyListValue::Data(stored.begin(), stored.end())),
              "externalSettingsForSandboxedProcesses");
}

// Each closure holds its own copy of the `shared_ptr` to the scope. `emplace` replaces any
// override made by an earlier `start`.
void KivTest::start() {
    scope = AppExtensionScope::create(reporters.reporting());
    services.emplace([this](DependencyValues& values) {
        values.set<ExtensionServicesDependencyKey>({
            .settingsService = [scope = scope] { return scope->settingsService(); },
            .localServer = {.sharedUserDefaults = [scope = scope] { return scope->sharedUserDefaults(); },
                            .mainBundle = [] { return Bundle::main(); },
                            .openHostApp = [this](const OpenHostApp::ErrorHandler&) { ++hostAppOpenings; }},
            .endProcess = [this] { ++processEndings; },
        });
    });
}

// The counter sits behind a `shared_ptr` copied into the handler, so a handler run after `run` has
// returned still counts into live memory.
void KivTest::run(const std::shared_ptr<CommandType>& command, std::shared_ptr<XCSourceTextBuffer> buffer) {
    auto completions = std::make_shared<std::atomic<int>>(0);
    command->perform(std::make_shared<XCSourceEditorCommandInvocation>("dev.quorin.tolvane.Extension-kiv.Test",
                                                                       std::move(buffer)),
                     [completions](const std::optional<AnyError>& error) {
                         // A completion with any error fails the test here, inside the handler.
                         EXPECT_FALSE(error.has_value());
                         ++*completions;
                     });
    // If the pump gives up before a completion arrives, the assertion ends this helper with a
    // failure.
    ASSERT_TRUE(MainQueue::main().pumpUntil([&] { return *completions > 0; }));
}

std::vector<std::string> KivTest::requestBodies() const {
    std::vector<std::string> bodies;
    for (const auto& request : peer.requests()) bodies.push_back(request.body);
    return bodies;
}

}  // namespace tolvane::testing
