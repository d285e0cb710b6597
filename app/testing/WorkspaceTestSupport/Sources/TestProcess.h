#pragma once
// A program run by a test while the test goes on: its output and error lines
// as they come, its input, signals, and its end. (A program that only has to
// run to its end goes through the Process stand-in's `runProcess`.)
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::testing {

class TestProcess {
public:
    using Environment = std::map<std::string, std::optional<std::string>>;

    // Starts `program` with the arguments and this process's environment
    // changed by `environment` (a value sets a variable, none removes it).
    // Standard input is a pipe the test may close; output and error are
    // read into lines. Throws std::runtime_error when it cannot start.
    TestProcess(const std::filesystem::path& program, std::vector<std::string> arguments = {},
                const Environment& environment = {});
    // Kills the program when it still runs, and waits for it.
    ~TestProcess();
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    pid_t pid() const { return pid_; }

    std::vector<std::string> outputLines() const;
    std::vector<std::string> errorLines() const;

    // Waits (generously bounded) until a line satisfies `matches`; the line,
    // or none when the bound passed or the stream ended first.
    std::optional<std::string> waitForOutputLine(const std::function<bool(const std::string&)>& matches) const;
    std::optional<std::string> waitForErrorLine(const std::function<bool(const std::string&)>& matches) const;

    // Waits (bounded) for the program to end: its exit status, or 128 plus
    // the signal that ended it; none when it still runs.
    std::optional<int> waitForExit(std::chrono::milliseconds bound = std::chrono::seconds(20));

    void sendSignal(int signal) const;
    void closeInput();

    struct Streams;

private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::optional<int> status_;
    std::shared_ptr<Streams> streams_;
};

}  // namespace tolvane::testing
