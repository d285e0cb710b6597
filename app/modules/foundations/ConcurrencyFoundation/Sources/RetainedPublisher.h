#pragma once
// `RetainedPublisher`: a publisher that keeps an owner object alive for as
// long as the publisher or any subscription made through it exists, and
// `RetainingSubscription`, the subscription that holds an object while it
// lasts.
//
// Safe to use from any thread.
#include "Atomic.h"
#include "Reactive.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tolvane {

// Subscribes its subscriber to an upstream publisher and holds `retained`
// until it is cancelled or released. Cancelling ends the upstream subscription
// first, then lets go of `retained`.
template <typename Output, typename Failure>
class RetainingSubscription final : public Subscription {
    struct Token {};

public:
    // Called with the new subscription before the upstream is subscribed, so
    // that the subscriber holds it before the first value.
    using PreReceiveHook = std::function<void(const std::shared_ptr<RetainingSubscription>&)>;

    static std::shared_ptr<RetainingSubscription> create(std::shared_ptr<const void> retained,
                                                         const AnyPublisher<Output, Failure>& publisher,
                                                         std::shared_ptr<Subscriber<Output, Failure>> subscriber,
                                                         const PreReceiveHook& preReceiveHook = {}) {
        auto subscription = std::make_shared<RetainingSubscription>(Token{}, std::move(retained));
        if (preReceiveHook) preReceiveHook(subscription);
        auto upstream = publisher.sink(
            [subscriber](const Output& value) { subscriber->receiveValue(value); },
            [subscriber](const Completion<Failure>& completion) { subscriber->receiveCompletion(completion); });
        // A cancel made while the upstream replayed its value finds nothing to
        // end yet; end the upstream here instead of keeping it.
        auto cancelled = subscription->state_.mutate([&](State& state) {
            if (!state.cancelled) state.upstream = std::move(upstream);
            return state.cancelled;
        });
        if (cancelled) upstream.cancel();
        return subscription;
    }

    RetainingSubscription(Token, std::shared_ptr<const void> retained)
        : state_(State{.retained = std::move(retained)}) {}

    void cancel() override {
        State ended = state_.mutate([](State& state) {
            State taken = std::move(state);
            state = State{.cancelled = true};
            return taken;
        });
        if (ended.upstream) ended.upstream->cancel();
        ended.retained.reset();
    }

private:
    struct State {
        std::shared_ptr<const void> retained;
        std::optional<AnyCancellable> upstream;  // declared last: released first
        bool cancelled = false;
    };

    Atomic<State> state_;
};

template <typename Output_, typename Failure_>
class RetainedPublisher : public PublisherOperators<RetainedPublisher<Output_, Failure_>> {
public:
    using Output = Output_;
    using Failure = Failure_;

    RetainedPublisher(AnyPublisher<Output, Failure> upstream, std::shared_ptr<const void> lifetime)
        : parts_(std::make_shared<const Parts>(Parts{std::move(upstream), std::move(lifetime)})) {}

    // Each subscription retains the publisher's parts, and with them
    // `lifetime`, until it ends.
    void subscribe(std::shared_ptr<Subscriber<Output, Failure>> subscriber) const {
        RetainingSubscription<Output, Failure>::create(
            parts_, parts_->upstream, subscriber,
            [subscriber](const auto& subscription) { subscriber->receiveSubscription(subscription); });
    }

private:
    struct Parts {
        AnyPublisher<Output, Failure> upstream;
        std::shared_ptr<const void> lifetime;
    };
    std::shared_ptr<const Parts> parts_;
};

// `publisher`, keeping `owner` alive while any subscription to it lasts.
template <Publisher P>
AnyPublisher<typename P::Output, typename P::Failure> retaining(const P& publisher,
                                                                std::shared_ptr<const void> owner) {
    using Output = typename P::Output;
    using Failure = typename P::Failure;
    return RetainedPublisher<Output, Failure>(AnyPublisher<Output, Failure>(publisher), std::move(owner));
}

}  // namespace tolvane
