/*
 * Builds the scene on disk and reads back what the shortcut command left there. The constructor
 * makes the folder, the file and the git repository, and observedState and expectedVariables both
 * describe that same file. writeEnvironmentCommand makes the shell dump its environment to
 * environment.txt in the temporary folder, which writtenVariables then parses.
 */
#include "ShortcutRepository.h"

#include "Process.h"
#include "XcodeStateFixtures.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace tolvane::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* variableNames[] = {"FILEPATH", "FILEPATH_FROM_GIT_ROOT", "XCODE_PROJECT_PATH",
                                         "SELECTED_LINE_NUMBER_START", "SELECTED_LINE_NUMBER_END"};
// The file name embeds a `touch` of this name, so a shell that ran the name would leave a file
// called so; fileNameRanAsCode looks for it.
constexpr const char* injected = "pwned";

}  // namespace

ShortcutRepository::ShortcutRepository()
    // git names the root by its real path.
    : root_(fs::canonical(folder_.path()) / "repo"),
      file_(root_ / "Sources" / (std::string("My File $(touch ") + injected + ").swift")) {
    writeFile(file_, "let answer = 42\n");
    const ProcessOutcome initialised = runProcess({.program = "git", .arguments = {"init", "-q"}, .workingFolder = root_});
    if (!initialised.termination.succeeded())
        throw std::runtime_error("git init failed: " + initialised.standardErrorTail);
}

AXState<XcodeState> ShortcutRepository::observedState() const {
    const std::string name = file_.filename().string();
    return observedWorkspace(
        workspaceState(root_ / "App.xcodeproj", true,
                       {editorState(name, true, {CursorRange(CursorPosition(2, 0), CursorPosition(7, 3))})},
                       {tabState(name, true, file_)}));
}

std::string ShortcutRepository::writeEnvironmentCommand() const {
    return "env > '" + (folder_.path() / "environment.txt").string() + "'";
}

ShortcutRepository::Variables ShortcutRepository::writtenVariables() const {
    Variables variables;
    std::ifstream written(folder_.path() / "environment.txt");
    // Lines are split at their first "=", so a value holding "=" stays whole. Lines without one,
    // and names outside variableNames, are skipped.
    for (std::string line; std::getline(written, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = line.substr(0, equals);
        if (std::ranges::find(variableNames, name) != std::end(variableNames))
            variables[name] = line.substr(equals + 1);
    }
    return variables;
}

ShortcutRepository::Variables ShortcutRepository::expectedVariables() const {
    return {
        {"FILEPATH", file_.string()},
        {"FILEPATH_FROM_GIT_ROOT", (fs::path("Sources") / file_.filename()).string()},
        {"XCODE_PROJECT_PATH", (root_ / "App.xcodeproj").string()},
        {"SELECTED_LINE_NUMBER_START", "3"},
        {"SELECTED_LINE_NUMBER_END", "8"},
    };
}

bool ShortcutRepository::fileNameRanAsCode() const {
    // A relative `touch` would create the file in the shell's working folder, so three places are
    // checked: the file's folder, the repository root and this process's current folder.
    return fs::exists(file_.parent_path() / injected) || fs::exists(root_ / injected) || fs::exists(injected);
}

}  // namespace tolvane::testing
