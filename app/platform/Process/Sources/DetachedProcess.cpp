#include "DetachedProcess.h"

#include "ChildReaper.h"
#include "internal/Spawn.h"

namespace tolvane {

pid_t startDetachedProcess(const ProcessInvocation& invocation) {
    // The reaper first: a child must never start without someone to collect it.
    ChildReaper& reaper = ChildReaper::shared();
    const pid_t pid = process_internal::spawnChild(invocation, {.newSession = true});
    reaper.watch(pid);
    return pid;
}

}  // namespace tolvane
