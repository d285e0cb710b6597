#pragma once
// A shell service for tests that runs nothing: it keeps every call and
// answers with what its responder gives (a result, or a thrown error, which
// `run` passes on). Use it from one thread at a time.
#include "ShellServiceInterface.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::testing {

class RecordingShellService final : public ShellService {
public:
    struct Call {
        std::string commandLine;
        std::optional<std::string> cwd;
        bool useInteractiveShell = false;
        std::optional<Environment> env;
        bool hadHandler = false;
    };
    using Responder = std::function<CommandExecutionResult(const Call& call)>;

    // Answers every call with `result`.
    explicit RecordingShellService(CommandExecutionResult result = {})
        : respond([result](const Call&) { return result; }) {}
    explicit RecordingShellService(Responder responder) : respond(std::move(responder)) {}

    using ShellService::run;
    CommandExecutionResult run(const std::string& commandLine, const std::optional<std::string>& cwd,
                               bool useInteractiveShell, const std::optional<Environment>& env,
                               const OutputHandler& handler) override {
        calls.push_back({commandLine, cwd, useInteractiveShell, env, static_cast<bool>(handler)});
        return respond(calls.back());
    }
    Environment interactiveShellEnvironment() override { return {}; }
    // Not offered: gives none.
    std::shared_ptr<Execution> start(const std::string&, const std::optional<std::string>&,
                                     const std::optional<Environment>&) override {
        return nullptr;
    }

    Responder respond;
    std::vector<Call> calls;
};

}  // namespace tolvane::testing
