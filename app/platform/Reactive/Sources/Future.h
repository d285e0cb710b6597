#pragma once
// `Future`: a one-shot publisher of one value or one failure.
//
// A future is settled at most once, through its promise: the first call wins
// and later calls are ignored. The outcome is kept, so a subscriber that comes
// after the settle still gets it (then the completion), and a blocking wait
// returns it at once. Subscribers present at the settle receive it on the
// settling thread; later ones on their own thread, inside `subscribe`.
//
// A future is a handle: copies share the one outcome. The promise keeps the
// outcome alive, so it may be settled after every copy of the future is gone.
// Everything here is safe to call from any thread; the blocking waits must
// not run on the main thread.
#include "Errors.h"
#include "Publisher.h"

#include <atomic>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace tolvane {

template <typename Output_, typename Failure_ = AnyError>
class Future : public PublisherOperators<Future<Output_, Failure_>> {
public:
    using Output = Output_;
    using Failure = Failure_;
    using Outcome = std::expected<Output, Failure>;
    // Settles the future; callable from any thread, any number of times.
    using Promise = std::function<void(Outcome)>;

    // Runs `body` at once, during construction, with the future's promise.
    explicit Future(const std::function<void(Promise)>& body) : state_(std::make_shared<State>()) {
        body(promise());
    }

    // A new future and the promise that settles it.
    static std::pair<Future, Promise> make() {
        Future future;
        auto promise = future.promise();
        return {std::move(future), std::move(promise)};
    }

    // A future that has already succeeded with `value`.
    static Future just(Output value) {
        auto [future, promise] = make();
        promise(std::move(value));
        return future;
    }

    void subscribe(std::shared_ptr<Subscriber<Output, Failure>> subscriber) const {
        auto subscription = std::make_shared<Waiter>(std::move(subscriber));
        subscription->handOver(subscription);
        std::optional<Outcome> settled;
        {
            std::lock_guard guard(state_->lock);
            if (state_->outcome) {
                settled = state_->outcome;
            } else {
                state_->waiters.push_back(subscription);
            }
        }
        if (settled) subscription->deliver(*settled);
    }

    // Blocks until the future is settled and returns the outcome. Throws
    // CancellationError when `stop` is requested first.
    Outcome outcome(std::stop_token stop = {}) const {
        State& state = *state_;
        if (!stop.stop_possible()) {
            // A futex wait on the flag; the outcome never changes once set.
            state.isSettled.wait(0, std::memory_order_acquire);
            return *state.outcome;
        }
        std::unique_lock guard(state.lock);
        if (!state.stoppableWait) state.stoppableWait.emplace();
        if (!state.stoppableWait->wait(guard, stop, [&] { return state.outcome.has_value(); })) {
            throw CancellationError();
        }
        return *state.outcome;
    }

    // Blocks until the future is settled; returns the value or throws the
    // failure (CancellationError when `stop` is requested first).
    Output value(std::stop_token stop = {}) const {
        auto settled = outcome(std::move(stop));
        if (!settled) throwFailure(settled.error());
        return std::move(*settled);
    }

private:
    // One subscriber waiting for the outcome.
    class Waiter final : public Subscription {
    public:
        explicit Waiter(std::shared_ptr<Subscriber<Output, Failure>> subscriber)
            : subscriber_(std::move(subscriber)) {}

        void handOver(const std::shared_ptr<Waiter>& self) {
            auto subscriber = take(false);
            if (subscriber) subscriber->receiveSubscription(self);
        }

        void deliver(const Outcome& outcome) {
            auto subscriber = take(true);
            if (!subscriber) return;
            if (outcome) {
                subscriber->receiveValue(*outcome);
                subscriber->receiveCompletion(Completion<Failure>::finished());
            } else {
                subscriber->receiveCompletion(Completion<Failure>{outcome.error()});
            }
        }

        void cancel() override { take(true); }

    private:
        // The subscriber, or empty once cancelled or delivered; `release`
        // ends the subscription.
        std::shared_ptr<Subscriber<Output, Failure>> take(bool release) {
            std::lock_guard guard(lock_);
            return release ? std::exchange(subscriber_, nullptr) : subscriber_;
        }

        std::mutex lock_;
        std::shared_ptr<Subscriber<Output, Failure>> subscriber_;
    };

    struct State {
        std::mutex lock;
        std::optional<Outcome> outcome;
        std::atomic<int> isSettled = 0;  // 1 once `outcome` is set; an int, so waits are plain futex waits
        // Made by the first wait that can be stopped: the others need none.
        std::optional<std::condition_variable_any> stoppableWait;
        std::vector<std::shared_ptr<Waiter>> waiters;
    };

    Future() : state_(std::make_shared<State>()) {}

    Promise promise() const {
        return [state = state_](Outcome outcome) {
            std::vector<std::shared_ptr<Waiter>> waiters;
            bool stoppableWaits = false;
            {
                std::lock_guard guard(state->lock);
                if (state->outcome) return;
                state->outcome.emplace(std::move(outcome));
                state->isSettled.store(1, std::memory_order_release);
                waiters.swap(state->waiters);
                stoppableWaits = state->stoppableWait.has_value();
            }
            state->isSettled.notify_all();
            if (stoppableWaits) state->stoppableWait->notify_all();
            // Never changed again once set, so it is read without the lock.
            for (const auto& waiter : waiters) waiter->deliver(*state->outcome);
        };
    }

    [[noreturn]] static void throwFailure(const Failure& failure) {
        if constexpr (std::same_as<Failure, AnyError>) {
            failure.rethrow();
        } else {
            throw failure;
        }
    }

    std::shared_ptr<State> state_;
};

}  // namespace tolvane
