/*
 * Runs each command line through `/bin/sh -c` with the process runner and turns the outcome into a
 * `CommandExecutionResult`. The working folder and environment are set on the invocation, never
 * spliced into the line. A signal death becomes status 128 plus its number, and each captured
 * stream is trimmed by `reported`.
 */
#include "TestShellService.h"

#include "AppFoundation.h"
#include "Process.h"

#include <string>

namespace tolvane::testing {

namespace {

// Removes one trailing line break; an empty text becomes none.
std::optional<std::string> reported(std::string text) {
    // "\r\n" is tested first so both characters go: "a\r\n" gives "a", while "a\n\n" gives "a\n"
    // because only one break is removed.
    if (text.ends_with("\r\n")) {
        text.resize(text.size() - 2);
    } else if (text.ends_with('\n')) {
        text.pop_back();
    }
    // After trimming, both "" and "\n" are reported as none.
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

CommandExecutionResult TestShellService::run(const std::string& commandLine, const std::optional<std::string>& cwd,
                                             bool, const std::optional<Environment>& env, const OutputHandler&) {
    // The line is a single argument after `-c`, so only the shell parses it.
    ProcessInvocation invocation{.program = "/bin/sh", .arguments = {"-c", commandLine}};
    if (cwd) invocation.workingFolder = *cwd;
    // The given variables replace the inherited environment instead of adding to it; without them
    // the child inherits.
    if (env) invocation.environment = ProcessEnvironment::exactly({env->begin(), env->end()});
    ProcessOutcome outcome =
        runProcess(invocation, {.maximumOutputBytes = maximumOutputBytes, .keepsStandardError = true});
    const ProcessTermination& ended = outcome.termination;
    // Killed by signal 9, the child reports 128 + 9 = 137.
    const std::int32_t exitCode = ended.reason == ProcessTermination::Reason::exited ? ended.value : 128 + ended.value;
    return CommandExecutionResult{exitCode, reported(std::move(outcome.standardOutput)),
                                  reported(std::move(outcome.standardError)), reported(std::move(outcome.mergedOutput))};
}

std::shared_ptr<Execution> TestShellService::start(const std::string&, const std::optional<std::string>&,
                                                   const std::optional<Environment>&) {
    // Every call throws; commands here only run to their end through `run`.
    throw AppError("The test shell service runs commands only to their end");
}

}  // namespace tolvane::testing
