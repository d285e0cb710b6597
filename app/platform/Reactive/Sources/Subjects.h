#pragma once
// Subjects: publishers that code sends values into.
//
// `CurrentValueSubject` holds a current value and hands it to each new
// subscriber before any later value; `PassthroughSubject` holds nothing and
// hands a subscriber only what is sent after it subscribed. Both are handles:
// copies share the one subject, and a subscription does not keep the subject
// alive.
//
// Every member is safe to call from any thread, and from inside a delivery.
// A send and a subscribe take the subject's lock in turn, so a new subscriber
// gets either the value before a concurrent send and then that send's value,
// or only the send's value: never both twice, never neither. Each subscriber
// receives values one at a time, in the order the sends took the lock, and
// no lock is held while it runs. A send delivers on the sender's thread; when
// another thread is already delivering to a subscriber (concurrent sends, or
// a send from inside that subscriber), that delivery takes over the new value
// and the send returns without waiting for it.
#include "Publisher.h"

#include <deque>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

namespace tolvane {

namespace detail {

template <typename Output, typename Failure>
class SubjectCore;

// One subscriber of a subject. Events are queued under the subject's lock, in
// send order; whichever thread finds no delivery running delivers the queue.
template <typename Output, typename Failure>
class SubjectConduit final : public Subscription {
public:
    using Event = std::variant<std::shared_ptr<const Output>, Completion<Failure>>;

    SubjectConduit(std::weak_ptr<SubjectCore<Output, Failure>> core,
                   std::shared_ptr<Subscriber<Output, Failure>> subscriber)
        : core_(std::move(core)), subscriber_(std::move(subscriber)) {}

    // Called with the subject's lock held: only queues.
    void enqueue(Event event) {
        std::lock_guard guard(lock_);
        if (subscriber_) pending_.push_back(std::move(event));
    }

    // Delivers what is queued, unless another thread already does.
    void deliverPending() noexcept {
        std::unique_lock guard(lock_);
        if (delivering_) return;
        delivering_ = true;
        drain(guard);
    }

    // The subscribing thread owns delivery from construction until it has
    // handed over the subscription; then it delivers the replay and whatever
    // arrived meanwhile.
    void finishSubscribing() noexcept {
        std::unique_lock guard(lock_);
        drain(guard);
    }

    void cancel() override {
        std::shared_ptr<Subscriber<Output, Failure>> dropped;
        std::deque<Event> droppedEvents;
        {
            std::lock_guard guard(lock_);
            dropped = std::move(subscriber_);
            droppedEvents.swap(pending_);
        }
        if (auto core = core_.lock()) core->remove(this);
    }

private:
    void drain(std::unique_lock<std::mutex>& guard) noexcept {
        while (!pending_.empty() && subscriber_) {
            Event event = std::move(pending_.front());
            pending_.pop_front();
            auto subscriber = subscriber_;
            const bool isCompletion = event.index() == 1;
            if (isCompletion) subscriber_.reset();
            guard.unlock();
            if (isCompletion) {
                subscriber->receiveCompletion(std::get<1>(event));
            } else {
                subscriber->receiveValue(*std::get<0>(event));
            }
            // Released outside the lock: a cancel during the delivery may
            // have left us the last reference.
            subscriber.reset();
            event = {};
            guard.lock();
        }
        delivering_ = false;
    }

    std::weak_ptr<SubjectCore<Output, Failure>> core_;
    std::mutex lock_;
    std::shared_ptr<Subscriber<Output, Failure>> subscriber_;  // empty once cancelled or completed
    std::deque<Event> pending_;
    bool delivering_ = true;
};

template <typename Output, typename Failure>
class SubjectCore {
public:
    using Conduit = SubjectConduit<Output, Failure>;
    using Conduits = std::vector<std::shared_ptr<Conduit>>;

    // A core with a current value replays it to each new subscriber.
    explicit SubjectCore(std::shared_ptr<const Output> current) : current_(std::move(current)) {}

    std::shared_ptr<const Output> current() const {
        std::lock_guard guard(lock_);
        return current_;
    }

