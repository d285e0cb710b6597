#pragma once
// The vocabulary of the reactive layer: what a subscriber receives and how a
// subscription is cancelled.
//
// A publisher hands each new subscriber, synchronously inside `subscribe`,
// first its subscription, then zero or more values, then at most one
// completion (finished, or a failure). It delivers to one subscriber one call
// at a time, so per-subscription state needs no lock. Demand is always
// unlimited: a subscription can only be cancelled.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace tolvane {

// The failure type of publishers that never fail. It has no values.
struct Never {
    Never() = delete;
};

// How a stream ended: finished when `failure` is empty.
template <typename Failure>
struct Completion {
    std::optional<Failure> failure;

    static Completion finished() { return {}; }
    bool isFinished() const { return !failure.has_value(); }
};

class Subscription {
public:
    virtual ~Subscription() = default;
    // Stops further deliveries and releases the subscriber. Safe to call from
    // any thread, more than once, and from inside a delivery. A delivery that
    // another thread has already begun may still complete.
    virtual void cancel() = 0;
};

// Receives what a publisher delivers. The three calls never overlap for one
// subscriber. A subscriber must not throw.
template <typename Output, typename Failure>
class Subscriber {
public:
    virtual ~Subscriber() = default;
    virtual void receiveSubscription(std::shared_ptr<Subscription> subscription) = 0;
    virtual void receiveValue(const Output& value) = 0;
    virtual void receiveCompletion(const Completion<Failure>& completion) = 0;
};

// A token that runs its cancel action once: on `cancel()`, or when the last
// copy is destroyed. Copies share the one token. Safe to use from any thread.
class AnyCancellable {
public:
    // A token with nothing to cancel.
    AnyCancellable() = default;
    explicit AnyCancellable(std::function<void()> cancel);
    explicit AnyCancellable(std::shared_ptr<Subscription> subscription);

    void cancel() const;

    // Keeps this token in `set`; the set's owner ends the subscription by
    // dropping or clearing it.
    void store(std::set<AnyCancellable>& set) const { set.insert(*this); }

    // Identity: copies are equal.
    friend bool operator==(const AnyCancellable& a, const AnyCancellable& b) { return a.box_ == b.box_; }
    friend auto operator<=>(const AnyCancellable& a, const AnyCancellable& b) { return a.box_ <=> b.box_; }

private:
    struct Box;
    std::shared_ptr<Box> box_;
};

// A bag of tokens that cancels them all when it is destroyed or cleared. Not
// locked: keep it where one thread owns it, or in an `Atomic`.
using CancellableSet = std::set<AnyCancellable>;

}  // namespace tolvane
