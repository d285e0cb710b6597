#pragma once
// `ReadonlyCurrentValueSubject<T>`: a value that changes over time, handed
// out so that its holder can read it at any moment and observe it, but not
// send. It follows an upstream publisher that never fails.
//
// The subject keeps its own subscription to the upstream, which updates
// `value()`; the subscription holds the subject weakly and ends with it. Each
// downstream subscriber is attached straight to the upstream: it gets what the
// upstream gives (a current-value subject's current value at once, then every
// later value) and keeps getting it after the subject itself is gone, for as
// long as the upstream lives. No order is promised between the update of
// `value()` and the delivery of the same element to a subscriber: a handler
// uses the element it is given.
//
// Safe to use from any thread; handlers run on the upstream's delivery thread.
#include "Atomic.h"
#include "Dispatch.h"
#include "Reactive.h"

#include <concepts>
#include <memory>
#include <utility>

namespace tolvane {

template <typename T>
class ReadonlyCurrentValueSubject : public PublisherOperators<ReadonlyCurrentValueSubject<T>> {
    struct Token {};

public:
    using Output = T;
    using Failure = Never;

    // A subject whose value starts as `initial` and then follows `publisher`.
    // An upstream that replays a current value overwrites `initial` before
    // this returns.
    static std::shared_ptr<ReadonlyCurrentValueSubject> create(T initial, AnyPublisher<T, Never> publisher) {
        auto subject = std::make_shared<ReadonlyCurrentValueSubject>(Token{}, std::move(initial), std::move(publisher));
        // Set before anyone else can see the subject; read only when it dies.
        subject->subscription_ = subject->publisher_.sink(
            bindWeak(subject, [](ReadonlyCurrentValueSubject& self, const T& value) { self.value_.set(value); }));
        return subject;
    }

    // Follows `subject`, starting from its current value.
    static std::shared_ptr<ReadonlyCurrentValueSubject> create(const CurrentValueSubject<T, Never>& subject) {
        return create(subject.value(), subject);
    }

    // Holds `value` for ever: every subscriber gets it once, and nothing more.
    static std::shared_ptr<ReadonlyCurrentValueSubject> just(T value) {
        return create(CurrentValueSubject<T, Never>(std::move(value)));
    }

    ReadonlyCurrentValueSubject(Token, T initial, AnyPublisher<T, Never> publisher)
        : value_(std::move(initial)), publisher_(std::move(publisher)) {}
    ReadonlyCurrentValueSubject(const ReadonlyCurrentValueSubject&) = delete;
    ReadonlyCurrentValueSubject& operator=(const ReadonlyCurrentValueSubject&) = delete;

    T value() const { return value_.value(); }

    void subscribe(std::shared_ptr<Subscriber<T, Never>> subscriber) const {
        publisher_.subscribe(std::move(subscriber));
    }

    // Operators build on the upstream, not on the subject.
    const AnyPublisher<T, Never>& recipe() const { return publisher_; }

private:
    Atomic<T> value_;
    AnyPublisher<T, Never> publisher_;
    AnyCancellable subscription_;  // last: ends first, before the value goes
};

// `subject` as a read-only subject.
template <typename T>
std::shared_ptr<ReadonlyCurrentValueSubject<T>> readonly(const CurrentValueSubject<T, Never>& subject) {
    return ReadonlyCurrentValueSubject<T>::create(subject);
}

// `subject` as a read-only subject that, when `removingDuplicate`, passes on
// a value only when it differs from the one before it.
template <std::equality_comparable T>
std::shared_ptr<ReadonlyCurrentValueSubject<T>> readonly(const CurrentValueSubject<T, Never>& subject,
                                                         bool removingDuplicate) {
    if (!removingDuplicate) return readonly(subject);
    return ReadonlyCurrentValueSubject<T>::create(subject.value(), subject.removeDuplicates());
}

// Any never-failing publisher as a read-only subject starting at
// `currentValue`, with consecutive duplicates removed when asked.
template <Publisher P>
    requires std::same_as<typename P::Failure, Never> && std::equality_comparable<typename P::Output>
std::shared_ptr<ReadonlyCurrentValueSubject<typename P::Output>> readonly(const P& publisher,
                                                                          typename P::Output currentValue,
                                                                          bool removingDuplicate) {
    using T = typename P::Output;
    if (removingDuplicate) {
        return ReadonlyCurrentValueSubject<T>::create(std::move(currentValue), publisher.removeDuplicates());
    }
    return ReadonlyCurrentValueSubject<T>::create(std::move(currentValue), AnyPublisher<T, Never>(publisher));
}

}  // namespace tolvane
