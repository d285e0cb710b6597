#pragma once
// Running git for the diff engine: always from an argument vector (no shell,
// so no text or path can change what runs), from a working folder the call
// chooses, and read by its exit status rather than by what it printed.
//
// Safe from any thread.
#include "Process.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::FileDiff::detail {

struct GitInvocation {
    std::vector<std::string> arguments;
    std::filesystem::path workingFolder;
    ProcessEnvironment::Variables environment;
    std::size_t maximumOutputBytes = std::size_t{64} << 20;
};

// Runs git to its end. A git that cannot be started, or whose output passes
// the cap, throws `DiffError::message` naming the failure.
ProcessOutcome runGit(const GitInvocation& invocation);

// The arguments every `git diff --no-index` of the engine starts with: no
// colours, and neither an external diff tool, a text conversion nor a guess
// that a file is binary may stand in for the diff.
std::vector<std::string> diffArguments();

// What a `git diff --no-index` run found: exit status 0 means the files are
// equal (the empty text); status 1 with output means they differ (the
// output, trimmed at both ends as a shell command's output is). Anything else
// throws `DiffError::message`: status 1 without output (git could not read a
// file), any other status or a signal, output that is not UTF-8. The error's
// detail is the end of git's standard error.
std::string readDiffOutcome(const ProcessOutcome& outcome);

// The diff without the header of its first file: through its "+++" line, or
// up to the next "diff --git" line when it has none (an empty new file). In
// the usual case these are its first four lines.
std::string_view droppingFirstFileHeader(std::string_view diff);

}  // namespace tolvane::FileDiff::detail
