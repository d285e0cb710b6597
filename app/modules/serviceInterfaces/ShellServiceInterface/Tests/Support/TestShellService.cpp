#include "TestShellService.h"

#include "AppFoundation.h"
#include "FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

extern char** environ;

namespace tolvane::testing {

namespace {

// A descriptor closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Descriptor read;
    Descriptor write;
};

Pipe makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw PosixError(errno, "create a pipe for");
    return Pipe{Descriptor(fds[0]), Descriptor(fds[1])};
}

// Removes one trailing line break; an empty text becomes none.
std::optional<std::string> reported(std::string text) {
    if (text.ends_with("\r\n")) {
        text.resize(text.size() - 2);
    } else if (text.ends_with('\n')) {
        text.pop_back();
    }
    if (text.empty()) return std::nullopt;
    return text;
}

void appendCapped(std::string& text, const char* bytes, std::size_t count) {
    std::size_t room = TestShellService::maximumOutputBytes - std::min(text.size(), TestShellService::maximumOutputBytes);
    text.append(bytes, std::min(count, room));
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

CommandExecutionResult TestShellService::run(const std::string& commandLine, const std::optional<std::string>& cwd,
                                             bool, const std::optional<Environment>& env, const OutputHandler&) {
    Pipe out = makePipe();
    Pipe err = makePipe();

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO);
    if (cwd) posix_spawn_file_actions_addchdir_np(actions.get(), cwd->c_str());

    std::vector<std::string> variables;
    std::vector<char*> environment;
    if (env) {
        for (const auto& [name, value] : *env) variables.push_back(name + "=" + value);
        for (auto& variable : variables) environment.push_back(variable.data());
        environment.push_back(nullptr);
    }
    std::string shell = "/bin/sh";
    std::string flag = "-c";
    std::string line = commandLine;
    std::array<char*, 4> arguments{shell.data(), flag.data(), line.data(), nullptr};

    pid_t pid = 0;
    int spawned = posix_spawn(&pid, shell.c_str(), actions.get(), nullptr, arguments.data(),
                              env ? environment.data() : environ);
    if (spawned != 0) throw PosixError(spawned, "run a command in", cwd.value_or(""));
    out.write.reset();
    err.write.reset();

    std::string standardOutput;
    std::string standardError;
    std::string merged;
    std::array<pollfd, 2> streams{pollfd{out.read.get(), POLLIN, 0}, pollfd{err.read.get(), POLLIN, 0}};
    std::array<std::string*, 2> targets{&standardOutput, &standardError};
    int openStreams = 2;
    std::array<char, 65536> buffer;
    while (openStreams > 0) {
        if (::poll(streams.data(), streams.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < streams.size(); ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            ssize_t count = ::read(streams[i].fd, buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) {
                streams[i].fd = -1;
                --openStreams;
                continue;
            }
            appendCapped(*targets[i], buffer.data(), static_cast<std::size_t>(count));
            appendCapped(merged, buffer.data(), static_cast<std::size_t>(count));
        }
    }

    // Closed before waiting, so that a child still writing after a failed
    // poll ends instead of blocking on a full pipe.
    out.read.reset();
    err.read.reset();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::int32_t exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return CommandExecutionResult{exitCode, reported(std::move(standardOutput)), reported(std::move(standardError)),
                                  reported(std::move(merged))};
}

std::shared_ptr<Execution> TestShellService::start(const std::string&, const std::optional<std::string>&,
                                                   const std::optional<Environment>&) {
    throw AppError("The test shell service runs commands only to their end");
}

}  // namespace tolvane::testing
