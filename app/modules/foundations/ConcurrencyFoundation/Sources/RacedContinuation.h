#pragma once
// `RacedContinuation<T, E>`: a one-shot wait that several parties may try to
// settle (a reply callback, an error callback, a time-out) where the first
// one wins.
//
// States: waiting -> resumed, at most once. The first `resume...` call, from
// any copy on any thread, settles the continuation's future; every later one
// is ignored, which is not an error. Copies share the one race. A time-out
// armed with `timeout` resumes with `TimeoutError` unless something resumes
// first; the first resume cancels every pending time-out at once, so nothing
// waits out the rest of the delay.
//
// `withRacedThrowingContinuation` and `withRacedContinuation` hand a fresh
// continuation to a body and block until it is resumed: call them from a
// task, never on the main thread. A continuation that is never resumed blocks
// its waiter for ever, so anything that depends on a peer arms a time-out.
//
// Safe to use from any thread.
#include "Atomic.h"
#include "Dispatch.h"
#include "Errors.h"
#include "Reactive.h"

#include <chrono>
#include <concepts>
#include <expected>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tolvane {

// Fails a raced wait whose time-out ran out before anything resumed it.
class TimeoutError final : public Error {
public:
    std::string localizedDescription() const override;
};

template <typename T, typename E = AnyError>
class RacedContinuation {
public:
    using Outcome = std::expected<T, E>;

    // A continuation that passes the first outcome it is given to `settle`.
    explicit RacedContinuation(typename Future<T, E>::Promise settle)
        : race_(std::make_shared<Race>(std::move(settle))) {}

    void resume(Outcome outcome) const {
        std::vector<TimerHandle> timers;
        const bool won = race_->state.mutate([&](RaceState& state) {
            if (state.resumed) return false;
            state.resumed = true;
            timers.swap(state.timeouts);
            return true;
        });
        if (!won) return;
        for (const auto& timer : timers) timer.cancel();
        race_->settle(std::move(outcome));
    }
    void resumeReturning(T value) const { resume(Outcome(std::move(value))); }
    void resumeThrowing(E error) const { resume(Outcome(std::unexpect, std::move(error))); }
    void resume() const
        requires std::same_as<T, std::monostate>
    {
        resumeReturning(std::monostate{});
    }

    // Resumes with TimeoutError once `delay` has passed, unless something
    // resumes first. Returns at once.
    void timeout(std::chrono::nanoseconds delay) const
        requires std::same_as<E, AnyError>
    {
        auto timer = after(delay, [continuation = *this] { continuation.resumeThrowing(TimeoutError()); });
        const bool resumed = race_->state.mutate([&](RaceState& state) {
            if (!state.resumed) state.timeouts.push_back(timer);
            return state.resumed;
        });
        if (resumed) timer.cancel();
    }

private:
    struct RaceState {
        bool resumed = false;
        std::vector<TimerHandle> timeouts;  // pending while not resumed
    };
    struct Race {
        explicit Race(typename Future<T, E>::Promise settle) : settle(std::move(settle)) {}
        typename Future<T, E>::Promise settle;
        Atomic<RaceState> state;
    };

    std::shared_ptr<Race> race_;
};

// A new future and a continuation that settles it at most once.
template <typename T, typename E = AnyError>
std::pair<Future<T, E>, RacedContinuation<T, E>> makeRacingContinuations() {
    auto [future, promise] = Future<T, E>::make();
    return {std::move(future), RacedContinuation<T, E>(std::move(promise))};
}

// Calls `body` with a new continuation, then blocks until it is first resumed;
// returns the value or throws the error. An outcome given inside `body` is
// returned at once. Throws CancellationError when `stop` is requested first.
template <typename T, std::invocable<RacedContinuation<T, AnyError>> Body>
T withRacedThrowingContinuation(Body&& body, std::stop_token stop = {}) {
    auto [future, continuation] = makeRacingContinuations<T, AnyError>();
    std::forward<Body>(body)(std::move(continuation));
    return future.value(std::move(stop));
}

// The same for a continuation that cannot fail: returns the value. Throws only
// CancellationError, and only when `stop` is requested first.
template <typename T, std::invocable<RacedContinuation<T, Never>> Body>
T withRacedContinuation(Body&& body, std::stop_token stop = {}) {
    auto [future, continuation] = makeRacingContinuations<T, Never>();
    std::forward<Body>(body)(std::move(continuation));
    return future.value(std::move(stop));
}

}  // namespace tolvane
