#pragma once
// `Atomic<Value>`: one value behind a lock of its own, the system's guard for
// small shared mutable state.
//
// Every operation takes the lock for its own duration and releases it before
// returning; nothing else can reach the value. The lock is a plain,
// non-recursive mutex: a `mutate` body must not use the same cell again, nor
// wait for a thread that needs it, nor call out (log, send, callback).
//
// Reading a member and writing it back are two locked steps; another thread
// can write in between. A read-modify-write that must be indivisible goes
// through `mutate` or the two-argument `set` (which is the system's
// test-and-set: `if (!state.set(&State::started, true)) start();`).
//
// Safe to call from any thread. Not copyable: owners keep the cell as a member
// and share the owner.
#include "Errors.h"

#include <concepts>
#include <functional>
#include <limits>
#include <mutex>
#include <type_traits>
#include <utility>

namespace tolvane {

// Thrown by `Atomic::increment()` when the counter already holds the largest
// value of its type; counting on would wrap around to a negative number.
class AtomicOverflowError final : public Error {
public:
    std::string localizedDescription() const override {
        return "The counter is at its largest value and cannot be incremented.";
    }
};

template <typename Value>
class Atomic {
public:
    Atomic()
        requires std::default_initializable<Value>
    = default;
    explicit Atomic(Value initial) : value_(std::move(initial)) {}
    Atomic(const Atomic&) = delete;
    Atomic& operator=(const Atomic&) = delete;

    // A copy of the value.
    Value value() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    // Runs `body` on the stored value itself (not a copy) under the lock and
    // returns what it returns. When `body` throws, the lock is released, the
    // error passes on unchanged and any change the body made stays.
    template <typename Body>
        requires std::invocable<Body, Value&>
    auto mutate(Body&& body) {
        std::lock_guard lock(mutex_);
        return std::invoke(std::forward<Body>(body), value_);
    }

    // Stores `newValue`; returns the previous value.
    Value set(Value newValue) {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, std::move(newValue));
    }

    // Writes one member, chosen by a member pointer or a function returning a
    // reference into the value; returns the member's previous value.
    template <typename Selector, typename Member>
        requires std::is_lvalue_reference_v<std::invoke_result_t<Selector, Value&>>
    auto set(Selector&& member, Member&& newValue) {
        std::lock_guard lock(mutex_);
        auto& slot = std::invoke(std::forward<Selector>(member), value_);
        return std::exchange(slot, std::forward<Member>(newValue));
    }

    // A copy of one member, chosen by a member pointer or a function of the
    // value.
    template <typename Selector>
        requires std::invocable<Selector, const Value&>
    auto get(Selector&& member) const {
        std::lock_guard lock(mutex_);
        return std::remove_cvref_t<std::invoke_result_t<Selector, const Value&>>(
            std::invoke(std::forward<Selector>(member), value_));
    }

    // Adds one and returns the sum. Throws AtomicOverflowError, leaving the
    // value as it was, when the value is already the largest of its type.
    Value increment()
        requires std::integral<Value> && (!std::same_as<Value, bool>)
    {
        std::lock_guard lock(mutex_);
        if (value_ == std::numeric_limits<Value>::max()) throw AtomicOverflowError{};
        return ++value_;
    }

private:
    mutable std::mutex mutex_;
    Value value_{};
};

}  // namespace tolvane
