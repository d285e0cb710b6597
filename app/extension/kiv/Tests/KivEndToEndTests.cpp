// kiv as the editor runs it: a real kiv process started by the editor host,
// the host app's peer on loopback, and a private home whose shared suite they
// meet in. What the host app receives, what the file becomes, the reload
// with the next command list, the host app opened when nobody listens, a
// held reply met by the time-out, what the kiv process has loaded, and a
// user-defined shortcut run by a host app over the editor's state.
#include "EditorHost.h"
#include "FileChangeBuilder.h"
#include "HostAppPeer.h"
#include "ShortcutHostApp.h"
#include "ShortcutRepository.h"
#include "TestShellService.h"
#include "TestApplications.h"

#include "Bundles.h"
#include "Coding.h"
#include "FoundationInterfaces.h"
#include "Process.h"
#include "SettingsServiceInterface.h"
#include "SharedValuesFoundation.h"
#include "XcodeObserverServiceInterface.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using Peer = testing::HostAppPeer;

// The suite name comes from the build, so kiv and these tests meet in the same suite.
constexpr std::string_view sharedSuite = KIV_SHARED_SUITE_NAME;
// This is the first request kiv sends on each run, so the expected request lists begin with it.
constexpr std::string_view fetchRequest = R"({"command":"getQueuedInput","input":{}})";
const std::string sample = "struct Greeter {\n    let name: String\n}\n";

