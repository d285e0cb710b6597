/*
 * Each call is appended as text to one log and each value to a second list. One mutex guards both,
 * so a test can read them from its own thread while another thread delivers, as the concurrent
 * Future test does.
 */
#pragma once
// A subscriber that writes down what it receives, for the tests.
#include "Reactive.h"

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <vector>

namespace tolvane::testing {

template <typename Output, typename Failure = Never>
class Recorder final : public Subscriber<Output, Failure> {
public:
    void receiveSubscription(std::shared_ptr<Subscription> subscription) override {
        std::lock_guard guard(lock_);
        subscription_ = subscription;
        events_.push_back("subscription");
    }
    void receiveValue(const Output& value) override {
        std::lock_guard guard(lock_);
        values_.push_back(value);
        // `Output` must be formattable by fmt; the text is what tests compare against.
        events_.push_back(fmt::format("{}", value));
    }
    void receiveCompletion(const Completion<Failure>& completion) override {
        std::lock_guard guard(lock_);
        // Never has no values, so there is no failure to describe and the branch skips
        // `localizedDescription`.
        if constexpr (std::same_as<Failure, Never>) {
            events_.push_back("finished");
        } else {
            events_.push_back(completion.failure ? "failure: " + completion.failure->localizedDescription()
                                                 : std::string("finished"));
        }
    }

    std::vector<std::string> events() const {
        std::lock_guard guard(lock_);
        return events_;
    }
    std::vector<Output> values() const {
        std::lock_guard guard(lock_);
        return values_;
    }
    std::shared_ptr<Subscription> subscription() const {
        std::lock_guard guard(lock_);
        // Empty once the publisher has released the subscription.
        return subscription_.lock();
    }

private:
    mutable std::mutex lock_;
    std::weak_ptr<Subscription> subscription_;  // weak: the subscription holds us
    std::vector<std::string> events_;
    std::vector<Output> values_;
};

}  // namespace tolvane::testing
