#include "TaskPool.h"

#include "BriefWatch.h"
#include "Timer.h"
#include "internal/Doorbell.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

namespace tolvane {

struct TaskPool::State {
    explicit State(std::chrono::milliseconds idleTime) : idleTime(idleTime) {}

    const std::chrono::milliseconds idleTime;
    std::mutex mutex;
    dispatch_internal::Doorbell jobArrived;
    std::condition_variable allExited;
    std::deque<std::move_only_function<void()>> jobs;
    // The jobs' count, for idle workers looking without the mutex.
    std::atomic<std::size_t> queuedJobs{0};
    std::size_t threads = 0;
    std::size_t idleThreads = 0;
    // Idle workers looking for a job before they sleep; a job that one of
    // them will take needs no wake-up.
    std::size_t lookingThreads = 0;
    bool shuttingDown = false;
};

namespace {

// A job that throws here is a bug in the pool itself (spawn catches what jobs
// throw); ending the process beats losing the error.
void runPoolJob(std::move_only_function<void()>& job) noexcept { job(); }

// How long a worker that runs out of jobs looks for the next before it
// sleeps: jobs often come in a chain (a reply read, then the work it starts).
constexpr auto lookForJobs = std::chrono::microseconds(200);

}  // namespace

TaskPool::TaskPool(std::chrono::milliseconds idleTime) : state_(std::make_shared<State>(idleTime)) {}

TaskPool::~TaskPool() {
    std::unique_lock lock(state_->mutex);
    state_->shuttingDown = true;
    if (state_->jobArrived.ring()) state_->jobArrived.wakeAll();
    state_->allExited.wait(lock, [&] { return state_->threads == 0; });
}

TaskPool& TaskPool::shared() {
    // Never destroyed: jobs may still run while static objects are torn down.
    static auto* pool = new TaskPool();
    return *pool;
}

std::size_t TaskPool::threadCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads;
}

void TaskPool::submit(std::move_only_function<void()> job) {
    {
        std::unique_lock lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
        state_->queuedJobs.store(state_->jobs.size(), std::memory_order_release);
        // Every queued job not yet claimed needs an idle worker of its own.
        if (state_->jobs.size() <= state_->idleThreads) {
            if (state_->jobs.size() <= state_->lookingThreads) return;
            const bool wake = state_->jobArrived.ring();
            // Woken after the unlock, the worker does not find the lock still held.
            lock.unlock();
            if (wake) state_->jobArrived.wake();
            return;
        }
        ++state_->threads;
    }
    try {
        std::thread([state = state_] { workerLoop(state); }).detach();
    } catch (...) {
        std::lock_guard lock(state_->mutex);
        --state_->threads;
        throw;
    }
}

void TaskPool::workerLoop(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (!state->jobs.empty()) {
            auto job = std::move(state->jobs.front());
            state->jobs.pop_front();
            state->queuedJobs.store(state->jobs.size(), std::memory_order_relaxed);
            lock.unlock();
            runPoolJob(job);
            job = nullptr;  // what the job captured dies outside the lock
            lock.lock();
            continue;
        }
        if (state->shuttingDown) break;
        ++state->idleThreads;
        const auto retireAt = std::chrono::steady_clock::now() + state->idleTime;
        bool woken = true;
        bool looked = !mayRunOnSeveralProcessors();
        while (state->jobs.empty() && !state->shuttingDown) {
            if (std::chrono::steady_clock::now() >= retireAt) {
                woken = false;
                break;
            }
            if (!looked) {
                looked = true;
                ++state->lookingThreads;
                lock.unlock();
                watchBriefly(lookForJobs, [&] { return state->queuedJobs.load(std::memory_order_acquire) != 0; });
                lock.lock();
                --state->lookingThreads;
                continue;
            }
            const auto ticket = state->jobArrived.enter();
            lock.unlock();
            state->jobArrived.sleep(ticket, retireAt);
            lock.lock();
            state->jobArrived.leave();
        }
        --state->idleThreads;
        if (!woken) break;  // idle for the whole idle time: retire
    }
    --state->threads;
    if (state->threads == 0) state->allExited.notify_all();
}

bool sleepFor(std::chrono::nanoseconds duration, std::stop_token token) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_until(lock, token, deadlineAfter(duration), [] { return false; });
    return !token.stop_requested();
}

}  // namespace tolvane
