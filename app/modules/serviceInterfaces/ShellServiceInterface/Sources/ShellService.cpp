/*
 * Implements the non-virtual conveniences of `ShellService` on top of its virtual five-argument
 * `run`, the JSON form of `CommandExecutionResult`, and the text overload of
 * `StandardInputWriter::write`. Each convenience goes through the same four-argument `run`, so an
 * implementation only supplies the virtual one.
 */
#include "ShellService.h"

#include "AppFoundation.h"

#include <fmt/format.h>

namespace tolvane {

// Keys go out in field order, and an absent text adds no key: {2, none, "no such file", none}
// encodes as {"exitCode":2,"stderr":"no such file"}.
void CommandExecutionResult::encode(Encoder& encoder) const {
    auto members = encoder.container();
    members.encode("exitCode", exitCode);
    members.encodeIfPresent("stdout", stdout);
    members.encodeIfPresent("stderr", stderr);
    members.encodeIfPresent("mergedOutput", mergedOutput);
}

CommandExecutionResult ShellService::run(const std::string& commandLine, const std::optional<std::string>& cwd,
                                         bool useInteractiveShell, const std::optional<Environment>& env) {
    // A default-constructed handler is empty, so implementations see a handler that converts to
    // false.
    return run(commandLine, cwd, useInteractiveShell, env, OutputHandler());
}

std::optional<std::string> ShellService::runAndThrow(const std::string& commandLine,
                                                     const std::optional<std::string>& cwd, bool useInteractiveShell,
                                                     const std::optional<Environment>& env) {
    // Whatever `run` throws passes straight out; only a non-zero status becomes an `AppError`.
    CommandExecutionResult result = run(commandLine, cwd, useInteractiveShell, env);
    if (result.exitCode != 0) {
        // With status 2 and stderr "bad flag\n" this reads "make lint exited with code 2. Stderr:
        // bad flag\n"; a missing stderr prints "nil", an empty one prints nothing after "Stderr:
        // ".
        throw AppError(fmt::format("{} exited with code {}. Stderr: {}", commandLine, result.exitCode,
                                   result.stderr.value_or("nil")));
    }
    return result.stdout;
}

std::optional<std::string> ShellService::stdout(const std::string& commandLine, const std::optional<std::string>& cwd,
                                                bool useInteractiveShell, const std::optional<Environment>& env) {
    // The exit status is dropped, so a failing command still yields whatever it wrote.
    return run(commandLine, cwd, useInteractiveShell, env).stdout;
}

void StandardInputWriter::write(std::string_view text) { write(utf8Data(text)); }

}  // namespace tolvane
