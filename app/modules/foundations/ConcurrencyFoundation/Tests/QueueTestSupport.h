#pragma once
// Helpers shared by the task-queue tests.
#include "ConcurrencyFoundation.h"

#include "BoundedWait.h"
#include "TestSupport.h"

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

namespace tolvane::testing {

// A door a job waits at until the test opens it.
struct Gate {
    std::promise<void> opener;
    std::shared_future<void> door = opener.get_future().share();
    std::atomic<bool> reached = false;

    void pass() {
        reached = true;
        door.wait();
    }
    bool waitUntilReached() {
        return waitUntil([&] { return reached.load(); });
    }
    void open() { opener.set_value(); }
};

}  // namespace tolvane::testing
