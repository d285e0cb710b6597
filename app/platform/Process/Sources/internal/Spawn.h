#pragma once
// The one call to posix_spawnp, shared by the runner and detached children.
// Safe to call from any thread.
#include "ProcessInvocation.h"

#include <sys/types.h>

#include <utility>

namespace tolvane::process_internal {

// Owns one open descriptor and closes it when destroyed.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    void reset();

private:
    int fd_ = -1;
};

struct Pipe {
    Descriptor readEnd;
    Descriptor writeEnd;
};

// Both ends close-on-exec, so a child another thread starts meanwhile never
// holds them open (which would keep a reader from ever seeing the end).
// Throws `ProcessError` (`cannotStart`, naming the invocation's program).
Pipe makePipe(const ProcessInvocation& invocation);

// Where the child's standard output and error go; standard input is always
// /dev/null, and no other descriptor is inherited.
struct ChildSetup {
    int standardOutput = -1;  // a descriptor to write to; -1: /dev/null
    int standardError = -1;   // a descriptor to write to; -1: the parent's
    bool newSession = false;
};

// Starts the child and returns its identifier. Throws `ProcessError`
// (`cannotStart`) when the invocation is malformed or the start fails.
pid_t spawnChild(const ProcessInvocation& invocation, const ChildSetup& setup);

}  // namespace tolvane::process_internal
