#include "Timer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <vector>

namespace tolvane {

namespace detail {

// One armed timer. Its function is taken out exactly once: by the timer
// thread when it fires, or by `cancel`.
struct TimerEntry {
    std::mutex mutex;
    std::move_only_function<void()> fn;

    std::move_only_function<void()> take() {
        std::lock_guard lock(mutex);
        return std::move(fn);  // leaves `fn` empty
    }

    bool taken() {
        std::lock_guard lock(mutex);
        return !fn;
    }
};

}  // namespace detail

namespace {

void runTimerFunction(std::move_only_function<void()>& fn) noexcept { fn(); }

struct HeapItem {
    Timer::Clock::time_point deadline;
    std::uint64_t sequence;
    std::shared_ptr<detail::TimerEntry> entry;
};

// For std::push_heap/pop_heap: the earliest deadline on top, ties by arming order.
bool later(const HeapItem& a, const HeapItem& b) {
    if (a.deadline != b.deadline) return a.deadline > b.deadline;
    return a.sequence > b.sequence;
}

}  // namespace

bool TimerHandle::cancel() const {
    if (!entry_) return false;
    auto fn = entry_->take();
    return static_cast<bool>(fn);
    // `fn` (and what it captured) is released here, outside every lock.
}

struct Timer::State {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::vector<HeapItem> heap;
    std::uint64_t nextSequence = 0;
    std::jthread thread;

    void loop(std::stop_token stop) {
        std::unique_lock lock(mutex);
        while (!stop.stop_requested()) {
            // Cancelled timers are dropped before the thread sleeps, so that
            // it sleeps until a live one is due: a timer armed and cancelled
            // for every request (a time-out) would wake it once each.
            while (!heap.empty() && heap.front().entry->taken()) {
                std::pop_heap(heap.begin(), heap.end(), later);
                heap.pop_back();
            }
            if (heap.empty()) {
                changed.wait(lock, stop, [&] { return !heap.empty(); });
                continue;
            }
            auto deadline = heap.front().deadline;
            if (Clock::now() < deadline) {
                // Wake early when a timer with an earlier deadline is armed.
                changed.wait_until(lock, stop, deadline, [&] { return heap.front().deadline < deadline; });
                continue;
            }
            std::pop_heap(heap.begin(), heap.end(), later);
            auto entry = std::move(heap.back().entry);
            heap.pop_back();
            lock.unlock();
            if (auto fn = entry->take()) runTimerFunction(fn);
            lock.lock();
        }
    }
};

Timer::Timer() : state_(std::make_unique<State>()) {
    state_->thread = std::jthread([state = state_.get()](std::stop_token stop) { state->loop(stop); });
}

Timer::~Timer() {
    state_->thread.request_stop();
    state_->thread.join();
}

Timer& Timer::shared() {
    // Never destroyed: timers may be armed while static objects are torn down.
    static auto* timer = new Timer();
    return *timer;
}

TimerHandle Timer::after(std::chrono::nanoseconds duration, std::move_only_function<void()> fn) {
    return at(deadlineAfter(duration), std::move(fn));
}

TimerHandle Timer::at(Clock::time_point deadline, std::move_only_function<void()> fn) {
    auto entry = std::make_shared<detail::TimerEntry>();
    entry->fn = std::move(fn);
    bool earliest = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->heap.push_back({deadline, state_->nextSequence++, entry});
        std::push_heap(state_->heap.begin(), state_->heap.end(), later);
        earliest = state_->heap.front().entry == entry;
    }
    // A timer due after the earliest one changes nothing the thread waits
    // for: waking it would only cost a switch on every arming.
    if (earliest) state_->changed.notify_one();
    return TimerHandle(std::move(entry));
}

TimerHandle after(std::chrono::nanoseconds duration, std::move_only_function<void()> fn) {
    return Timer::shared().after(duration, std::move(fn));
}

Timer::Clock::time_point deadlineAfter(std::chrono::nanoseconds duration) {
    using Duration = Timer::Clock::duration;
    static_assert(std::is_same_v<Duration, std::chrono::nanoseconds>);
    auto now = Timer::Clock::now().time_since_epoch();
    Duration::rep sum = 0;
    if (__builtin_add_overflow(now.count(), duration.count(), &sum)) {
        return duration.count() > 0 ? Timer::Clock::time_point::max() : Timer::Clock::time_point::min();
    }
    return Timer::Clock::time_point(Duration(sum));
}

}  // namespace tolvane
