/*
 * Tests of `execute` for user-defined shortcuts: which variables reach the command for each
 * observed editor state, how git is asked for the repository root, what is logged, which errors
 * come out, and a run with a real shell in a real repository. Most tests pair a MockXcodeObserver
 * holding a fixed state with a RecordingShellService that records every call and answers git
 * itself. The cases therefore need no shell, and they check each call's command line, folder,
 * shell mode and environment.
 */
#include "AppFoundation.h"
#include "ExtensionEventsInterface.h"
#include "SystemLog.h"
#include "RecordingShellService.h"
#include "ShortcutRepository.h"
#include "TestShellService.h"
#include "TestSupport.h"
#include "XcodeStateFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace tolvane {
namespace {

using namespace testing;
using Environment = ShellService::Environment;
namespace fs = std::filesystem;

// The exact command line by which execute asks git for the root; the fake matches it literally.
constexpr std::string_view gitCommand = "git rev-parse --show-toplevel";

// Answers git with `root` (or fails when `gitFails`), every other command
// with a status of 0 and no output.
RecordingShellService answeringGit(std::optional<std::string> root, bool gitFails = false) {
    // When root is none, the answer has status 128 rather than 0. With gitFails the call throws
    // instead, as a shell service that cannot run git would.
    return RecordingShellService([=](const RecordingShellService::Call& call) -> CommandExecutionResult {
        if (call.commandLine != gitCommand) return {};
        if (gitFails) throw AppError("git is not installed");
        return {root ? 0 : 128, root, std::nullopt, root};
    });
}

// Its command line must reach the shell unchanged in every case; its id plays no part.
const UserDefinedXcodeShortcutExecutionInput shortcut{"shortcut-1", "make lint"};

// A workspace at /Users/a/repo whose focused tab shows `file`.
AXState<XcodeState> focusedFile(const fs::path& file, std::vector<XcodeEditorState> editors = {}) {
    // The editors default to none, so no selection variables are made unless a case passes some.
    return observedWorkspace(workspaceState("/Users/a/repo/App.xcodeproj", true, std::move(editors),
                                            {tabState(file.filename().string(), true, file)}));
}

// One row of the table below: the observed state, git's answer, and the environment the command
// must get.
struct VariablesCase {
    const char* label;
    AXState<XcodeState> state;
    std::optional<std::string> gitRoot;
    bool gitFails;
    Environment expected;
    // Where git was asked; none: not asked.
    std::optional<std::string> gitFolder;
};

TEST(UserDefinedShortcutExecution, HandsTheEditorsStateToTheCommandAsVariables) {
    // The tab's path is a URL path with "%20"; the expected FILEPATH shows it decoded to a space.
    const fs::path myFile = asURLWithPath("/Users/a/repo/Sources/My%20File.swift");
    const std::string project = "/Users/a/repo/App.xcodeproj";
    const std::string swiftFile = "/Users/a/repo/Sources/A.swift";
    const auto editorWith = [](std::vector<CursorRange> selections) {
        return std::vector{editorState("A.swift", true, std::move(selections))};
    };
    // A root must be a whole leading path component and is used as git gave it, so "/Users/a/rep"
    // or a root with a trailing line break yields the whole path. An empty root, no root or a
    // throwing git drops FILEPATH_FROM_GIT_ROOT. Line -1 plus one gives "0", and the int64 maximum
    // plus one prints as 9223372036854775808 without overflow. Only the first editor's first
    // selection counts. Unknown or unpermitted states give no variables, and git is asked only
    // when a file is known, from that file's folder.
    const VariablesCase cases[] = {
        {"a percent-encoded file name inside a repository",
         focusedFile(myFile),
         "/Users/a/repo",
         false,
         {{"FILEPATH", "/Users/a/repo/Sources/My File.swift"},
          {"FILEPATH_FROM_GIT_ROOT", "Sources/My File.swift"},
          {"XCODE_PROJECT_PATH", project}},
         "/Users/a/repo/Sources"},
        {"the root again further in the path is kept",
         focusedFile("/a/b/a/c.swift"),
         "/a",
         false,
         {{"FILEPATH", "/a/b/a/c.swift"}, {"FILEPATH_FROM_GIT_ROOT", "b/a/c.swift"}, {"XCODE_PROJECT_PATH", project}},
         "/a/b/a"},
        {"a root ending in a line break is no prefix: the whole path",
         focusedFile(swiftFile),
         "/Users/a/repo\n",
         false,
         {{"FILEPATH", swiftFile}, {"FILEPATH_FROM_GIT_ROOT", swiftFile}, {"XCODE_PROJECT_PATH", project}},
         "/Users/a/repo/Sources"},
        {"a root the path is not inside: the whole path",
         focusedFile(swiftFile),
         "/Users/a/rep",
         false,
         {{"FILEPATH", swiftFile}, {"FILEPATH_FROM_GIT_ROOT", swiftFile}, {"XCODE_PROJECT_PATH", project}},
         "/Users/a/repo/Sources"},
        {"an empty root leaves the variable out",
         focusedFile(swiftFile),
         "",
         false,
         {{"FILEPATH", swiftFile}, {"XCODE_PROJECT_PATH", project}},
         "/Users/a/repo/Sources"},
        {"no root leaves the variable out",
         focusedFile(swiftFile),
         std::nullopt,
         false,
         {{"FILEPATH", swiftFile}, {"XCODE_PROJECT_PATH", project}},
         "/Users/a/repo/Sources"},
        {"git that cannot be asked leaves the variable out",
         focusedFile(swiftFile),
         "/Users/a/repo",
         true,
         {{"FILEPATH", swiftFile}, {"XCODE_PROJECT_PATH", project}},
         "/Users/a/repo/Sources"},
        {"a caret on 0-based line 4",
         focusedFile(swiftFile, editorWith({CursorRange::cursor(CursorPosition(4, 7))})),
         std::nullopt,
         false,
         {{"FILEPATH", swiftFile},
          {"XCODE_PROJECT_PATH", project},
          {"SELECTED_LINE_NUMBER_START", "5"},
          {"SELECTED_LINE_NUMBER_END", "5"}},
         "/Users/a/repo/Sources"},
        {"the first of two selections, from line 2 to line 7",
         focusedFile(swiftFile, editorWith({CursorRange(CursorPosition(2, 3), CursorPosition(7, 0)),
                                            CursorRange::cursor(CursorPosition(9, 0))})),
         std::nullopt,
         false,
         {{"FILEPATH", swiftFile},
          {"XCODE_PROJECT_PATH", project},
          {"SELECTED_LINE_NUMBER_START", "3"},
          {"SELECTED_LINE_NUMBER_END", "8"}},
         "/Users/a/repo/Sources"},
        {"lines at the ends of the 64-bit range",
         focusedFile(swiftFile, editorWith({CursorRange(CursorPosition(-1, 0),
                                                        CursorPosition(std::numeric_limits<std::int64_t>::max(), 0))})),
         std::nullopt,
         false,
         {{"FILEPATH", swiftFile},
          {"XCODE_PROJECT_PATH", project},
          {"SELECTED_LINE_NUMBER_START", "0"},
          {"SELECTED_LINE_NUMBER_END", "9223372036854775808"}},
         "/Users/a/repo/Sources"},
        {"a first editor without selections, though a later one has some",
         observedWorkspace(workspaceState(project, true,
                                          {editorState("A.swift", false),
                                           editorState("B.swift", true, {CursorRange::cursor(CursorPosition(1, 0))})},
                                          {tabState("B.swift", true, "/Users/a/repo/B.swift")})),
         std::nullopt,
         false,
         {{"FILEPATH", "/Users/a/repo/B.swift"}, {"XCODE_PROJECT_PATH", project}},
         "/Users/a/repo"},
        {"no focused tab: only the project", observedWorkspace(workspaceState(project, true)), "/Users/a/repo", false,
         {{"XCODE_PROJECT_PATH", project}}, std::nullopt},
        {"an unknown state: nothing", AXState<XcodeState>::unknown(), "/Users/a/repo", false, {}, std::nullopt},
        {"no permission: nothing", AXState<XcodeState>::missingAXPermission(), "/Users/a/repo", false, {},
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto observer = MockXcodeObserver::create(c.state);
        RecordingShellService shell = answeringGit(c.gitRoot, c.gitFails);
        execute(shortcut, *observer, shell);

        // Two calls when a file is known (git, then the command), otherwise the command alone.
        ASSERT_EQ(shell.calls.size(), c.gitFolder ? 2u : 1u) << c.label;
        if (c.gitFolder) {
            const auto& git = shell.calls.front();
            EXPECT_EQ(git.commandLine, gitCommand) << c.label;
            EXPECT_EQ(git.cwd, c.gitFolder) << c.label;
            // git runs outside the interactive shell, with no extra variables, in the file's
            // folder.
            EXPECT_FALSE(git.useInteractiveShell) << c.label;
            EXPECT_EQ(git.env, std::nullopt) << c.label;
        }
        const auto& command = shell.calls.back();
        EXPECT_EQ(command.commandLine, "make lint") << c.label;
        // The command always comes last and runs in the interactive shell, with no working folder
        // and the variables as its env.
        EXPECT_EQ(command.cwd, std::nullopt) << c.label;
        EXPECT_TRUE(command.useInteractiveShell) << c.label;
        EXPECT_EQ(command.env, c.expected) << c.label;
    }
}

TEST(UserDefinedShortcutExecution, LogsTheCommandAndItsVariablesEscaped) {
    ScopedLogCapture capture;
    auto observer = MockXcodeObserver::create(AXState<XcodeState>::unknown());
    RecordingShellService shell = answeringGit(std::nullopt);
    execute(shortcut, *observer, shell);
    // An unknown state gives no variables, and the empty map prints as [:].
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{
                                   "[Log] Preparing to execute user defined Xcode shortcut command: make lint",
                                   "[Log] Executing command with environment variables: [:]",
                               }));

