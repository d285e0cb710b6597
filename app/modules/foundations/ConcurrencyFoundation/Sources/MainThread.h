#pragma once
// Helpers for work that crosses threads.
#include <functional>
#include <memory>
#include <utility>

namespace tolvane {

// Runs `work` on the main thread (the thread bound to `MainQueue::main()`):
// at once, before returning, when called there; otherwise posts it to the main
// queue and returns without waiting. Work posted from one thread runs in the
// order posted; work run at once goes ahead of posted work that has not run.
// Safe to call from any thread; never blocks waiting for the main thread.
void runOnMainThread(std::move_only_function<void()> work);

// Carries a value across threads and tasks, the carrier vouching that it is
// used safely there. Copies share the one value, which is read-only once
// boxed and released with the last copy. Adds no locking: whatever the value
// refers to is the carrier's business.
//
// It also makes a move-only value (a promise, a move-only function) fit where
// a copyable function object is needed.
template <typename T>
class UncheckedSendable {
public:
    explicit UncheckedSendable(T value) : wrapped_(std::make_shared<const T>(std::move(value))) {}

    const T& wrapped() const { return *wrapped_; }

private:
    std::shared_ptr<const T> wrapped_;
};

}  // namespace tolvane
