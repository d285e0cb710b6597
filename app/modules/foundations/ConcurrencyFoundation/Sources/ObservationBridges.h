#pragma once
// Lasting observation of observable objects (objects whose getters report
// reads to an `ObservationRegistrar`).
//
// Observation tracking reports a change only once per tracked read. These
// bridges re-arm it after every change, and hand the new values to an action
// (`didSet`, `observeChanges`), to a publisher (`observeChanges` without an
// action) or to a two-way binding (`binding`).
//
// How one observation runs: a tracked read runs at once on the calling
// thread. When a property it read is about to change, the change callback
// runs on the changing thread; unless the observation was cancelled, it
// schedules one block on that thread's run loop (`RunLoop`) and returns. When
// the loop runs the block, the action runs, then the tracked read runs again
// (re-arming). So:
// - changes made before the block runs coalesce into one report, which sees
//   the values as they are when the block runs;
// - actions run on the run loop of the thread that made the change (for the
//   main thread: when the main queue runs);
// - a change made on a thread whose run loop never runs ends the observation;
// - cancelling is seen at the next change; a block already scheduled still
//   runs once.
//
// Lifetime: the returned token is the only handle; releasing it cancels. An
// armed observation holds the object, the selector and the action until the
// object's next change, also after cancellation.
//
// A selector is a member-function pointer to a getter (`&Model::count`) or any
// function of the object; it runs on whatever thread the observation runs on.
// The calls themselves are safe from any thread.
#include "Atomic.h"
#include "Dispatch.h"
#include "Observation.h"
#include "Reactive.h"
#include "RetainedPublisher.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace tolvane {

namespace detail {

// A tracked read that re-arms itself on the run loop of each change.
class RearmingObservation {
public:
    RearmingObservation(std::function<void()> trackedRead, std::function<void()> action,
                        std::shared_ptr<Atomic<bool>> cancelled)
        : trackedRead_(std::move(trackedRead)), action_(std::move(action)), cancelled_(std::move(cancelled)) {}

    static void arm(const std::shared_ptr<RearmingObservation>& observation) {
        withObservationTracking([&] { observation->trackedRead_(); },
                                [observation] {
                                    if (observation->cancelled_->value()) return;  // ends here
                                    RunLoop::current().perform([observation] {
                                        observation->action_();
                                        arm(observation);
                                    });
                                });
    }

private:
    // Run one at a time: each run happens before the registration that leads
    // to the next one.
    std::function<void()> trackedRead_;
    std::function<void()> action_;
    std::shared_ptr<Atomic<bool>> cancelled_;
};

inline AnyCancellable cancelling(const std::shared_ptr<Atomic<bool>>& cancelled) {
    return AnyCancellable([cancelled] { cancelled->set(true); });
}

}  // namespace detail

template <typename Object, typename Selector>
using ObservedValueOf = std::remove_cvref_t<std::invoke_result_t<Selector&, Object&>>;

// Runs `action` once, with the new value of `field`, at the run-loop turn
// after the field's next change. Keep the token until then.
template <typename Object, typename Selector, typename Action>
AnyCancellable didSet(const std::shared_ptr<Object>& object, Selector field, Action action) {
    auto cancelled = std::make_shared<Atomic<bool>>(false);
    auto observation = std::make_shared<detail::RearmingObservation>(
        [object, field] { (void)std::invoke(field, *object); },
        [object, field, action, cancelled] {
            action(std::invoke(field, *object));
            cancelled->set(true);  // once is all
        },
        cancelled);
    detail::RearmingObservation::arm(observation);
    return detail::cancelling(cancelled);
}

// Runs `action` with the new value of `valueOf` (a field selector or any
// computed value) after every change of what it reads; never with the value
// at the time of the call.
template <typename Object, typename Selector, typename Action>
AnyCancellable observeChanges(const std::shared_ptr<Object>& object, Selector valueOf, Action action) {
    auto cancelled = std::make_shared<Atomic<bool>>(false);
    auto isFirstCall = std::make_shared<Atomic<bool>>(true);
    auto observation = std::make_shared<detail::RearmingObservation>(
        [object, valueOf, action, isFirstCall] {
            auto value = std::invoke(valueOf, *object);
            if (!isFirstCall->set(false)) action(std::move(value));
        },
        [] {}, cancelled);
    detail::RearmingObservation::arm(observation);
    return detail::cancelling(cancelled);
}

// A publisher of the new values of an observed computed value. Observation
// starts when it is made and lasts while it or any of its subscriptions
// lives. Subscribers get only the values of changes after they subscribed,
// on the run-loop thread of each change.
template <typename Value>
class ObservablePublisher : public PublisherOperators<ObservablePublisher<Value>> {
public:
    using Output = Value;
    using Failure = Never;

    template <typename Object, typename Selector>
    ObservablePublisher(const std::shared_ptr<Object>& object, Selector valueOf) : core_(std::make_shared<Core>()) {
        core_->cancellable = observeChanges(object, std::move(valueOf),
                                            [internal = core_->internalPublisher](Value value) {
                                                internal.send(std::move(value));
                                            });
    }

    void subscribe(std::shared_ptr<Subscriber<Value, Never>> subscriber) const {
        // The subscriber holds its subscription before any value can reach it.
        RetainingSubscription<Value, Never>::create(
            core_, core_->internalPublisher, subscriber,
            [subscriber](const auto& subscription) { subscriber->receiveSubscription(subscription); });
    }

private:
    struct Core {
        PassthroughSubject<Value, Never> internalPublisher;
        AnyCancellable cancellable;
    };
    std::shared_ptr<Core> core_;
};

// `observeChanges` as a publisher.
template <typename Object, typename Selector>
AnyPublisher<ObservedValueOf<Object, Selector>, Never> observeChanges(const std::shared_ptr<Object>& object,
                                                                      Selector valueOf) {
    return ObservablePublisher<ObservedValueOf<Object, Selector>>(object, std::move(valueOf));
}

// A two-way binding of one field through its getter and setter; it holds the
// object strongly.
template <typename Object, typename Getter, typename Setter>
Binding<ObservedValueOf<Object, Getter>> binding(const std::shared_ptr<Object>& object, Getter get, Setter set) {
    using Value = ObservedValueOf<Object, Getter>;
    return Binding<Value>([object, get] { return std::invoke(get, *object); },
                          [object, set](Value value) { std::invoke(set, *object, std::move(value)); });
}

}  // namespace tolvane
