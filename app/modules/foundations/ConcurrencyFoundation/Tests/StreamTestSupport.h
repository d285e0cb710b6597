/*
 * Helpers for stream and observation tests. drain and take read from a Channel under a time bound,
 * DebugLines collects debug-log lines from any thread, and CountingSubject wraps a
 * PassthroughSubject to count live subscriptions. Each subscriber is wrapped in Counted, which
 * wraps the subscription it is handed in Tracked. Tracked adds one to the shared count when it is
 * made and takes one away on its first cancel or on destruction.
 */
#pragma once
// Helpers shared by the stream and observation tests.
#include "ConcurrencyFoundation.h"

#include "BoundedWait.h"
#include "TestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane::testing {

// Takes every element of `channel` up to its end; throws CancellationError
// (failing the test) when the end has not come within a generous bound.
template <typename T>
std::vector<T> drain(Channel<T>& channel, std::chrono::seconds bound = std::chrono::seconds(20)) {
    // One bound covers the whole drain, not each element.
    WaitBound limit(bound);
    std::vector<T> values;
    while (auto value = channel.next(limit.token())) values.push_back(std::move(*value));
    return values;
}

// Takes the next `count` elements, with the same bound.
template <typename T>
std::vector<T> take(Channel<T>& channel, std::size_t count, std::chrono::seconds bound = std::chrono::seconds(20)) {
    WaitBound limit(bound);
    std::vector<T> values;
    while (values.size() < count) {
        auto value = channel.next(limit.token());
        // An empty result means the channel ended before count elements arrived; the shorter list
        // is returned.
        if (!value) break;
        values.push_back(std::move(*value));
    }
    return values;
}

// A debug-line sink that keeps the lines, callable from any thread.
class DebugLines {
public:
    StreamDebugLog sink() {
        // The sink captures the shared Lines, so it stays usable after this DebugLines object is
        // gone.
        return [lines = lines_](const std::string& line) {
            std::lock_guard lock(lines->mutex);
            lines->texts.push_back(line);
        };
    }
    std::vector<std::string> texts() const {
        std::lock_guard lock(lines_->mutex);
        return lines_->texts;
    }
    bool contains(const std::string& line) const {
        // The search runs on a copy, so the lock is not held during it.
        auto all = texts();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

private:
    struct Lines {
        std::mutex mutex;
        std::vector<std::string> texts;
    };
    std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
};

// A pass-through subject that counts its live subscriptions.
template <typename T>
class CountingSubject : public PublisherOperators<CountingSubject<T>> {
public:
    using Output = T;
    using Failure = Never;

    void send(T value) const { subject_.send(std::move(value)); }
    void send(const Completion<Never>& completion) const { subject_.send(completion); }
    int liveSubscriptions() const { return *live_; }

    void subscribe(std::shared_ptr<Subscriber<T, Never>> subscriber) const {
        // Each subscriber is wrapped so that the subscription it receives is counted.
        subject_.subscribe(std::make_shared<Counted>(std::move(subscriber), live_));
    }

private:
    class Tracked final : public Subscription {
    public:
        Tracked(std::shared_ptr<Subscription> inner, std::shared_ptr<std::atomic<int>> live)
            : inner_(std::move(inner)), live_(std::move(live)) {
            // The count goes up as soon as the subscription is made.
            ++*live_;
        }
        // Destroying a subscription that was never cancelled still counts it down once.
        ~Tracked() override { cancel(); }
        void cancel() override {
            // exchange lets the count drop only once, however often cancel runs, including the
            // call from the destructor. The inner cancel is forwarded every time.
            if (!cancelled_.exchange(true)) --*live_;
            inner_->cancel();
        }

    private:
        std::shared_ptr<Subscription> inner_;
        std::shared_ptr<std::atomic<int>> live_;
        std::atomic<bool> cancelled_ = false;
    };

    class Counted final : public Subscriber<T, Never> {
    public:
        Counted(std::shared_ptr<Subscriber<T, Never>> downstream, std::shared_ptr<std::atomic<int>> live)
            : downstream_(std::move(downstream)), live_(std::move(live)) {}
        void receiveSubscription(std::shared_ptr<Subscription> subscription) override {
            downstream_->receiveSubscription(std::make_shared<Tracked>(std::move(subscription), live_));
        }
        void receiveValue(const T& value) override { downstream_->receiveValue(value); }
        void receiveCompletion(const Completion<Never>& completion) override {
            downstream_->receiveCompletion(completion);
        }

    private:
        std::shared_ptr<Subscriber<T, Never>> downstream_;
        std::shared_ptr<std::atomic<int>> live_;
    };

    PassthroughSubject<T, Never> subject_;
    // The count is shared with every Tracked, so a subscription can count down even after it
    // outlives this subject.
    std::shared_ptr<std::atomic<int>> live_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace tolvane::testing
