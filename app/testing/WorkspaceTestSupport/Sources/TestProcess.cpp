/*
 * Runs a program with piped standard streams while the test continues. The constructor merges the
 * environment, spawns the program and starts one reader thread per output pipe. Each reader splits
 * bytes into lines under a shared mutex and wakes waiters through a condition variable.
 * waitForExit reaps the program and caches its status. The destructor closes input, kills and
 * reaps a program not yet reaped, then signals an eventfd so both readers stop and can be joined.
 */
#include "TestProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tolvane::testing {

struct TestProcess::Streams {
    struct Lines {
        std::vector<std::string> lines;
        bool ended = false;
    };
    // Guards both Lines; `changed` is notified after every new line and when a stream ends.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Lines output;
    Lines error;
    std::thread outputReader;
    std::thread errorReader;
    // Ends the readers once the program is gone, even when a child of it
    // still holds the pipes open.
    int stop = ::eventfd(0, EFD_CLOEXEC);

    ~Streams() { ::close(stop); }

    void read(int fd, Lines Streams::*which) {
        std::string buffer;
        char chunk[4096];
        for (;;) {
            pollfd watched[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
            // No timeout: the loop wakes only for data, hangup, the stop signal or an interrupted
            // call, which is retried.
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // The pipe is drained before `stop` is honoured, so lines already written are still
            // collected after the destructor signals.
            if (!(watched[0].revents & (POLLIN | POLLHUP))) {
                if (watched[1].revents) break;
                continue;
            }
            ssize_t length = ::read(fd, chunk, sizeof chunk);
            if (length < 0 && errno == EINTR) continue;
            // Zero is end of file, reached once every writer, including any child of the program,
            // has closed the pipe.
            if (length <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(length));
            std::size_t end;
            // A buffer "ab\ncd" yields the line "ab" and keeps "cd" until more bytes or the end
            // arrive.
            while ((end = buffer.find('\n')) != std::string::npos) {
                {
                    std::lock_guard lock(mutex);
                    (this->*which).lines.push_back(buffer.substr(0, end));
                }
                changed.notify_all();
                buffer.erase(0, end + 1);
            }
        }
        ::close(fd);
        {
            std::lock_guard lock(mutex);
            // Text after the last newline still counts as a final line.
            if (!buffer.empty()) (this->*which).lines.push_back(buffer);
            (this->*which).ended = true;
        }
        changed.notify_all();
    }

    std::optional<std::string> waitFor(Lines Streams::*which, const std::function<bool(const std::string&)>& matches) const {
        std::unique_lock lock(mutex);
        std::size_t seen = 0;
        std::optional<std::string> found;
        // `seen` persists across wakeups, so each line is tested once. The wait stops on a match,
        // on the stream's end, or after 30 seconds, which returns none.
        changed.wait_for(lock, std::chrono::seconds(30), [&] {
            const Lines& lines = this->*which;
            for (; seen < lines.lines.size(); ++seen) {
                if (matches(lines.lines[seen])) {
                    found = lines.lines[seen];
                    return true;
                }
            }
            return lines.ended;
        });
        return found;
    }
};

TestProcess::TestProcess(const std::filesystem::path& program, std::vector<std::string> arguments,
                         const Environment& environment)
    : streams_(std::make_shared<Streams>()) {
    std::map<std::string, std::string> variables;
    // Entries without '=' are skipped. The map makes later overrides replace inherited values and
    // sorts the resulting environment by name.
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : environment) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> environmentTexts;
    for (const auto& [name, value] : variables) environmentTexts.push_back(name + "=" + value);
    std::vector<char*> envp;
    // envp points into environmentTexts and argv into arguments, so both vectors must outlive the
    // posix_spawn call.
    for (auto& text : environmentTexts) envp.push_back(text.data());
    envp.push_back(nullptr);

    arguments.insert(arguments.begin(), program.string());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int input[2], output[2], error[2];
    // Close-on-exec keeps the parent's ends out of the child; dup2 gives the copies on 0, 1 and 2
    // no such flag, so only those survive exec.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with an empty signal mask instead of the spawning thread's, so signals sent
    // through sendSignal reach it.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // posix_spawn does not search PATH, so `program` must be a path to the file.
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    ::close(output[1]);
    ::close(error[1]);
    if (spawned != 0) {
        ::close(input[1]);
        ::close(output[0]);
        ::close(error[0]);
        throw std::runtime_error("could not start " + program.string() + ": " + std::strerror(spawned));
    }
    // Only the write end of the input pipe stays here. The child-side ends were closed above, so
    // the readers see end of file once the program and its children close theirs.
    input_ = input[1];
    // The threads get a raw pointer; the destructor joins both before streams_ can be released.
    streams_->outputReader = std::thread([streams = streams_.get(), fd = output[0]] {
        streams->read(fd, &Streams::output);
    });
    streams_->errorReader = std::thread([streams = streams_.get(), fd = error[0]] {
        streams->read(fd, &Streams::error);
    });
}

TestProcess::~TestProcess() {
    // Closing input first lets a program that reads standard input until its end finish on its
    // own.
    closeInput();
    if (!status_) {
        ::kill(pid_, SIGKILL);
        waitForExit(std::chrono::seconds(60));
    }
    // Adding 1 makes the eventfd readable for both readers at once, ending them even while a child
    // of the program still holds the pipes.
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(streams_->stop, &one, sizeof one);
    streams_->outputReader.join();
    streams_->errorReader.join();
}

std::vector<std::string> TestProcess::outputLines() const {
    std::lock_guard lock(streams_->mutex);
    return streams_->output.lines;
}

std::vector<std::string> TestProcess::errorLines() const {
    std::lock_guard lock(streams_->mutex);
    return streams_->error.lines;
}

std::optional<std::string> TestProcess::waitForOutputLine(const std::function<bool(const std::string&)>& matches) const {
    return streams_->waitFor(&Streams::output, matches);
}

std::optional<std::string> TestProcess::waitForErrorLine(const std::function<bool(const std::string&)>& matches) const {
    return streams_->waitFor(&Streams::error, matches);
}

// A reaped status is cached, since waitpid can collect a child only once. The loop polls without
// blocking every 2 ms until the deadline.
std::optional<int> TestProcess::waitForExit(std::chrono::milliseconds bound) {
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        int status = 0;
        pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            // exit(3) gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void TestProcess::sendSignal(int signal) const {
    // Once the program has been reaped its pid may belong to another process, so no signal is sent
    // then.
    if (!status_) ::kill(pid_, signal);
}

void TestProcess::closeInput() {
    // Can be called more than once; -1 marks the input as closed.
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

}  // namespace tolvane::testing
