/*
 * Implements the main queue on a shared State that holds the bound thread, a mutex-guarded job
 * deque, a stop flag and a doorbell that wakes the waiting thread. Posters append under the mutex
 * and ring the doorbell, then wake a sleeper outside the lock only when ring asks for it. The
 * bound thread takes one job at a time in run, or a whole batch in pump, and runs jobs with the
 * mutex released so a job may post or stop. postAfter gives the timer only a weak binding to the
 * state.
 */
#include "MainQueue.h"

#include "WeakBinding.h"
#include "internal/Doorbell.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace tolvane {

struct MainQueue::State {
    // A default id means unbound; it is set once by compare-exchange and never cleared.
    std::atomic<std::thread::id> boundThread{};
    std::mutex mutex;
    dispatch_internal::Doorbell jobPosted;
    std::deque<Job> jobs;
    bool stopRequested = false;

    void post(Job job) {
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
            wake = jobPosted.ring();
        }
        if (wake) jobPosted.wake();
    }

    // Under `lock`: sleeps until a job is posted, a stop is asked for or the
    // deadline passes; may return early.
    void await(std::unique_lock<std::mutex>& lock,
               std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
        // The ticket is taken while the mutex is still held, before the mutex is released so
        // posters can append during the sleep.
        const auto ticket = jobPosted.enter();
        lock.unlock();
        jobPosted.sleep(ticket, deadline);
        lock.lock();
        jobPosted.leave();
    }

    void bind() {
        auto self = std::this_thread::get_id();
        std::thread::id unbound{};
        // On failure compare_exchange_strong loads the bound id into `unbound`, so the check below
        // compares against the thread actually bound.
        if (boundThread.compare_exchange_strong(unbound, self)) return;
        if (unbound != self) throw std::logic_error("MainQueue: another thread is bound to this queue");
    }
};

namespace {

// noexcept makes a throwing job terminate the process instead of unwinding out of run or pump.
void runJob(MainQueue::Job& job) noexcept { job(); }

}  // namespace

MainQueue::MainQueue() : state_(std::make_shared<State>()) {}

MainQueue::~MainQueue() = default;

MainQueue& MainQueue::main() {
    // Never destroyed: other threads may post while static objects are torn down.
    static auto* queue = new MainQueue();
    return *queue;
}

void MainQueue::post(Job job) { state_->post(std::move(job)); }

TimerHandle MainQueue::postAfter(std::chrono::nanoseconds delay, Job job) {
    return Timer::shared().after(
        delay, bindWeak(state_, [job = std::move(job)](State& state) mutable { state.post(std::move(job)); }));
}

bool MainQueue::isMainThread() const { return state_->boundThread.load() == std::this_thread::get_id(); }

void MainQueue::bindToCurrentThread() { state_->bind(); }

void MainQueue::run() {
    state_->bind();
    for (;;) {
        Job job;
        {
            std::unique_lock lock(state_->mutex);
            while (state_->jobs.empty() && !state_->stopRequested) state_->await(lock);
            // A stop is taken before any queued job, and the flag is cleared so that the next run
            // starts normally.
            if (state_->stopRequested) {
                state_->stopRequested = false;
                return;
            }
            job = std::move(state_->jobs.front());
            state_->jobs.pop_front();
        }
        runJob(job);
    }
}

void MainQueue::stop() {
    bool wake = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopRequested = true;
        wake = state_->jobPosted.ring();
    }
    // Wakes every sleeper so each one re-checks the stop flag.
    if (wake) state_->jobPosted.wakeAll();
}

std::size_t MainQueue::pump() {
    state_->bind();
    std::deque<Job> ready;
    {
        std::lock_guard lock(state_->mutex);
        // Takes exactly the jobs queued now: if three are queued and one of them posts another,
        // pump returns 3 and one job stays queued.
        ready.swap(state_->jobs);
    }
    for (auto& job : ready) runJob(job);
    return ready.size();
}

bool MainQueue::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    state_->bind();
    auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        pump();
        if (done()) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // `done()` may turn true without a job being posted: look again soon.
        const auto soon = std::min(deadline, now + std::chrono::milliseconds(2));
        std::unique_lock lock(state_->mutex);
        while (state_->jobs.empty() && std::chrono::steady_clock::now() < soon) state_->await(lock, soon);
    }
}

}  // namespace tolvane
