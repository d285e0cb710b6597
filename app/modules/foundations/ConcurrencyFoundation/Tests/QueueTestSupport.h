#pragma once
// Helpers shared by the task-queue tests.
#include "ConcurrencyFoundation.h"

#include "TestSupport.h"

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

namespace tolvane::testing {

// Collects what a subscriber of `publisher` receives, from any thread.
template <typename T>
class Received {
public:
    template <typename Publisher>
    explicit Received(const Publisher& publisher)
        : token_(publisher.sink([this](const T& value) {
              std::lock_guard lock(mutex_);
              values_.push_back(value);
          })) {}

    std::vector<T> values() const {
        std::lock_guard lock(mutex_);
        return values_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<T> values_;
    AnyCancellable token_;
};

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
