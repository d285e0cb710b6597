#pragma once
// `ReplaceableTaskQueue<T>`: runs jobs of which only the latest matters.
//
// One job runs at a time. Of the jobs queued while it runs only the most
// recent waits; queuing another drops the waiting one unrun. When the running
// job ends the waiting one starts; when none waits the queue turns idle and
// releases everyone waiting for idleness, after the last result was published.
//
// Successful results are published: a subscriber gets the latest one at once
// (when there is one), then every later one, on the thread of the job that
// produced it. A job that throws is dropped silently: nothing is published
// and the queue goes on as after a success. The publisher never completes.
//
// Lifetime: a running job holds the queue weakly. When the queue is released
// the running job still runs to its end, but nothing is published and the
// waiting job never starts; idleness waiters are released at once.
//
// Safe to call from any thread. A job must not wait for its own queue to be
// idle (it is what keeps the queue busy).
#include "Atomic.h"
#include "Dispatch.h"
#include "Errors.h"
#include "Reactive.h"
#include "TaskQueue.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <variant>
#include <vector>

namespace tolvane {

template <typename T>
class ReplaceableTaskQueue : public PublisherOperators<ReplaceableTaskQueue<T>>,
                             public std::enable_shared_from_this<ReplaceableTaskQueue<T>> {
    struct Token {};

public:
    using Output = T;
    using Failure = Never;
    // Runs on a worker thread; what it throws is dropped.
    using Job = std::move_only_function<T()>;
    using IdleFuture = Future<std::monostate>;

    static std::shared_ptr<ReplaceableTaskQueue> create() { return std::make_shared<ReplaceableTaskQueue>(Token{}); }

    explicit ReplaceableTaskQueue(Token) {}
    ReplaceableTaskQueue(const ReplaceableTaskQueue&) = delete;
    ReplaceableTaskQueue& operator=(const ReplaceableTaskQueue&) = delete;

    ~ReplaceableTaskQueue() {
        auto waiters = state_.mutate([](State& state) { return std::exchange(state.onIdle, {}); });
        for (const auto& waiter : waiters) waiter(std::monostate{});
    }

    // Makes `job` the one waiting to run (dropping the job that waited) and
    // starts it at once when the queue is idle. Returns at once.
    void queue(Job job) {
        auto dropped = state_.mutate([&](State& state) { return std::exchange(state.next, std::move(job)); });
        dropped.reset();  // outside the lock
        startNext();
    }

    // A future that succeeds once the queue is idle (already settled when it
    // is idle now), or once the queue is released.
    IdleFuture whenIdle() {
        auto [future, promise] = IdleFuture::make();
        bool idle = state_.mutate([&](State& state) {
            if (!state.isRunning && !state.next) return true;
            state.onIdle.push_back(promise);
            return false;
        });
        if (idle) promise(std::monostate{});
        return future;
    }

    // Blocks until the queue is idle or released. Throws CancellationError
    // when `stop` is requested first. Never call it on the main thread.
    void waitForIdle(std::stop_token stop = {}) { whenIdle().value(std::move(stop)); }

    void subscribe(std::shared_ptr<Subscriber<T, Never>> subscriber) const {
        recipe().subscribe(std::move(subscriber));
    }
    auto recipe() const { return publisher_.compactMap(detail::UnwrapOptional{}); }

private:
    struct State {
        bool isRunning = false;
        std::optional<Job> next;
        std::vector<typename IdleFuture::Promise> onIdle;  // empty whenever idle
    };
    struct Step {
        std::optional<Job> job;
        std::vector<typename IdleFuture::Promise> idleWaiters;
    };

    // Starts the waiting job unless one is running. The worker that runs it
    // goes on with the job that waits when it ends, and leaves the queue idle
    // (and its thread to the pool) only when none waits.
    void startNext() {
        auto job = takeNext(false);
        if (!job) return;
        // Holds the queue only between jobs: a running job holds it weakly.
        spawn([job = std::move(*job), finished = bindWeak(this, &ReplaceableTaskQueue::finishJob)]() mutable {
            for (;;) {
                auto following = finished(detail::runJobCatching(job));
                if (!following || !*following) return;
                job = std::move(**following);
            }
        });
    }

    // Publishes a job's result and takes the waiting job, if any.
    std::optional<Job> finishJob(const Result<T>& outcome) {
        if (outcome) publisher_.send(std::optional<T>(*outcome));
        return takeNext(true);
    }

    // The waiting job, unless one is running; a finishing job takes it, or
    // leaves the queue idle and releases the idleness waiters.
    std::optional<Job> takeNext(bool finishing) {
        auto step = state_.mutate([&](State& state) -> Step {
            if (state.isRunning && !finishing) return {};
            if (state.next) {
                state.isRunning = true;
                return {std::exchange(state.next, std::nullopt), {}};
            }
            state.isRunning = false;
            return {std::nullopt, std::exchange(state.onIdle, {})};
        });
        for (const auto& waiter : step.idleWaiters) waiter(std::monostate{});
        return std::move(step.job);
    }

    CurrentValueSubject<std::optional<T>, Never> publisher_{std::nullopt};
    Atomic<State> state_;
};

}  // namespace tolvane
