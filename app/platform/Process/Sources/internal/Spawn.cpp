/*
 * Turns an invocation into one posix_spawnp call. It checks the strings, builds argv and the
 * environment block, and copies handed-over descriptors out of the way. It then records the signal
 * resets and the descriptor placement as spawn attributes and file actions. Every failure before
 * or during the spawn is thrown as a cannotStart ProcessError naming the program. It also makes
 * close-on-exec pipes and opens pidfds for the runner, the detached starts and the reaper.
 */
#include "Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

// The parent's environment, read only when the child inherits it.
extern char** environ;

namespace tolvane::process_internal {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void failToStart(const ProcessInvocation& invocation, std::string reason, int code) {
    throw ProcessError(ProcessError::Kind::cannotStart, invocation.program, std::move(reason), code);
}

[[noreturn]] void failToStart(const ProcessInvocation& invocation, int code) {
    failToStart(invocation, std::generic_category().message(code), code);
}

bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A NUL byte would silently cut the text short in the child, so it would run
// something other than what was asked.
void checkInvocation(const ProcessInvocation& invocation) {
    // Each check throws at the first problem, with EINVAL as the code, before any descriptor is
    // copied or spawn resource set up.
    if (invocation.program.empty()) failToStart(invocation, "no program was named", EINVAL);
    if (holdsNul(invocation.program)) failToStart(invocation, "the program's name holds a NUL byte", EINVAL);
    if (std::ranges::any_of(invocation.arguments, holdsNul))
        failToStart(invocation, "an argument holds a NUL byte", EINVAL);
    if (invocation.workingFolder && holdsNul(invocation.workingFolder->native()))
        failToStart(invocation, "the working folder's path holds a NUL byte", EINVAL);
    for (const auto& [name, value] : invocation.environment.variables) {
        if (name.empty() || name.find('=') != std::string::npos || holdsNul(name))
            failToStart(invocation, fmt::format("\"{}\" is not an environment variable name", name), EINVAL);
        if (holdsNul(value))
            failToStart(invocation, fmt::format("the environment variable {} holds a NUL byte", name), EINVAL);
    }
}

// "NAME=value" entries: the parent's (unless replaced) without the removed
// names, with the invocation's variables set over them.
std::vector<std::string> environmentEntries(const ProcessEnvironment& environment) {
    std::vector<std::string> entries;
    if (environment.inheritsParent) {
        // A null environ counts as an empty environment, since the loop stops at once.
        for (char** entry = environ; entry && *entry; ++entry) {
            std::string_view text(*entry);
            // An entry with no '=' uses its whole text as the name: find gives npos, so substr
            // keeps everything.
            std::string_view name = text.substr(0, text.find('='));
            // Parent entries that a variable overrides are dropped here, so each name appears
            // once; the transparent comparators let a string_view be looked up without a copy.
            if (!environment.variables.contains(name) && !environment.removed.contains(name)) entries.emplace_back(text);
        }
    }
    // The invocation's variables follow the inherited ones, in the map's sorted name order.
    for (const auto& [name, value] : environment.variables) entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> nullTerminated(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    // The pointers point into texts, so texts must stay alive and unresized until the spawn is
    // done; spawnChild keeps both vectors as locals for that.
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

struct SpawnAttributes {
    posix_spawnattr_t value;
    // init runs as the member is built, and its result is kept so the destructor tears down only
    // what was set up; spawnChild checks it before use.
    int error = posix_spawnattr_init(&value);
    ~SpawnAttributes() {
        if (!error) posix_spawnattr_destroy(&value);
    }
};

struct SpawnFileActions {
    posix_spawn_file_actions_t value;
    int error = posix_spawn_file_actions_init(&value);
    ~SpawnFileActions() {
        if (!error) posix_spawn_file_actions_destroy(&value);
    }
};

// The reason a start failed: a missing working folder reads as such rather
// than as the program's "No such file or directory".
std::string startFailure(const ProcessInvocation& invocation, int code) {
    if (invocation.workingFolder) {
        std::error_code error;
        // The error_code overload does not throw, so a folder that cannot be checked also counts
        // as missing: a missing /tmp/x gives "its working folder /tmp/x does not exist".
        if (!fs::is_directory(*invocation.workingFolder, error))
            return fmt::format("its working folder {} does not exist", invocation.workingFolder->string());
    }
    return std::generic_category().message(code);
}

// Copies of the descriptors a child inherits, all above the numbers they take
// in the child, so that placing one never overwrites another still to be
// placed. Close-on-exec, so no other child ever sees them; closed here after
// the start.
class InheritedCopies {
public:
    InheritedCopies(const ProcessInvocation& invocation, const std::vector<int>& descriptors) {
        // For two descriptors, firstFree is 5: the copies land at 5 or above while the child's
        // targets are 3 and 4, so no dup2 in the child overwrites a source still to be placed.
        const int firstFree = STDERR_FILENO + 1 + static_cast<int>(descriptors.size());
        for (int descriptor : descriptors) {
            FileDescriptor copy(::fcntl(descriptor, F_DUPFD_CLOEXEC, firstFree));
            if (!copy.isOpen()) {
                const int code = errno;
                failToStart(invocation, fmt::format("descriptor {} cannot be handed over: {}", descriptor,
                                                    std::generic_category().message(code)),
                            code);
            }
            copies_.push_back(std::move(copy));
        }
    }

    const std::vector<FileDescriptor>& copies() const { return copies_; }

private:
    std::vector<FileDescriptor> copies_;
};

}  // namespace

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    // Yields -1 when the call fails, which is the value the reaper treats as "no pidfd, poll
    // instead".
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

Pipe makePipe(const ProcessInvocation& invocation) {
    int ends[2];
    // Both ends are close-on-exec, so a child started from another thread at the same moment never
    // inherits them; the intended child gets its end through dup2, whose new descriptor does not
    // keep that flag.
    if (::pipe2(ends, O_CLOEXEC) != 0) failToStart(invocation, errno);
    return {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

pid_t spawnChild(const ProcessInvocation& invocation, const ChildSetup& setup) {
    checkInvocation(invocation);

    // argv[0] is the program as given, followed by the caller's arguments.
    std::vector<std::string> arguments{invocation.program};
    arguments.insert(arguments.end(), invocation.arguments.begin(), invocation.arguments.end());
    std::vector<std::string> environment = environmentEntries(invocation.environment);
    std::vector<char*> argv = nullTerminated(arguments);
    std::vector<char*> envp = nullTerminated(environment);

    // Built before the attributes, so a descriptor that cannot be copied fails the start before
    // anything else is set up.
    const InheritedCopies inherited(invocation, setup.inheritedDescriptors);
    SpawnAttributes attributes;
    if (attributes.error) failToStart(invocation, attributes.error);
    SpawnFileActions actions;
    if (actions.error) failToStart(invocation, actions.error);

    // No signal blocked or ignored in the child, whatever this process's
    // threads have set for themselves.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // SETSIGDEF with a full set resets every signal to its default action, and SETSIGMASK with an
    // empty set unblocks all of them; SETSID, when asked for, makes the child lead a new session.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (setup.newSession) flags |= POSIX_SPAWN_SETSID;
    int error = posix_spawnattr_setflags(&attributes.value, flags);
    if (!error) error = posix_spawnattr_setsigmask(&attributes.value, &none);
    if (!error) error = posix_spawnattr_setsigdefault(&attributes.value, &all);

    auto* fileActions = &actions.value;
    // Each step runs only while no earlier one has failed, so the first error is the one reported
    // below.
    if (!error) error = posix_spawn_file_actions_addopen(fileActions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!error) {
        error = setup.standardOutput < 0
                    ? posix_spawn_file_actions_addopen(fileActions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0)
                    : posix_spawn_file_actions_adddup2(fileActions, setup.standardOutput, STDOUT_FILENO);
    }
    // With no standard error given, the child keeps the parent's descriptor 2.
    if (!error && setup.standardError >= 0)
        error = posix_spawn_file_actions_adddup2(fileActions, setup.standardError, STDERR_FILENO);
    int nextDescriptor = STDERR_FILENO + 1;
    for (const FileDescriptor& copy : inherited.copies()) {
        if (!error) error = posix_spawn_file_actions_adddup2(fileActions, copy.get(), nextDescriptor);
        ++nextDescriptor;
    }
    // In the child, closes every descriptor from 3 plus the number handed over upward, including
    // the high copies themselves, so only 0, 1, 2 and the placed descriptors remain.
    if (!error) error = posix_spawn_file_actions_addclosefrom_np(fileActions, nextDescriptor);
    if (!error && invocation.workingFolder)
        error = posix_spawn_file_actions_addchdir_np(fileActions, invocation.workingFolder->c_str());
    if (error) failToStart(invocation, error);

    pid_t pid = 0;
    // posix_spawnp searches PATH for a name without a slash and returns its error rather than
    // setting errno.
    error = posix_spawnp(&pid, invocation.program.c_str(), fileActions, &attributes.value, argv.data(), envp.data());
    // A missing working folder is reported as such instead of the generic message for the code.
    if (error) failToStart(invocation, startFailure(invocation, error), error);
    return pid;
}

}  // namespace tolvane::process_internal