// The file is read as raw bytes so that line ends survive. A file that cannot be opened reads as
// an empty string.
std::string contentOf(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::string resultRequest(std::string_view resultJSON) {
    return R"({"command":"sendResult","input":)" + std::string(resultJSON) + "}";
}

// bodies returns the request bodies in the order the peer received them.
std::vector<std::string> bodies(const Peer& peer) {
    std::vector<std::string> result;
    for (const auto& request : peer.requests()) result.push_back(request.body);
    return result;
}

// The shortcuts as the host app shares them with sandboxed processes.
void storeShortcuts(const std::vector<UserDefinedXcodeShortcut>& shortcuts) {
    // The shortcuts are JSON-encoded under one key and stored as Data under
    // "externalSettingsForSandboxedProcesses" in the shared suite.
    const std::string stored = R"({"userDefinedXcodeShortcuts":)" + JSONEncoder().encode(shortcuts) + "}";
    PlatformUserDefaults::suite(sharedSuite)
        ->set(PropertyListValue(PropertyListValue::Data(stored.begin(), stored.end())),
              "externalSettingsForSandboxedProcesses");
}

class KivEndToEndTests : public ::testing::Test {
protected:
    KivEndToEndTests() {
        // The peer's port is published in the shared suite before any kiv starts. Requests beyond
        // the queue get the wrapped "{}" reply.
        peer.publishPort(sharedSuite);
        peer.setDefaultReply(Peer::wrapped("{}"));
    }

    fs::path file(const std::string& name, std::string_view content) const {
        const fs::path path = home.path() / "project" / name;
        testing::writeFile(path, content);
        return path;
    }

    // What kiv wrote to standard error, all runs of it.
    std::string kivLog() const { return contentOf(home.path() / "kiv.log"); }

    // Each queued input is the wrapped reply to a later getQueuedInput fetch.
    void queue(const ExtensionInput& input) { peer.enqueue(Peer::wrapped(JSONEncoder().encode(input))); }

    // home is declared before host, because host's initializer uses home's path for the log.
    testing::TemporaryHome home;
    Peer peer;
    EditorHost host{{.extension = KIV_EXTENSION_BUNDLE, .extensionLog = home.path() / "kiv.log"}};
};

TEST_F(KivEndToEndTests, AChangeThatFitsRewritesTheFileAndTheHostAppHearsOfIt) {
    const fs::path source = file("Greeter.swift", sample);
    queue(ExtensionInput::applyEdit(
        testing::fileChangeReplacingLines(sample, {{0, {"/// Greets.\n", "struct Greeter {\n"}}})));

    const auto outcome = host.runOnFile("Kiv", source);
    EXPECT_TRUE(outcome.changed);
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_EQ(contentOf(source), "/// Greets.\n" + sample);
    // kiv posts exactly two requests: the fetch, then the success result.
    EXPECT_THAT(bodies(peer),
                ElementsAre(fetchRequest, resultRequest(R"({"type":"applyEditResult","success":true})")));
}

TEST_F(KivEndToEndTests, AChangeThatDoesNotFitLeavesTheFileAndTheHostAppGetsTheFailure) {
    const std::string edited = "struct Greeter {\n    var name: String\n}\n";
    const fs::path source = file("Greeter.swift", edited);
    queue(ExtensionInput::applyEdit(testing::fileChangeReplacingLines(sample, {{1, {"    let title: String\n"}}})));

    const auto outcome = host.runOnFile("Kiv", source);
    EXPECT_FALSE(outcome.changed);
    EXPECT_EQ(contentOf(source), edited);
    const std::string failure = "Line 1 content does not match expected content for removal. Expected: 'let name: "
                                "String', Actual: 'var name: String'";
    EXPECT_THAT(bodies(peer), ElementsAre(fetchRequest, resultRequest(R"({"type":"applyEditResult","error":")" +
                                                                      failure + R"("})")));
    // The same failure text is also written to kiv's log as an error.
    EXPECT_THAT(kivLog(), HasSubstr("[Error] Failed to apply edit: " + failure + "\n"));
}

TEST_F(KivEndToEndTests, TheFilesFormattingSettingsReachTheHostApp) {
    const fs::path source = file("Greeter.swift", sample);
    queue(ExtensionInput::getFormattingMetadata());
    // Tab width, indentation width and tab use are set to different values so that each one is
    // seen to reach its own field.
    host.runOnFile("Kiv", source, {.tabWidth = 2, .indentationWidth = 3, .usesTabsForIndentation = true});
    EXPECT_THAT(bodies(peer),
                ElementsAre(fetchRequest, resultRequest(R"({"type":"formattingMetadataResult","metadata":{"tabSize":2,)"
                                                        R"("indentSize":3,"usesTabsForIndentation":true,)"
                                                        R"("uti":"public.swift-source"}})")));
    EXPECT_EQ(contentOf(source), sample);
}

TEST_F(KivEndToEndTests, AReloadEndsKivAfterItsCompletionAndTheNextListComesFromANewKiv) {
    // Before any shortcut is stored, Kiv is the only command.
    EXPECT_THAT(host.commandDefinitions(), ElementsAre(EditorCommand{"_kiv.KivCommand",
                                                                     "dev.quorin.tolvane.Extension-kiv.KivCommand",
                                                                     "Kiv"}));
    const pid_t first = *host.extensionProcessIdentifier();
    queue(ExtensionInput::reloadSettings());
    // The completion arrives: kiv ended only after it.
    const auto completion = host.perform("Kiv", {.lines = {std::string("x\n")}});
    EXPECT_EQ(completion.error, std::nullopt);
    EXPECT_THAT(bodies(peer), ElementsAre(fetchRequest, resultRequest(R"({"type":"reloadSettingsResult"})")));
    // The wait is bounded at 20 seconds, and a zero exit status is expected.
    EXPECT_EQ(host.waitForExtensionToEnd(std::chrono::seconds(20)), ProcessTermination::exited(0))
        << "an orderly exit, not a crash";
    EXPECT_THAT(kivLog(), HasSubstr("[Error] Killing extension to reload settings\n"));

    // Shortcut 3 appears as UserDefinedXcodeShortcut3Command, listed ahead of Kiv, in the list the
    // new kiv process gives.
    storeShortcuts({{"Build", "make -C app", 3}});
    EXPECT_THAT(host.commandDefinitions(),
                ElementsAre(EditorCommand{"_kiv.UserDefinedXcodeShortcut3Command",
                                          "dev.quorin.tolvane.Extension-kiv.UserDefinedXcodeShortcut3Command", "Build"},
                            EditorCommand{"_kiv.KivCommand", "dev.quorin.tolvane.Extension-kiv.KivCommand", "Kiv"}));
    EXPECT_NE(*host.extensionProcessIdentifier(), first);
}

TEST_F(KivEndToEndTests, AShortcutCommandHandsTheHostAppItsIdentifierAndShellCommand) {
    storeShortcuts({{"Build", "make -C app", 3}});
    const auto completion =
        host.perform("dev.quorin.tolvane.Extension-kiv.UserDefinedXcodeShortcut3Command", {});
    EXPECT_EQ(completion.error, std::nullopt);
    EXPECT_THAT(bodies(peer),
                ElementsAre(R"({"command":"executeUserDefinedShortcut","input":{"shortcutId":"user_defined_shortcut_3",)"
                            R"("shellCommand":"make -C app"}})"));
}

// A kiv bundle whose host app has an identifier of its own, so that no host
// app of another test on this machine counts as running already.
fs::path kivServingHostApp(const fs::path& folder, const std::string& hostAppIdentifier) {
    // kivServingHostApp copies the kiv executable into a new bundle and rewrites only
    // HOST_APP_BUNDLE_IDENTIFIER in the copied Info.plist.
    const fs::path bundle = folder / "kiv.app";
    fs::create_directories(bundle / "Contents" / "MacOS");
    fs::copy_file(KIV_EXECUTABLE, bundle / "Contents" / "MacOS" / "kiv");
    auto info = *readInfoPlist(fs::path(KIV_EXTENSION_BUNDLE) / "Contents" / "Info.plist");
    info.insert_or_assign("HOST_APP_BUNDLE_IDENTIFIER", PropertyListValue(hostAppIdentifier));
    testing::writeFile(bundle / "Contents" / "Info.plist", propertyListXML(info));
    return bundle;
}

TEST_F(KivEndToEndTests, WithNobodyListeningTheHostAppIsOpenedAndTheCommandStillCompletes) {
    {
        // This peer publishes its port and is then destroyed, so the shared suite points at a port
        // with no listener.
        Peer gone;
        gone.publishPort(sharedSuite);
    }
    // The process id makes the identifier unique to this test run.
    const std::string hostAppIdentifier = "dev.quorin.tolvane.e2e-" + std::to_string(::getpid());
    const fs::path hostApp =
        testing::installTestApplication(home.path() / "Applications", "tolvane", hostAppIdentifier);
    const fs::path source = file("Greeter.swift", sample);
    EditorHost host({.extension = kivServingHostApp(home.path(), hostAppIdentifier),
                     .extensionLog = home.path() / "kiv.log"});

    const auto outcome = host.runOnFile("Kiv", source);
    EXPECT_FALSE(outcome.changed);
    EXPECT_EQ(contentOf(source), sample);
    // The launch is awaited only after the command has completed, since kiv opens the app without
    // waiting for it.
    const auto launch = testing::awaitTestApplicationLaunch(hostApp);
    ASSERT_TRUE(launch) << "the host app did not run; kiv said:\n" << kivLog();
    // The launched test app is killed and reaped so that it does not outlive the test.
    EXPECT_TRUE(testing::killAndAwaitReaping(launch->processIdentifier));
    EXPECT_THAT(kivLog(), HasSubstr("[Info] Opening tolvane\n"));
    EXPECT_THAT(kivLog(), HasSubstr("[Error] Internal action failed: tolvane error: Failed to run.\n"));
}

TEST_F(KivEndToEndTests, AHeldFetchMeetsTheTimeOutAndNothingIsAppliedOrPosted) {
    const fs::path source = file("Greeter.swift", sample);
    // The fetch's reply is held, so kiv's request gets no answer until the test releases it.
    peer.enqueue(Peer::heldUntilReleased(Peer::wrapped(JSONEncoder().encode(ExtensionInput::applyEdit(
        testing::fileChangeReplacingLines(sample, {{0, {"struct Welcomer {\n"}}}))))));

    const auto started = std::chrono::steady_clock::now();
    const auto outcome = host.runOnFile("Kiv", source);
    // The command takes at least two seconds, which shows that the time-out ended it rather than a
    // reply.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "completed before the time-out";
    EXPECT_FALSE(outcome.changed);
    EXPECT_EQ(contentOf(source), sample);
    // kiv hangs up on the cancelled fetch, and the peer must see that before the held reply is
    // released.
    EXPECT_TRUE(peer.waitForClosedByClient(1)) << "the cancelled fetch hung up";
    peer.release();
    // Releasing the reply afterwards brings no result request, because kiv has already given up.
    EXPECT_THAT(bodies(peer), ElementsAre(fetchRequest)) << "no result posted";
}

// Nor, after a command has talked to the host app, curl and the TLS library
// it pulls in: kiv's requests go to loopback only.
TEST_F(KivEndToEndTests, TheKivProcessHasNotLoadedJavaScriptCoreCurlOrLibcrypto) {
    const fs::path source = file("Greeter.swift", sample);
    queue(ExtensionInput::applyEdit(testing::fileChangeReplacingLines(sample, {{0, {"struct Welcomer {\n"}}})));
    // The edit must apply and both requests must be made, so the check below covers a process that
    // has already talked to the host app.
    ASSERT_TRUE(host.runOnFile("Kiv", source).changed);
    ASSERT_THAT(bodies(peer), SizeIs(2));
    const pid_t kiv = *host.extensionProcessIdentifier();
    // /proc/<pid>/maps lists the files mapped into the running kiv process.
    const std::string maps = contentOf("/proc/" + std::to_string(kiv) + "/maps");
    // The executable's own name must appear, which shows that the maps were actually read.
    ASSERT_THAT(maps, HasSubstr("kiv"));
    for (const char* library : {"javascriptcore", "libcurl", "libcrypto"})
        EXPECT_THAT(maps, ::testing::Not(HasSubstr(library)));

    // readelf -d prints the dynamic section, where each library the executable links against
    // appears as a NEEDED entry.
    const auto needed = runProcess({.program = "readelf", .arguments = {"-d", KIV_EXECUTABLE}});
    ASSERT_TRUE(needed.termination.succeeded());
    // At least one NEEDED entry must be present, so the absence checks that follow mean something.
    ASSERT_THAT(needed.standardOutput, HasSubstr("(NEEDED)"));
    for (const char* library : {"javascriptcore", "libcurl", "libcrypto"})
        EXPECT_THAT(needed.standardOutput, ::testing::Not(HasSubstr(library)));
}

// The host app that runs the shortcut is a real one over the editor's state,
// so it, not the fixture's peer, publishes the port. The selected lines come
// from that state, not from the buffer the editor sends.
TEST(KivShortcutEndToEnd, TheShortcutsCommandGetsTheEditorsFileAndSelectionAsItsEnvironment) {
    testing::TemporaryHome home;
    testing::ShortcutRepository scene;
    // The host app answers from the scene's observed editor state and runs commands through a test
    // shell service.
    testing::ShortcutHostApp hostApp(MockXcodeObserver::create(scene.observedState()),
                                     testing::TestShellService::create());
    // The host app publishes its own port, so kiv reaches it directly without a fixture peer.
    hostApp.publishPort(sharedSuite);
    storeShortcuts({{"Environment", scene.writeEnvironmentCommand(), 0}});
    EditorHost host{{.extension = KIV_EXTENSION_BUNDLE, .extensionLog = home.path() / "kiv.log"}};

    const auto completion = host.perform("dev.quorin.tolvane.Extension-kiv.UserDefinedXcodeShortcut0Command", {});
    EXPECT_EQ(completion.error, std::nullopt);
    // The wait is for one execution, and on a time-out the failure message includes kiv's log.
    ASSERT_TRUE(hostApp.waitForExecutions(1)) << "kiv said:\n" << contentOf(home.path() / "kiv.log");
    EXPECT_EQ(hostApp.executions()[0].input.shortcutId, "user_defined_shortcut_0");
    EXPECT_EQ(hostApp.executions()[0].input.shellCommand, scene.writeEnvironmentCommand());
    EXPECT_EQ(hostApp.executions()[0].error, std::nullopt);
    // The shell command wrote the variables it received, and they must equal those the scene
    // expects from the editor's state.
    EXPECT_EQ(scene.writtenVariables(), scene.expectedVariables());
    // The file name reached the shell command only as data, never as code to run.
    EXPECT_FALSE(scene.fileNameRanAsCode());
}

}  // namespace
}  // namespace tolvane
