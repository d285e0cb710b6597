#pragma once
// Watching a short while for what another thread is about to do, before
// sleeping until it is done: where an idle processor is halted and woken by a
// hypervisor, waking a sleeping thread takes longer than such work.
#include <chrono>
#include <thread>

namespace tolvane {

// Whether this process may run on more than one processor, by its affinity
// when first asked. With one, watching only holds back the thread watched for.
bool mayRunOnSeveralProcessors();

// Looks for `found` to hold for up to `limit`, yielding the processor between
// looks; whether it held. Does not look on one processor.
template <typename Found>
bool watchBriefly(std::chrono::nanoseconds limit, Found&& found) {
    if (!mayRunOnSeveralProcessors()) return false;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (found()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
}

}  // namespace tolvane
