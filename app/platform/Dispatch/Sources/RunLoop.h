#pragma once
// Per-thread run loops: each thread has one, made on first use, and blocks
// handed to it with `perform` run only when that thread runs its loop
// (`runPending` or `run`), one at a time, in the order performed. A thread that
// never runs its loop never runs its blocks; they are dropped when the thread
// exits, and blocks performed after that are dropped at once.
//
// The main thread's loop (the thread bound to `MainQueue::main()`) is the main
// queue itself: its blocks are posted there, so they run whenever the main
// queue runs or is pumped, in order with its other jobs.
//
// `RunLoop` is a handle: copies refer to the same loop. `perform` is safe to
// call from any thread; `runPending` and `run` only on the loop's own thread.
// A block must not throw.
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>

namespace tolvane {

class RunLoop {
public:
    using Block = std::move_only_function<void()>;

    // The calling thread's run loop.
    static RunLoop current();

    // Queues `block` to run on the loop's thread at its next turn.
    void perform(Block block) const;

    // One turn: runs the blocks queued at the moment of the call (not the ones
    // they perform) and returns how many ran.
    std::size_t runPending() const;

    // Runs blocks as they come, waiting when there are none, until a stop is
    // requested on `stop` (on the main thread: runs the main queue until it
    // is stopped, by `stop` or by `MainQueue::stop`).
    void run(std::stop_token stop) const;

    friend bool operator==(const RunLoop&, const RunLoop&) = default;

    struct State;

private:
    explicit RunLoop(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

}  // namespace tolvane
