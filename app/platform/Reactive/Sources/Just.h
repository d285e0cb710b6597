/*
 * Publishes one stored value to each subscriber on its own thread, inside subscribe, followed by a
 * finished completion. The value is kept in the recipe and handed out by reference on every
 * subscribe, and it can never fail.
 */
#pragma once
// `Just`: a publisher that gives each subscriber one value and then finishes.
#include "Publisher.h"

#include <atomic>

namespace tolvane {

template <typename Output_>
class Just : public PublisherOperators<Just<Output_>> {
public:
    using Output = Output_;
    using Failure = Never;

    explicit Just(Output value) : value_(std::move(value)) {}

    void subscribe(std::shared_ptr<Subscriber<Output, Failure>> subscriber) const {
        auto subscription = std::make_shared<OneShot>();
        subscriber->receiveSubscription(subscription);
        // The subscriber may cancel inside receiveSubscription or receiveValue; these checks stop
        // the calls that follow.
        if (subscription->isCancelled()) return;
        subscriber->receiveValue(value_);
        if (subscription->isCancelled()) return;
        subscriber->receiveCompletion(Completion<Failure>::finished());
    }

private:
    class OneShot final : public Subscription {
    public:
        void cancel() override { cancelled_ = true; }
        bool isCancelled() const { return cancelled_; }

    private:
        std::atomic<bool> cancelled_ = false;
    };

    Output value_;
};

}  // namespace tolvane
