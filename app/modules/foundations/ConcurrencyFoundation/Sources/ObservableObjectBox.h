#pragma once
// `ObservableObjectBox<T>`: a value turned into an observable object of the
// published-property kind: each write first announces that the box will
// change (`objectWillChange()`), then publishes the new value on the value's
// change publisher (`publisher()`), then stores it.
//
// A box made from a `ReadonlyCurrentValueSubject` follows it, writing on the
// main thread (through `runOnMainThread`); the feed holds the box weakly and
// ends with it. A caller's direct `setWrappedValue` happens on the caller's
// thread.
//
// Safe to use from any thread.
#include "Dispatch.h"
#include "MainThread.h"
#include "Observation.h"
#include "Reactive.h"
#include "ReadonlyCurrentValueSubject.h"

#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace tolvane {

template <typename T>
class ObservableObjectBox {
    struct Token {};

public:
    // Holds `value`, fed by nothing.
    static std::shared_ptr<ObservableObjectBox> create(T value) {
        return std::make_shared<ObservableObjectBox>(Token{}, std::move(value));
    }

    // Holds the subject's current value, then each value it publishes (its
    // current value once more during this call, or posted off the main thread).
    static std::shared_ptr<ObservableObjectBox> create(const std::shared_ptr<ReadonlyCurrentValueSubject<T>>& subject) {
        auto box = create(subject->value());
        box->cancellable_ = subject->sink([write = bindWeak(box, &ObservableObjectBox::setWrappedValue)](const T& element) {
            runOnMainThread([write, element]() mutable { write(std::move(element)); });
        });
        return box;
    }

    ObservableObjectBox(Token, T value) : wrappedValue_(std::move(value)) {}
    ObservableObjectBox(const ObservableObjectBox&) = delete;
    ObservableObjectBox& operator=(const ObservableObjectBox&) = delete;

    T wrappedValue() const { return wrappedValue_.value(); }
    void setWrappedValue(T newValue) {
        objectWillChange_.send(std::monostate{});
        wrappedValue_.set(std::move(newValue));
    }

    // The value's change publisher: the current value at once, then each new
    // value as it is written.
    AnyPublisher<T, Never> publisher() const { return wrappedValue_.publisher(); }

    const ObservableObjectPublisher& objectWillChange() const { return objectWillChange_; }

    // A new box holding `transform` of this box's value and following its
    // later values, transformed, on the main thread.
    template <typename Transform>
    auto map(Transform transform) const {
        using U = std::remove_cvref_t<std::invoke_result_t<Transform&, const T&>>;
        auto subject = ReadonlyCurrentValueSubject<U>::create(transform(wrappedValue()), publisher().map(transform));
        return ObservableObjectBox<U>::create(subject);
    }

private:
    ObservableObjectPublisher objectWillChange_;
    Published<T> wrappedValue_;
    AnyCancellable cancellable_;  // the feed, if any
};

// `subject` as an observable-object box.
template <typename T>
std::shared_ptr<ObservableObjectBox<T>> asObservableObjectBox(
    const std::shared_ptr<ReadonlyCurrentValueSubject<T>>& subject) {
    return ObservableObjectBox<T>::create(subject);
}

}  // namespace tolvane
