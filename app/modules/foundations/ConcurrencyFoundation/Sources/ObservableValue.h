#pragma once
// `ObservableValue<T>`: a value fed from elsewhere (a publisher, a stream, a
// one-time operation) turned into an observable object: reading `value()`
// inside a tracked read registers it, and every change is announced to the
// object's `ObservationRegistrar`.
//
// The object's own feeds always write on the main thread (through
// `runOnMainThread`): an element delivered on the main thread is stored before
// the delivery returns, one delivered elsewhere once the main queue runs it;
// elements from one thread keep their order. A caller's direct `setValue`
// happens on the caller's thread.
//
// Every feed holds the object weakly: it never keeps it alive, and what it
// delivers after the object is gone is dropped. A publisher feed ends with the
// object; a stream feed runs until its stream ends.
//
// Safe to use from any thread; `binding()` is for the main thread only.
#include "Atomic.h"
#include "Dispatch.h"
#include "LoggingServiceInterface.h"
#include "MainThread.h"
#include "Observation.h"
#include "ObservationBridges.h"
#include "Reactive.h"
#include "ReadonlyCurrentValueSubject.h"
#include "UUID.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace tolvane {

template <typename T>
class ObservableValue : public std::enable_shared_from_this<ObservableValue<T>> {
    struct Token {};

public:
    // Holds `value`, fed by nothing.
    static std::shared_ptr<ObservableValue> create(T value) {
        return std::make_shared<ObservableValue>(Token{}, std::move(value));
    }

    // Holds `initial`, then each value of `publisher`. A publisher that hands
    // over a current value on subscription writes it once more during this
    // call (or posts it, off the main thread).
    static std::shared_ptr<ObservableValue> create(const AnyPublisher<T, Never>& publisher, T initial) {
        auto object = create(std::move(initial));
        auto subscription = publisher.sink([write = writer(object)](const T& element) {
            runOnMainThread([write, element]() mutable { write(std::move(element)); });
        });
        object->cancellables_.mutate([&](CancellableSet& set) { subscription.store(set); });
        return object;
    }

    // Holds `initial`, then each element of `updates`, until it ends.
    static std::shared_ptr<ObservableValue> create(T initial, Channel<T> updates) {
        auto object = create(std::move(initial));
        spawn([write = writer(object), updates = std::move(updates)]() mutable {
            while (auto element = updates.next()) writeOnMainThread(write, std::move(*element));
        });
        return object;
    }

    // Holds `initial`, then the result of `update`, run once on the task pool.
    // An operation that throws leaves `initial` and logs the error.
    static std::shared_ptr<ObservableValue> create(T initial, std::move_only_function<T()> update) {
        auto object = create(std::move(initial));
        spawn([write = writer(object), update = std::move(update)]() mutable {
            try {
                writeOnMainThread(write, update());
            } catch (...) {
                defaultLogger()->error("The update of an observable value failed", AnyError::current());
            }
        });
        return object;
    }

    // Holds `value` until written.
    static std::shared_ptr<ObservableValue> constant(T value) {
        auto initial = value;
        return create(Just<T>(std::move(value)), std::move(initial));
    }

    ObservableValue(Token, T value) : value_(std::move(value)) {}
    ObservableValue(const ObservableValue&) = delete;
    ObservableValue& operator=(const ObservableValue&) = delete;

    const UUID& id() const { return id_; }

    T value() const {
        registrar_.access("value");
        return value_.value();
    }
    void setValue(T newValue) {
        registrar_.withMutation("value", [&] { value_.set(std::move(newValue)); });
    }
    T wrappedValue() const { return value(); }

    // A member of the value (registering the read), chosen by a member
    // pointer or a function.
    template <typename Selector>
    auto get(Selector&& member) const {
        return std::remove_cvref_t<std::invoke_result_t<Selector, const T&>>(
            std::invoke(std::forward<Selector>(member), value()));
    }

    // A two-way binding of `value`; it holds this object. Main thread only.
    Binding<T> binding() {
        return tolvane::binding(this->shared_from_this(), &ObservableValue::value, &ObservableValue::setValue);
    }

    // A new observable value holding `transform` of this one's value, and
    // following its later changes (as `observeChanges` reports them).
    template <typename Transform>
    auto map(Transform transform) const {
        using U = std::remove_cvref_t<std::invoke_result_t<Transform&, const T&>>;
        auto changes = observeChanges(this->shared_from_this(), &ObservableValue::value).map(transform);
        return ObservableValue<U>::create(AnyPublisher<U, Never>(std::move(changes)), transform(value()));
    }

private:
    // What the feeds write through: `setValue` while the object lives.
    static auto writer(const std::shared_ptr<ObservableValue>& object) {
        return bindWeak(object, &ObservableValue::setValue);
    }

    template <typename Write>
    static void writeOnMainThread(const Write& write, T element) {
        runOnMainThread([write, element = std::move(element)]() mutable { write(std::move(element)); });
    }

    const UUID id_;
    Atomic<T> value_;
    Atomic<CancellableSet> cancellables_;  // the feeds; they end with the object
    ObservationRegistrar registrar_;
};

// `subject` as an observable value: its current value, then what it publishes.
template <typename T>
std::shared_ptr<ObservableValue<T>> asObservableValue(const std::shared_ptr<ReadonlyCurrentValueSubject<T>>& subject) {
    return ObservableValue<T>::create(AnyPublisher<T, Never>(*subject), subject->value());
}

}  // namespace tolvane