    // Pairs in the map's order; quotes, backslashes and control characters
    // escaped, other text as it is.
    capture.sink().clear();
    // The mock's publisher replaces the observed state. The second execute sees a project path
    // with a quote and a backslash, and a file name with é, a line break, a tab, ESC and DEL.
    observer->mutableStatePublisher().send(
        observedWorkspace(workspaceState("/p/Proj\"ect\\1", true, {}, {tabState("x", true, "/p/é\n\t\x1b\x7f.swift")})));
    execute(shortcut, *observer, shell);
    EXPECT_EQ(capture.texts().back(),
              "[Log] Executing command with environment variables: [\"FILEPATH\": \"/p/é\\n\\t\\u{1B}\\u{7F}.swift\", "
              "\"XCODE_PROJECT_PATH\": \"/p/Proj\\\"ect\\\\1\"]");
}

// If execute read the state twice, FILEPATH and FILEPATH_FROM_GIT_ROOT could name different files;
// here any second read sees B.swift.
TEST(UserDefinedShortcutExecution, BothPathsComeFromOneReadOfTheFocusedTab) {
    // No focused tab: the file is found by listing the workspace, and every
    // listing moves the focus on to the next editor, as a tab switch would.
    auto stateFocusing = [](const std::string& fileName) {
        return observedWorkspace(workspaceState(
            "/r/App.xcodeproj", true, {editorState("A.swift", fileName == "A.swift"), editorState("B.swift", fileName == "B.swift")}));
    };
    auto observer = MockXcodeObserver::create(stateFocusing("A.swift"));
    // A weak pointer, so the callback handed to the observer does not own the observer.
    std::weak_ptr<MockXcodeObserver> weakObserver = observer;
    int listings = 0;
    observer->setOnListFiles([&](const fs::path&, std::optional<double>) {
        ++listings;
        if (auto strong = weakObserver.lock()) strong->mutableStatePublisher().send(stateFocusing("B.swift"));
        return ListFilesResult{{"/r/A.swift", "/r/B.swift"}, WorkspaceType::directory, "/r"};
    });
    RecordingShellService shell = answeringGit("/r");
    execute(shortcut, *observer, shell);
    // One listing, and both variables naming A.swift, show the file was looked up once and both
    // paths came from that one answer.
    EXPECT_EQ(listings, 1);
    ASSERT_TRUE(shell.calls.back().env);
    const Environment& env = *shell.calls.back().env;
    EXPECT_EQ(env.at("FILEPATH"), "/r/A.swift");
    EXPECT_EQ(env.at("FILEPATH_FROM_GIT_ROOT"), "A.swift");
}

