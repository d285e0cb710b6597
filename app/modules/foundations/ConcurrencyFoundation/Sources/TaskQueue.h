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
// Lifetime: a running job holds the queue weakly. When the queue is released
// the running job still finishes and settles its future, but nothing is
// published and no later job starts; the futures of the jobs still waiting
// fail with CancellationError (so `queueAndAwait` callers are released).
//
// Safe to call from any thread. A job must not wait for a later job of its own
// queue: that job cannot start before the waiting one ends. A job with nothing
// to return returns std::monostate.
#include "Atomic.h"
#include "Dispatch.h"
#include "Errors.h"
#include "Reactive.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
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
        auto discarded = state_.mutate([](State& state) { return std::exchange(state.waiting, {}); });
        for (auto& entry : discarded) entry.promise(std::unexpected(AnyError(CancellationError{})));
    }

    // Appends `job` and returns at once with the future of its outcome.
    Future<T> queue(Job job) {
        auto [future, promise] = Future<T>::make();
        state_.mutate([&](State& state) { state.waiting.push_back({std::move(job), std::move(promise)}); });
        startNext();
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
    struct State {
        bool isExecuting = false;  // a job was taken and has not handed on yet
        std::deque<Entry> waiting;
    };

    // Starts the first waiting job unless one is running. The worker that
    // runs it takes the jobs that wait after it, back to back, and leaves the
    // queue idle (and its thread to the pool) only when none waits.
    void startNext() {
        auto next = takeNext(false);
        if (!next) return;
        // Holds the queue only between jobs: a running job holds it weakly.
        spawn([entry = std::move(*next), finished = bindWeak(this, &TaskQueue::finishJob)]() mutable {
            for (;;) {
                auto outcome = detail::runJobCatching(entry.job);
                entry.promise(outcome);
                auto following = finished(outcome);
                if (!following || !*following) return;
                entry = std::move(**following);
            }
        });
    }

    // Publishes a job's result and takes the next waiting job, or leaves the
    // queue idle.
    std::optional<Entry> finishJob(const Result<T>& outcome) {
        if (outcome) publisher_.send(std::optional<T>(*outcome));
        return takeNext(true);
    }

    // The first waiting job, unless one is running; a finishing job takes
    // the next one, or leaves the queue idle.
    std::optional<Entry> takeNext(bool finishing) {
        return state_.mutate([&](State& state) -> std::optional<Entry> {
            if (state.isExecuting && !finishing) return std::nullopt;
            if (state.waiting.empty()) {
                state.isExecuting = false;
                return std::nullopt;
            }
            auto entry = std::move(state.waiting.front());
            state.waiting.pop_front();
            state.isExecuting = true;
            return entry;
        });
    }

    CurrentValueSubject<std::optional<T>, AnyError> publisher_{std::nullopt};
    Atomic<State> state_;
};

}  // namespace tolvane
