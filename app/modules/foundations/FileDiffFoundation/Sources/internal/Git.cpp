/*
 * Runs git for the diff engine and reads what a `git diff --no-index` run left behind. `runGit`
 * builds one process request from a `GitInvocation`, gives it the inherited environment minus the
 * repository variables, and turns a `ProcessError` into a `DiffError`. `readDiffOutcome` then maps
 * the exit status and output of that run to the diff text or to an error.
 * `droppingFirstFileHeader` cuts the first file's header from that text.
 */
#include "internal/Git.h"

#include "DiffError.h"
#include "Unicode.h"

#include <fmt/format.h>

namespace tolvane::FileDiff::detail {

namespace {

// The detail for a `DiffError`: nothing when git wrote nothing to standard error, so an empty tail
// never shows up as an empty detail.
std::optional<std::string> tail(const ProcessOutcome& outcome) {
    if (outcome.standardErrorTail.empty()) return std::nullopt;
    return outcome.standardErrorTail;
}

// What git itself clears before it works in another repository: inherited,
// these would point the engine's git at the caller's repository (a rebase
// would commit into it and rewrite its working tree) or add settings to it.
const ProcessEnvironment::Names& repositoryVariables() {
    // A function-local static, built once on first use and then shared by every call.
    static const ProcessEnvironment::Names names{
        "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_CONFIG", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT",
        "GIT_OBJECT_DIRECTORY", "GIT_DIR", "GIT_WORK_TREE", "GIT_IMPLICIT_WORK_TREE", "GIT_GRAFT_FILE",
        "GIT_INDEX_FILE", "GIT_NO_REPLACE_OBJECTS", "GIT_REPLACE_REF_BASE", "GIT_PREFIX",
        "GIT_INTERNAL_SUPER_PREFIX", "GIT_SHALLOW_FILE", "GIT_COMMON_DIR"};
    return names;
}

}  // namespace

ProcessOutcome runGit(const GitInvocation& invocation) {
    try {
        return runProcess({.program = "git",
                           .arguments = invocation.arguments,
                           .workingFolder = invocation.workingFolder,
                           .environment = ProcessEnvironment::inheritedWith(invocation.environment, repositoryVariables())},
                          {.maximumOutputBytes = invocation.maximumOutputBytes});
    } catch (const ProcessError& error) {
        // The two messages tell a git that never started apart from one that started and then
        // failed. The debug description goes along only when it holds something.
        throw DiffError::message(error.kind() == ProcessError::Kind::cannotStart
                                     ? "git could not be run: " + error.localizedDescription()
                                     : "git failed: " + error.localizedDescription(),
                                 error.debugDescription().empty() ? std::nullopt
                                                                  : std::optional(error.debugDescription()));
    }
}

std::vector<std::string> diffArguments() {
    return {"diff", "--no-index", "--no-color", "--no-ext-diff", "--no-textconv", "--text"};
}

std::string readDiffOutcome(const ProcessOutcome& outcome) {
    const ProcessTermination& end = outcome.termination;
    // The signal is checked before the status because `value` then holds a signal number, and a
    // signal numbered 1 must not read as "the files differ".
    if (end.reason == ProcessTermination::Reason::signaled) {
        throw DiffError::message(fmt::format("git diff was ended by signal {}.", end.value), tail(outcome));
    }
    // Status 0 means equal files, and whatever was printed is ignored.
    if (end.value == 0) return {};
    const std::string_view output = unicode::trimmingWhitespaceAndNewlines(outcome.standardOutput);
    if (end.value != 1) {
        throw DiffError::message(fmt::format("git diff failed with exit status {}.", end.value), tail(outcome));
    }
    // This is judged after trimming, so output made only of whitespace counts as no diff at all.
    if (output.empty()) {
        throw DiffError::message("git diff failed: it found a difference but wrote no diff, so it could not read "
                                 "the files.",
                                 tail(outcome));
    }
    if (!unicode::isValidUTF8(output)) {
        throw DiffError::message("git diff wrote a diff that is not UTF-8 text.", tail(outcome));
    }
    // Copied out, because `output` views into `outcome`'s storage.
    return std::string(output);
}

std::string_view droppingFirstFileHeader(std::string_view diff) {
    // The first line is the file's "diff --git" line.
    std::size_t lineStart = diff.find('\n');
    while (lineStart != std::string_view::npos) {
        ++lineStart;
        const std::string_view rest = diff.substr(lineStart);
        if (rest.starts_with("diff --git ") || rest.starts_with("@@")) return rest;
        const std::size_t lineEnd = diff.find('\n', lineStart);
        // A "+++" line with no line feed after it leaves nothing of the diff.
        if (rest.starts_with("+++ ")) return lineEnd == std::string_view::npos ? "" : diff.substr(lineEnd + 1);
        lineStart = lineEnd;
    }
    // The header never ended, so no body is returned. This also covers a diff with no line feed at
    // all.
    return {};
}

}  // namespace tolvane::FileDiff::detail
