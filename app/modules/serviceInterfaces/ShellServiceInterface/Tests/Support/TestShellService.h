#pragma once
// A shell service for tests: runs the command line with `/bin/sh -c` through
// the process runner.
//
// - `env`, when given, is the child's whole environment; without it the
//   child inherits this process's.
// - `cwd`, when given, is set in the child; the line never carries it.
// - The interactive-shell flag changes nothing; no output handler is called.
// - Standard input is empty. Standard output and standard error are read
//   whole; the merged output interleaves them in the order they arrived. Each
//   text loses one trailing line break, and an empty text is reported as none.
// - A child killed by a signal ends with status 128 + the signal's number. A
//   command that cannot be started, or that writes more than 16 MiB to either
//   stream (it is killed), throws `ProcessError`.
//
// Safe to use from several threads at once.
#include "ShellServiceInterface.h"

#include <cstddef>
#include <memory>

namespace tolvane::testing {

class TestShellService final : public ShellService {
public:
    static constexpr std::size_t maximumOutputBytes = 16 * 1024 * 1024;

    static std::shared_ptr<TestShellService> create() { return std::make_shared<TestShellService>(); }

    using ShellService::run;
    CommandExecutionResult run(const std::string& commandLine, const std::optional<std::string>& cwd,
                               bool useInteractiveShell, const std::optional<Environment>& env,
                               const OutputHandler& handler) override;
    // None: the commands run with only the variables they are given.
    Environment interactiveShellEnvironment() override { return {}; }
    // Not offered: throws an `AppError`.
    std::shared_ptr<Execution> start(const std::string& commandLine, const std::optional<std::string>& cwd,
                                     const std::optional<Environment>& env) override;
};

}  // namespace tolvane::testing
