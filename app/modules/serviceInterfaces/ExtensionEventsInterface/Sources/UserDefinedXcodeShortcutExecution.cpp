#include "UserDefinedXcodeShortcutExecution.h"

#include "internal/EnvironmentDescription.h"

#include "AppFoundation.h"
#include "LoggingServiceInterface.h"

#include <fmt/format.h>

#include <string_view>

namespace tolvane {

namespace {

// The file's path below the root of its git repository, or none when git
// names no root. A path outside the root it names is given whole.
std::optional<std::string> pathFromGitRoot(const std::filesystem::path& file, ShellService& shellService) {
    std::optional<std::string> root;
    try {
        root = shellService.stdout("git rev-parse --show-toplevel", file.parent_path().string(), false, std::nullopt);
    } catch (...) {
        // Git could not be asked: the variable is left out, unlogged.
        return std::nullopt;
    }
    // An empty root would make every path "relative" to it.
    if (!root || root->empty()) return std::nullopt;
    const std::string prefix = *root + "/";
    const std::string path = file.string();
    if (!path.starts_with(prefix)) return path;
    return path.substr(prefix.size());
}

// The 0-based line as a 1-based decimal, exact for every 64-bit value.
std::string oneBasedLine(std::int64_t line) { return fmt::format("{}", static_cast<__int128>(line) + 1); }

ShellService::Environment editorEnvironment(const AXState<XcodeState>& snapshot, XcodeObserver& xcodeObserver,
                                            ShellService& shellService) {
    ShellService::Environment environment;
    // Read once: both variables name the same file even if the tab changes.
    if (auto file = xcodeObserver.focusedTabURL()) {
        environment["FILEPATH"] = file->string();
        if (auto relative = pathFromGitRoot(*file, shellService)) environment["FILEPATH_FROM_GIT_ROOT"] = *relative;
    }
    auto workspace = focusedWorkspace(snapshot);
    if (!workspace) return environment;
    environment["XCODE_PROJECT_PATH"] = workspace->url.string();
    // The first editor, focused or not.
    if (!workspace->editors.empty() && !workspace->editors.front().selections.empty()) {
        const CursorRange& selection = workspace->editors.front().selections.front();
        environment["SELECTED_LINE_NUMBER_START"] = oneBasedLine(selection.start.line);
        environment["SELECTED_LINE_NUMBER_END"] = oneBasedLine(selection.end.line);
    }
    return environment;
}

}  // namespace

void execute(const UserDefinedXcodeShortcutExecutionInput& input, XcodeObserver& xcodeObserver,
             ShellService& shellService) {
    auto logger = defaultLogger();
    logger->log("Preparing to execute user defined Xcode shortcut command: " + input.shellCommand);
    const AXState<XcodeState> snapshot = xcodeObserver.state();
    const ShellService::Environment environment = editorEnvironment(snapshot, xcodeObserver, shellService);
    logger->log("Executing command with environment variables: " +
                extension_events_internal::environmentDescription(environment));

    // The variables travel as the command's environment, never in its text.
    const CommandExecutionResult result = shellService.run(input.shellCommand, std::nullopt, true, environment);
    if (result.exitCode != 0) {
        throw AppError(fmt::format("Command exited with code {}: {}", result.exitCode,
                                   result.stderr.value_or("No error output")));
    }
}

}  // namespace tolvane
