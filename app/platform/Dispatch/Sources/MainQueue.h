#pragma once
// The main queue: a serial first-in-first-out queue of jobs that run on one
// thread, the thread bound to it.
//
// A queue is bound to a thread at most once, by `bindToCurrentThread()` or by
// the first `run()`/`pump()`, and stays bound to it. Programs bind their main
// thread first thing and then `run()` it; tests bind the test thread and
// `pump()` it. Jobs posted before any thread is bound wait in the queue until
// the bound thread runs it; nothing is dropped or run elsewhere.
//
// `post` and `postAfter` may be called from any thread, the bound one
// included; a job never runs inline inside `post`. `run`, `pump` and
// `pumpUntil` may be called only on the bound thread (or to bind an unbound
// queue to the calling thread). A job must not throw.
#include "Timer.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace tolvane {

class MainQueue {
public:
    using Job = std::move_only_function<void()>;

    MainQueue();
    // Jobs still queued are dropped. Jobs posted later through `postAfter`
    // timers are dropped too.
    ~MainQueue();
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    // The process's main queue; lives until the process exits.
    static MainQueue& main();

    // Appends `job`; it runs after every job posted before it.
    void post(Job job);
    // Posts `job` once `delay` has passed (through the process's timer).
    // Cancelling the handle before then keeps it from being posted.
    TimerHandle postAfter(std::chrono::nanoseconds delay, Job job);

    // True on the thread bound to this queue.
    bool isMainThread() const;

    // Binds the calling thread. Calling it again on the bound thread does
    // nothing; throws std::logic_error when another thread is bound.
    void bindToCurrentThread();

    // Binds the calling thread and runs jobs as they come, waiting when there
    // are none, until `stop()`.
    void run();
    // Makes `run()` return after the job it is running (at once when it is
    // waiting); queued jobs stay for the next `run()` or `pump()`. A `stop()`
    // made while nothing runs makes the next `run()` return at once.
    // Callable from any thread, and from a job.
    void stop();

    // Runs the jobs queued at the moment of the call (not the ones they post)
    // and returns how many ran.
    std::size_t pump();
    // Runs jobs as they come until `done()` holds or `bound` has passed;
    // returns whether `done()` held. For tests.
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds bound = std::chrono::seconds(20));

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tolvane