    void send(Output value) {
        auto shared = std::make_shared<const Output>(std::move(value));
        std::shared_ptr<const Output> previous;
        std::shared_ptr<const Conduits> receivers;
        {
            std::lock_guard guard(lock_);
            if (completion_) return;
            if (current_) previous = std::exchange(current_, shared);
            receivers = conduits_;
            for (const auto& conduit : *receivers) conduit->enqueue(shared);
        }
        for (const auto& conduit : *receivers) conduit->deliverPending();
    }

    void send(const Completion<Failure>& completion) {
        std::shared_ptr<const Conduits> receivers;
        {
            std::lock_guard guard(lock_);
            if (completion_) return;
            completion_ = completion;
            receivers = std::exchange(conduits_, std::make_shared<const Conduits>());
            for (const auto& conduit : *receivers) conduit->enqueue(completion);
        }
        for (const auto& conduit : *receivers) conduit->deliverPending();
    }

    static void subscribe(const std::shared_ptr<SubjectCore>& self,
                          std::shared_ptr<Subscriber<Output, Failure>> subscriber) {
        auto conduit = std::make_shared<Conduit>(self, subscriber);
        std::shared_ptr<const Conduits> previous;
        {
            std::lock_guard guard(self->lock_);
            if (self->completion_) {
                conduit->enqueue(*self->completion_);
            } else {
                auto next = std::make_shared<Conduits>(*self->conduits_);
                next->push_back(conduit);
                previous = std::exchange(self->conduits_, std::move(next));
                if (self->current_) conduit->enqueue(self->current_);
            }
        }
        subscriber->receiveSubscription(conduit);
        conduit->finishSubscribing();
    }

    void remove(const Conduit* conduit) {
        std::shared_ptr<const Conduits> previous;
        std::lock_guard guard(lock_);
        auto next = std::make_shared<Conduits>();
        next->reserve(conduits_->size());
        for (const auto& each : *conduits_) {
            if (each.get() != conduit) next->push_back(each);
        }
        previous = std::exchange(conduits_, std::move(next));
    }

private:
    mutable std::mutex lock_;
    std::shared_ptr<const Output> current_;
    std::optional<Completion<Failure>> completion_;
    // Replaced, never changed in place, so a send can deliver from a snapshot.
    std::shared_ptr<const Conduits> conduits_ = std::make_shared<const Conduits>();
};

// What both subjects offer: sending and subscribing. Copies share the core.
template <typename Derived, typename Output_, typename Failure_>
class SubjectHandle : public PublisherOperators<Derived> {
public:
    using Output = Output_;
    using Failure = Failure_;

    // Delivers `value` to every subscriber. Ignored once the subject has
    // completed.
    void send(Output value) const { core_->send(std::move(value)); }
    // Ends every subscription; later subscribers receive only the completion.
    void send(const Completion<Failure>& completion) const { core_->send(completion); }

    void subscribe(std::shared_ptr<Subscriber<Output, Failure>> subscriber) const {
        Core::subscribe(core_, std::move(subscriber));
    }

protected:
    using Core = SubjectCore<Output, Failure>;
    explicit SubjectHandle(std::shared_ptr<const Output> current)
        : core_(std::make_shared<Core>(std::move(current))) {}

    std::shared_ptr<Core> core_;
};

}  // namespace detail

template <typename Output_, typename Failure_ = Never>
class CurrentValueSubject
    : public detail::SubjectHandle<CurrentValueSubject<Output_, Failure_>, Output_, Failure_> {
public:
    using Output = Output_;
    using Failure = Failure_;

    // `send(value)` also makes `value` the current value.
    explicit CurrentValueSubject(Output initial)
        : detail::SubjectHandle<CurrentValueSubject, Output, Failure>(
              std::make_shared<const Output>(std::move(initial))) {}

    // The value last sent (or the initial one).
    Output value() const { return *this->core_->current(); }
};

template <typename Output_, typename Failure_ = Never>
class PassthroughSubject
    : public detail::SubjectHandle<PassthroughSubject<Output_, Failure_>, Output_, Failure_> {
public:
    using Output = Output_;
    using Failure = Failure_;

    PassthroughSubject() : detail::SubjectHandle<PassthroughSubject, Output, Failure>(nullptr) {}
};

}  // namespace tolvane
