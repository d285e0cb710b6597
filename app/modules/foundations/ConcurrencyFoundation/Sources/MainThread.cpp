/*
 * Runs work on the main thread, inline when already there, otherwise posted to the main queue
 * without waiting.
 */
#include "MainThread.h"

#include "Dispatch.h"

namespace tolvane {

void runOnMainThread(std::move_only_function<void()> work) {
    auto& mainQueue = MainQueue::main();
    if (mainQueue.isMainThread()) {
        work();
    } else {
        mainQueue.post(std::move(work));
    }
}

}  // namespace tolvane
