/*
 * Answers once per process, caching the first result, whether the processor affinity allows more
 * than one processor.
 */
#include "BriefWatch.h"

#include <sched.h>

namespace tolvane {

bool mayRunOnSeveralProcessors() {
    static const bool several = [] {
        cpu_set_t processors;
        CPU_ZERO(&processors);
        return ::sched_getaffinity(0, sizeof processors, &processors) == 0 && CPU_COUNT(&processors) > 1;
    }();
    return several;
}

}  // namespace tolvane
