/*
 * Test doubles: a clock whose time and ticks the test moves by hand, which also counts how often a
 * tick was registered, and a scope guard that swaps an in-memory accessibility system in and
 * restores the previous one on exit.
 */
#pragma once
// Helpers shared by this module's tests.
#include "AccessibilityFoundation.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvane::testing {

// A clock whose time and ticks the test drives.
class ManualAXTimingClock final : public AXTimingClock {
public:
    TimePoint now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    // The period is ignored; ticks fire only when passPeriod is called.
    void repeat(std::chrono::nanoseconds, Tick tick) override {
        std::lock_guard lock(mutex_);
        ticks_.push_back(std::move(tick));
        ++repeatCalls_;
    }

    void advance(std::chrono::nanoseconds duration) {
        std::lock_guard lock(mutex_);
        now_ += duration;
    }
    // One period passes: every running tick fires once.
    void passPeriod() {
        std::vector<Tick> ticks;
        {
            std::lock_guard lock(mutex_);
            // Ticks run with the lock released, so a tick may call now or repeat without
            // deadlocking on the non-recursive mutex.
            ticks.swap(ticks_);
        }
        std::vector<Tick> running;
        for (auto& tick : ticks) {
            // A tick that returns false is dropped; ticks returning true are kept.
            if (tick()) running.push_back(std::move(tick));
        }
        std::lock_guard lock(mutex_);
        // Kept ticks are appended after any tick registered while the others ran.
        ticks_.insert(ticks_.end(), running.begin(), running.end());
    }
    int repeatCalls() const {
        std::lock_guard lock(mutex_);
        return repeatCalls_;
    }
    std::size_t runningTicks() const {
        std::lock_guard lock(mutex_);
        return ticks_.size();
    }

private:
    mutable std::mutex mutex_;
    TimePoint now_{};
    std::vector<Tick> ticks_;
    int repeatCalls_ = 0;
};

// Installs an in-memory accessibility system for its lifetime.
class ScopedInMemoryAccessibility {
public:
    // system_ is declared before previous_, so it is built before it is installed.
    ScopedInMemoryAccessibility() : system_(InMemoryAccessibility::create()), previous_(exchangeAccessibilitySystem(system_)) {}
    ~ScopedInMemoryAccessibility() { exchangeAccessibilitySystem(previous_); }
    // Copies are deleted so the previous system is restored only once.
    ScopedInMemoryAccessibility(const ScopedInMemoryAccessibility&) = delete;
    ScopedInMemoryAccessibility& operator=(const ScopedInMemoryAccessibility&) = delete;

    InMemoryAccessibility& operator*() const { return *system_; }
    InMemoryAccessibility* operator->() const { return system_.get(); }

private:
    std::shared_ptr<InMemoryAccessibility> system_;
    std::shared_ptr<AccessibilitySystem> previous_;
};

}  // namespace tolvane::testing
