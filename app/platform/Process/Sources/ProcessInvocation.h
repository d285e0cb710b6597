#pragma once
// What to start as a child process, and the error of starting or running one.
//
// A child is always started from an argument vector: no shell ever sits
// between, so no text handed to a child can change which program runs or what
// it is given. These are plain values, safe to copy across threads.
#include "Errors.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvane {

// The environment a child gets: the parent's without the `removed` names and
// with `variables` set over it, or exactly `variables`. Names must be
// non-empty and hold no "=" or NUL byte; values no NUL byte.
struct ProcessEnvironment {
    using Variables = std::map<std::string, std::string, std::less<>>;
    using Names = std::set<std::string, std::less<>>;

    bool inheritsParent = true;
    Variables variables;
    Names removed;

    static ProcessEnvironment inheritedWith(Variables overlay, Names removed = {}) {
        return {true, std::move(overlay), std::move(removed)};
    }
    static ProcessEnvironment exactly(Variables variables) { return {false, std::move(variables), {}}; }
};

struct ProcessInvocation {
    // A path, or a bare name looked up on the parent's PATH. A relative path
    // is taken from the working folder.
    std::string program;
    // The arguments after the program's name (which the child gets as its
    // first argument). No element may hold a NUL byte.
    std::vector<std::string> arguments;
    // None: the parent's working folder.
    std::optional<std::filesystem::path> workingFolder;
    ProcessEnvironment environment;
};

class ProcessError final : public Error {
public:
    enum class Kind {
        // Nothing ran: the program or its working folder is missing, the
        // invocation is malformed, or the system refused a resource.
        cannotStart,
        // A kept stream passed the caller's cap; the child was killed.
        outputTooLarge,
        // The child ran but its output or exit status could not be collected.
        cannotCollect,
    };

    // `code` is the errno behind the failure, 0 when there is none;
    // `errorTail` the end of the child's standard error, when it ran.
    ProcessError(Kind kind, std::string program, std::string reason, int code = 0, std::string errorTail = {});

    Kind kind() const { return kind_; }
    const std::string& program() const { return program_; }
    // What went wrong, without the program's name ("No such file or directory").
    const std::string& reason() const { return reason_; }
    int code() const { return code_; }

    // "Could not start <program>: <reason>", "<program> wrote more output
    // than allowed: <reason>" or "Could not collect what <program> produced:
    // <reason>".
    std::string localizedDescription() const override;
    // The end of the child's standard error, when any.
    std::string debugDescription() const override { return errorTail_; }

private:
    Kind kind_;
    std::string program_;
    std::string reason_;
    int code_;
    std::string errorTail_;
};

}  // namespace tolvane
