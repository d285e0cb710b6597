#pragma once
// The elastic task pool: where the system's asynchronous work runs.
//
// `spawn(fn)` runs `fn` on a worker thread of the process-wide pool and hands
// back a `Task<T>` for its outcome. A job never waits for a free thread: when
// no worker is idle the pool starts a new one, so a job may block (waiting for
// another task, a future, a peer) without starving the others. A worker that
// stays idle for the pool's idle time retires, so a quiet process keeps no
// threads beyond the ones it last needed.
//
// Cancellation is cooperative. Each task carries a std::stop_source; a job that
// takes a std::stop_token sees `cancel()`, and the waits that take the token
// (`sleepFor`, ...) wake at once. A cancelled job still runs, and its outcome is
// whatever it returns or throws.
//
// Waiting for a task (`result()`, `value()`) blocks the calling thread: never
// do it on the main thread.
//
// Everything here is safe to call from any thread.
#include "Errors.h"

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace tolvane {

namespace detail {

// The outcome of one task: settled once, by the worker that ran it.
template <typename T>
class TaskState {
public:
    std::stop_source stopSource;

    void settle(Result<T> outcome) {
        {
            std::lock_guard lock(mutex_);
            outcome_.emplace(std::move(outcome));
        }
        settled_.notify_all();
    }

    Result<T> wait() const {
        std::unique_lock lock(mutex_);
        settled_.wait(lock, [&] { return outcome_.has_value(); });
        return *outcome_;
    }

    bool isSettled() const {
        std::lock_guard lock(mutex_);
        return outcome_.has_value();
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable settled_;
    std::optional<Result<T>> outcome_;
};

template <typename F>
struct JobResult {
    using type = std::invoke_result_t<F&>;
};
template <typename F>
    requires std::invocable<F&, std::stop_token>
struct JobResult<F> {
    using type = std::invoke_result_t<F&, std::stop_token>;
};

template <typename T, typename F>
Result<T> runCatching(F& job, std::stop_token token) {
    try {
        if constexpr (std::invocable<F&, std::stop_token>) {
            if constexpr (std::is_void_v<T>) {
                std::invoke(job, std::move(token));
                return {};
            } else {
                return std::invoke(job, std::move(token));
            }
        } else {
            if constexpr (std::is_void_v<T>) {
                std::invoke(job);
                return {};
            } else {
                return std::invoke(job);
            }
        }
    } catch (...) {
        return std::unexpected(AnyError::current());
    }
}

}  // namespace detail

// What a job passed to `spawn` returns (it may take a std::stop_token).
template <typename F>
using JobResultOf = std::remove_cvref_t<typename detail::JobResult<std::decay_t<F>>::type>;

// A handle on a spawned job. Copies share the one job: any copy may cancel it
// or wait for it. Dropping every copy neither cancels nor stops the job.
template <typename T>
class Task {
public:
    explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

    // Asks the job to stop: its stop token reports the request and waits on
    // the token wake. Does not wait for the job.
    void cancel() const { state_->stopSource.request_stop(); }
    bool isCancelled() const { return state_->stopSource.stop_requested(); }
    bool isFinished() const { return state_->isSettled(); }

    // Blocks until the job has ended; its value or the error it threw.
    Result<T> result() const { return state_->wait(); }

    // Blocks until the job has ended; its value, or rethrows its error.
    T value() const {
        auto outcome = state_->wait();
        if (!outcome) outcome.error().rethrow();
        if constexpr (!std::is_void_v<T>) return std::move(*outcome);
    }

private:
    std::shared_ptr<detail::TaskState<T>> state_;
};

// A pool of worker threads that grows on demand and shrinks when idle.
// `TaskPool::shared()` is the process's pool; tests make their own.
class TaskPool {
public:
    // Workers idle for `idleTime` retire.
    explicit TaskPool(std::chrono::milliseconds idleTime = std::chrono::seconds(10));
    // Lets the jobs already given run to their end, then returns once every
    // worker has exited. Must not be called from one of the pool's own jobs.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // The process-wide pool; lives until the process exits.
    static TaskPool& shared();

    // Runs `job` on a worker thread. `job` takes nothing or a std::stop_token;
    // what it returns or throws becomes the task's outcome.
    // Throws std::system_error when a needed thread cannot be started.
    template <typename F>
    auto spawn(F&& job) -> Task<JobResultOf<F>> {
        using T = JobResultOf<F>;
        auto state = std::make_shared<detail::TaskState<T>>();
        submit([state, job = std::forward<F>(job)]() mutable {
            state->settle(detail::runCatching<T>(job, state->stopSource.get_token()));
        });
        return Task<T>(std::move(state));
    }

    // Worker threads alive now (busy or idle).
    std::size_t threadCount() const;

private:
    struct State;
    void submit(std::move_only_function<void()> job);
    static void workerLoop(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

// `TaskPool::shared().spawn(job)`.
template <typename F>
auto spawn(F&& job) -> Task<JobResultOf<F>> {
    return TaskPool::shared().spawn(std::forward<F>(job));
}

// Sleeps for `duration` unless a stop is requested on `token` first.
// Returns true when it slept the whole time, false when woken by a stop.
bool sleepFor(std::chrono::nanoseconds duration, std::stop_token token);

}  // namespace tolvane
