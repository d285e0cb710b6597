#pragma once
// `ShellService`: the interface through which the system runs shell
// commands. The host app implements it; the shortcut execution is its user.
//
// `run` (the one command-running operation) runs a command line to its end
// and gives its exit status and output. A command that runs and ends with a
// non-zero status is a result, not an error; a command that cannot be run at
// all is thrown. Which shell runs the line, what an interactive shell means,
// whether `env` adds to or replaces the inherited environment, the folder when
// `cwd` is absent, trailing line breaks and empty output are the
// implementation's to decide and document.
//
// The conveniences below it pass all four arguments through with no output
// handler and let every error of `run` pass unchanged.
//
// Implementations are safe to use from any thread. Every command-running
// operation blocks until the command has ended: call it from a task, never
// from the main thread. An implementation that overrides `run` brings the
// convenience back with `using ShellService::run;`.
#include "CommandExecutionResult.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class Execution;

class ShellService {
public:
    using Environment = std::map<std::string, std::string>;
    // Receives output as the command writes it. Every caller in this system
    // passes none.
    using OutputHandler = std::function<void(std::string_view output)>;

    ShellService() = default;
    ShellService(const ShellService&) = delete;
    ShellService& operator=(const ShellService&) = delete;
    virtual ~ShellService() = default;

    // Runs `commandLine` in `cwd` with `env`; through the user's interactive
    // shell when asked.
    virtual CommandExecutionResult run(const std::string& commandLine, const std::optional<std::string>& cwd,
                                       bool useInteractiveShell, const std::optional<Environment>& env,
                                       const OutputHandler& handler) = 0;
    // The environment the user's interactive shell sets up. Blocks. Nothing
    // in this system reads it.
    virtual Environment interactiveShellEnvironment() = 0;
    // Starts `commandLine` and returns at once with a handle on it. Nothing in
    // this system calls it.
    virtual std::shared_ptr<Execution> start(const std::string& commandLine, const std::optional<std::string>& cwd,
                                             const std::optional<Environment>& env) = 0;

    // The result as it is.
    CommandExecutionResult run(const std::string& commandLine, const std::optional<std::string>& cwd,
                               bool useInteractiveShell, const std::optional<Environment>& env);
    // Standard output after a zero exit status (none when there is none);
    // otherwise throws `AppError` "<command> exited with code <status>.
    // Stderr: <stderr, or nil>".
    std::optional<std::string> runAndThrow(const std::string& commandLine, const std::optional<std::string>& cwd,
                                           bool useInteractiveShell, const std::optional<Environment>& env);
    // Standard output, whatever the exit status.
    std::optional<std::string> stdout(const std::string& commandLine, const std::optional<std::string>& cwd,
                                      bool useInteractiveShell, const std::optional<Environment>& env);
};

// A command started by `ShellService::start`. Nothing in this system
// implements, returns or calls it.
class Execution {
public:
    virtual ~Execution() = default;
    // Blocks until the command has ended.
    virtual CommandExecutionResult waitUntilExit() = 0;
    virtual void terminate() = 0;
};

// Writes to a running command's standard input. Nothing in this system
// implements it.
class StandardInputWriter {
public:
    virtual ~StandardInputWriter() = default;
    // Blocks until the bytes are written; may throw.
    virtual void write(const std::vector<std::uint8_t>& bytes) = 0;
    // Ends the input. Blocks.
    virtual void close() = 0;

    // The text's UTF-8 bytes through `write`; throws what it throws.
    void write(std::string_view text);
};

// Marks a sequence of texts that arrive over time. Nothing in this system
// uses it.
class AsyncStringSequence {
public:
    virtual ~AsyncStringSequence() = default;
};

// A dependency scope that offers a shell service. None in this system does.
class ShellServiceProviding {
public:
    virtual ~ShellServiceProviding() = default;
    virtual std::shared_ptr<ShellService> shellService() = 0;
};

}  // namespace tolvane
