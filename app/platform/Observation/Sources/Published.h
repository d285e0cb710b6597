#pragma once
// Stand-in for the observable-object facility: `Published<T>`, the published
// property of an observable object, and `ObservableObjectPublisher`, the
// object's will-change announcement.
//
// An observable object offers `objectWillChange()` (an
// `ObservableObjectPublisher`) and sends on it before each change of one of its
// published properties. A `Published<T>` hands each new value to its change
// publisher first and stores it after, so a subscriber still reads the old
// value from the property while it is told of the new one.
//
// Safe to use from any thread. Two writes made at the same time on different
// threads may be published and stored in different orders.
#include "Reactive.h"

#include <mutex>
#include <utility>
#include <variant>

namespace tolvane {

using ObservableObjectPublisher = PassthroughSubject<std::monostate, Never>;

template <typename T>
class Published {
public:
    explicit Published(T initial) : value_(initial), changes_(std::move(initial)) {}
    // A copy holds the same value and has a change publisher of its own.
    Published(const Published& other) : Published(other.value()) {}
    Published& operator=(const Published&) = delete;

    T value() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    // Publishes `newValue`, then stores it.
    void set(T newValue) {
        changes_.send(newValue);
        std::lock_guard lock(mutex_);
        value_ = std::move(newValue);
    }

    // The change publisher: the current value at once, then every new value
    // as it is set (before it is stored), on the setting thread.
    AnyPublisher<T, Never> publisher() const { return changes_; }

private:
    mutable std::mutex mutex_;
    T value_;
    CurrentValueSubject<T, Never> changes_;
};

}  // namespace tolvane