// A non-zero status builds the message from stderr, or "No error output" when stderr is empty.
// stdout is ignored, and stderr with status 0 is no failure.
TEST(UserDefinedShortcutExecution, AStatusOtherThanZeroIsThrownAndAFailureToRunPassesUnchanged) {
    auto observer = MockXcodeObserver::create(AXState<XcodeState>::unknown());
    auto shell = TestShellService::create();
    const struct {
        std::string command;
        std::optional<std::string> error;
    } cases[] = {
        {"exit 3", "Command exited with code 3: No error output"},
        {"echo 'it broke' >&2; echo output; exit 4", "Command exited with code 4: it broke"},
        {"echo 'only a warning' >&2", std::nullopt},
    };
    // A case expecting an error fails at EXPECT_FALSE if execute returns; any exception other than
    // AppError escapes and fails the test.
    for (const auto& c : cases) {
        try {
            execute({"s", c.command}, *observer, *shell);
            EXPECT_FALSE(c.error) << c.command;
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), c.error) << c.command;
            EXPECT_EQ(error.llmMessage(), c.error) << c.command;
            // The AppError carries the same text for llmMessage and wraps no underlying error.
            EXPECT_FALSE(error.underlyingError()) << c.command;
        }
    }

    // An error type of the test's own, so EXPECT_THROW proves the shell's exception reaches the
    // caller with its type intact, not rewrapped as AppError.
    struct ShellGone final : Error {
        std::string localizedDescription() const override { return "no shell"; }
    };
    RecordingShellService failing([](const RecordingShellService::Call&) -> CommandExecutionResult {
        throw ShellGone();
    });
    EXPECT_THROW(execute(shortcut, *observer, failing), ShellGone);
}

// The host app's side of a shortcut with a real shell and a real repository:
// the file name's space survives, the path from the root is git's, and the
// values reach the command only as its environment.
TEST(UserDefinedShortcutExecution, RunsTheCommandWithTheVariablesInARealRepository) {
    ShortcutRepository scene;
    auto observer = MockXcodeObserver::create(scene.observedState());
    // A real shell runs the command, which dumps its environment to a file the scene reads back.
    execute({"s", scene.writeEnvironmentCommand()}, *observer, *TestShellService::create());
    EXPECT_EQ(scene.writtenVariables(), scene.expectedVariables());
    // The `touch` in the file name must not have run anywhere, showing the values were never
    // spliced into a command line.
    EXPECT_FALSE(scene.fileNameRanAsCode());
}

}  // namespace
}  // namespace tolvane
