#pragma once
// `TaskQueue<T>`: a serial first-in-first-out queue of jobs that run on the
// task pool, one at a time, without blocking the callers that queue them.
//
// Each job's outcome comes back through its own future; each successful
// result is also published: a subscriber gets the latest successful result at
// once (when there is one), then every later one, on the thread of the job
// that produced it. The queue never completes this publisher nor sends a
// failure on it.
//
// At the end of a job its future is settled first, its result published next,
// and only then does the following job start. `queue` never runs a job inline,
// even on an idle queue.
//
// A worker whose queue runs dry watches for the next job for a few
// microseconds, then waits for it a moment (blocked) before it gives its
// thread back to the pool, so a caller that queues one job at a time and
// awaits each keeps the same worker.
//
// Lifetime: a running job, and a worker waiting for the next one, hold the
// queue weakly. When the queue is released
// the running job still finishes and settles its future, but nothing is
// published and no later job starts; the futures of the jobs still waiting
// fail with CancellationError (so `queueAndAwait` callers are released).
//
// Safe to call from any thread. A job must not wait for a later job of its own
// queue: that job cannot start before the waiting one ends. A job with nothing
// to return returns std::monostate.
#include "Dispatch.h"
#include "Errors.h"
#include "Reactive.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace tolvane {

namespace detail {

struct UnwrapOptional {
    template <typename T>
    const std::optional<T>& operator()(const std::optional<T>& value) const {
        return value;
    }
};

template <typename T>
Result<T> runJobCatching(std::move_only_function<T()>& job) {
    try {
        return job();
    } catch (...) {
        return std::unexpected(AnyError::current());
    }
}

}  // namespace detail

template <typename T>
class TaskQueue : public PublisherOperators<TaskQueue<T>>, public std::enable_shared_from_this<TaskQueue<T>> {
    struct Token {};

public:
    using Output = T;
    using Failure = AnyError;
    // Runs on a worker thread; what it throws fails its future.
    using Job = std::move_only_function<T()>;

    static std::shared_ptr<TaskQueue> create() { return std::make_shared<TaskQueue>(Token{}); }

    explicit TaskQueue(Token) {}
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    ~TaskQueue() {
        std::deque<Entry> discarded;
        {
            std::lock_guard lock(shared_->mutex);
            discarded = std::exchange(shared_->waiting, {});
            shared_->isReleased = true;
        }
        shared_->jobArrived.notify_all();
        for (auto& entry : discarded) entry.promise(std::unexpected(AnyError(CancellationError{})));
    }

    // Appends `job` and returns at once with the future of its outcome.
    Future<T> queue(Job job) {
        auto [future, promise] = Future<T>::make();
        std::optional<Entry> first;
        bool wakeWorker = false;
        {
            std::lock_guard lock(shared_->mutex);
            Shared& state = *shared_;
            state.waiting.push_back({std::move(job), std::move(promise)});
            state.queuedCount.store(state.queuedCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            if (!state.isExecuting) {
                state.isExecuting = true;
                first.emplace(std::move(state.waiting.front()));
                state.waiting.pop_front();
            } else {
                // One wake is enough: the worker takes every job that waits.
                wakeWorker = std::exchange(state.isWorkerWaiting, false);
            }
        }
        if (wakeWorker) shared_->jobArrived.notify_one();
        if (first) startWorker(std::move(*first));
        return future;
    }

    // Queues `job` and blocks until it has run: returns its value or rethrows
    // its error. Throws CancellationError when `stop` is requested first (the
    // job stays queued) or when the queue is released before the job starts.
    // Never call it on the main thread.
    T queueAndAwait(Job job, std::stop_token stop = {}) { return queue(std::move(job)).value(std::move(stop)); }

    void subscribe(std::shared_ptr<Subscriber<T, AnyError>> subscriber) const {
        recipe().subscribe(std::move(subscriber));
    }
    auto recipe() const { return publisher_.compactMap(detail::UnwrapOptional{}); }

private:
    struct Entry {
        Job job;
        typename Future<T>::Promise promise;
    };
    // What the queue shares with its worker, which outlives the queue.
    struct Shared {
        std::mutex mutex;
        std::condition_variable jobArrived;
        bool isExecuting = false;      // a worker has the queue, running or waiting for a job
        bool isWorkerWaiting = false;  // that worker waits on `jobArrived`, not yet woken
        bool isReleased = false;
        std::deque<Entry> waiting;
        // Jobs ever queued; written under `mutex`, watched without it by a
        // worker about to wait.
        std::atomic<std::uint64_t> queuedCount = 0;
    };

    // Long enough for a caller to take the last result and queue again, short
    // enough that an idle queue soon gives its thread back.
    static constexpr std::chrono::milliseconds kWorkerLinger{2};
    // A job queued right behind the last one is watched for this long before
    // the worker blocks, which would make the next `queue` pay for a wake.
    static constexpr std::chrono::microseconds kWorkerWatch{5};

    // Runs `entry` and then the jobs that wait after it, back to back.
    void startWorker(Entry entry) {
        // Holds the queue only between jobs: a running job holds it weakly.
        spawn([entry = std::move(entry), finished = bindWeak(this, &TaskQueue::finishJob),
               shared = shared_]() mutable {
            for (;;) {
                auto outcome = detail::runJobCatching(entry.job);
                entry.promise(outcome);
                if (!finished(outcome)) return;
                auto next = takeNext(*shared);
                if (!next) return;
                entry = std::move(*next);
            }
        });
    }

    void finishJob(const Result<T>& outcome) {
        if (outcome) publisher_.send(std::optional<T>(*outcome));
    }

    // The next waiting job; when none waits, waits a moment for one. Leaves
    // the queue idle when none comes or the queue is released.
    static std::optional<Entry> takeNext(Shared& state) {
        std::unique_lock lock(state.mutex);
        if (state.waiting.empty() && !state.isReleased) {
            const std::uint64_t queued = state.queuedCount.load(std::memory_order_relaxed);
            lock.unlock();
            // Now and then the clock is read (slower than a look) and the core
            // yielded, in case the caller that would queue the job shares it.
            const auto watchUntil = std::chrono::steady_clock::now() + kWorkerWatch;
            for (unsigned looks = 1; state.queuedCount.load(std::memory_order_relaxed) == queued; ++looks) {
                if (looks % 64 != 0) continue;
                if (std::chrono::steady_clock::now() >= watchUntil) break;
                std::this_thread::yield();
            }
            lock.lock();
        }
        if (state.waiting.empty() && !state.isReleased) {
            state.isWorkerWaiting = true;
            state.jobArrived.wait_for(lock, kWorkerLinger,
                                      [&] { return !state.waiting.empty() || state.isReleased; });
            state.isWorkerWaiting = false;
        }
        if (state.waiting.empty()) {
            state.isExecuting = false;
            return std::nullopt;
        }
        auto entry = std::move(state.waiting.front());
        state.waiting.pop_front();
        return entry;
    }

    CurrentValueSubject<std::optional<T>, AnyError> publisher_{std::nullopt};
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace tolvane
