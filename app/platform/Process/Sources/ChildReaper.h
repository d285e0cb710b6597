#pragma once
// Collects the exit status of children that nobody waits for.
//
// `watch(pid)` hands a child over; one process-wide thread reaps it when it
// ends (woken by a pidfd, or by a short poll where pidfds are unavailable),
// so it never stays a zombie. It waits for each child by its identifier and
// never for "any child", so children that others wait for (the process
// runner's) are never taken from them. The thread starts on first use and is
// stopped and joined when the process exits. Safe to call from any thread.
#include <sys/types.h>

#include <memory>

namespace tolvane {

class ChildReaper {
public:
    static ChildReaper& shared();

    // Takes over the child; nobody else may wait for it.
    void watch(pid_t pid);

    ~ChildReaper();
    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

private:
    ChildReaper();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tolvane
