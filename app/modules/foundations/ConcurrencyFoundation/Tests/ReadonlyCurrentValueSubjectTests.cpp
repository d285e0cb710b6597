/*
 * Tests for ReadonlyCurrentValueSubject, a read-only subject that follows a CurrentValueSubject's
 * latest value, and for retaining publishers that keep an owner alive while a subscription lasts.
 * A local Recorder subscriber logs the subscription, each value and the completion as strings
 * under a mutex, so tests can compare event sequences. It cancels through the subscription it
 * stored. The tests cover replay on subscribe, optional duplicate removal, operator chains, the
 * lifetimes of subject, owner and downstream, reads racing a sending thread, and a cancel made
 * during the replay.
 */
#include "ConcurrencyFoundation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

// Writes down what it receives, holding its subscription the way a sink does.
class Recorder final : public Subscriber<int, Never> {
public:
    // The recorder keeps the subscription so it stays alive until cancel(). The subscription is
    // logged first, so tests can check it arrived before any value.
    void receiveSubscription(std::shared_ptr<Subscription> subscription) override {
        std::lock_guard guard(lock_);
        subscription_ = std::move(subscription);
        events_.push_back("subscription");
    }
    void receiveValue(const int& value) override {
        std::lock_guard guard(lock_);
        events_.push_back(std::to_string(value));
    }
    void receiveCompletion(const Completion<Never>&) override {
        std::lock_guard guard(lock_);
        events_.push_back("finished");
    }
    std::vector<std::string> events() const {
        std::lock_guard guard(lock_);
        return events_;
    }
    // The subscription is taken out under the lock but cancelled outside it, so a callback
    // triggered by the cancel can take lock_ again. A second cancel finds null and does nothing.
    void cancel() {
        std::shared_ptr<Subscription> subscription;
        {
            std::lock_guard guard(lock_);
            subscription = std::exchange(subscription_, nullptr);
        }
        if (subscription) subscription->cancel();
    }

private:
    mutable std::mutex lock_;
    std::shared_ptr<Subscription> subscription_;
    std::vector<std::string> events_;
};

using Strings = std::vector<std::string>;

TEST(ReadonlyCurrentValueSubject, JustHoldsItsValueAndGivesEachSubscriberItOnce) {
    // just builds a subject with a fixed value. Each round's recorder gets the subscription and
    // then 5, so the value is given to every new subscriber.
    auto subject = ReadonlyCurrentValueSubject<int>::just(5);
    EXPECT_EQ(subject->value(), 5);
    for (int round = 0; round < 2; ++round) {
        auto recorder = std::make_shared<Recorder>();
        subject->subscribe(recorder);
        EXPECT_EQ(recorder->events(), (Strings{"subscription", "5"}));
        recorder->cancel();
    }
}

TEST(ReadonlyCurrentValueSubject, AReplayingUpstreamSetsTheValueBeforeCreationReturns) {
    CurrentValueSubject<int> upstream(3);
    // The subject is created with 1 and true from an upstream that holds 3, yet value() already
    // reports 3 when readonly returns.
    auto subject = readonly(upstream, 1, true);
    EXPECT_EQ(subject->value(), 3);
    upstream.send(4);
    EXPECT_EQ(subject->value(), 4);
}

TEST(ReadonlyCurrentValueSubject, RemovesDuplicatesOnlyWhenAsked) {
    struct Case {
        bool removingDuplicate;
        Strings expected;
    };
    // Sending 3 to an upstream already at 3 repeats the value. With duplicates removed the
    // recorder sees 3 once, otherwise twice; 4 is reported either way.
    const Case cases[] = {
        {true, {"subscription", "3", "4"}},
        {false, {"subscription", "3", "3", "4"}},
    };
    for (const auto& each : cases) {
        CurrentValueSubject<int> upstream(3);
        auto subject = readonly(upstream, each.removingDuplicate);
        auto recorder = std::make_shared<Recorder>();
        subject->subscribe(recorder);
        upstream.send(3);
        upstream.send(4);
        EXPECT_EQ(recorder->events(), each.expected) << "removingDuplicate " << each.removingDuplicate;
        EXPECT_EQ(subject->value(), 4);
        recorder->cancel();
    }
}

TEST(ReadonlyCurrentValueSubject, OperatorsAndSinksWorkOnTheSubject) {
    CurrentValueSubject<int> upstream(1);
    auto subject = readonly(upstream);
    std::vector<std::string> received;
    // Trace: the replayed 1 maps to 10, then 2 maps to 20 and is filtered out, then 3 maps to 30,
    // giving {"10", "30"}.
    auto token = subject->map([](int value) { return value * 10; })
                     .filter([](int value) { return value != 20; })
                     .sink([&](int value) { received.push_back(std::to_string(value)); });
    upstream.send(2);
    upstream.send(3);
    EXPECT_EQ(received, (Strings{"10", "30"}));
}

TEST(ReadonlyCurrentValueSubject, DownstreamOutlivesTheSubjectWhileTheUpstreamLives) {
    CurrentValueSubject<int> upstream(1);
    auto subject = readonly(upstream);
    std::weak_ptr<ReadonlyCurrentValueSubject<int>> weakSubject = subject;
    auto recorder = std::make_shared<Recorder>();
    subject->subscribe(recorder);
    // Dropping the only strong reference destroys the subject, yet the recorder still receives 2,
    // because the subscription reaches the upstream without the subject object.
    subject.reset();
    EXPECT_TRUE(weakSubject.expired());
    upstream.send(2);
    EXPECT_EQ(recorder->events(), (Strings{"subscription", "1", "2"}));
    recorder->cancel();
}

TEST(ReadonlyCurrentValueSubject, ValueIsReadableWhileAnotherThreadSends) {
    constexpr int lastValue = 5000;
    CurrentValueSubject<int> upstream(0);
    auto subject = readonly(upstream);
    std::atomic<bool> done = false;
    std::jthread sender([&] {
        for (int value = 1; value <= lastValue; ++value) upstream.send(value);
        done = true;
    });
    int previous = 0;
    // Reads race the sends. Each read must be no less than the one before, so values are never
    // seen out of order.
    while (!done) {
        const int current = subject->value();
        ASSERT_GE(current, previous);
        previous = current;
    }
    sender.join();
    // After the join every send is done, so the final value is 5000.
    EXPECT_EQ(subject->value(), lastValue);
}

TEST(RetainedPublisher, HandsOverTheSubscriptionBeforeTheCurrentValue) {
    CurrentValueSubject<int> upstream(3);
    auto recorder = std::make_shared<Recorder>();
    // The retaining publisher is a temporary, so only the subscription keeps it. Events must come
    // in order: subscription, then the current 3, then 4.
    retaining(upstream, std::make_shared<int>(0)).subscribe(recorder);
    upstream.send(4);
    EXPECT_EQ(recorder->events(), (Strings{"subscription", "3", "4"}));
    recorder->cancel();
    // After the cancel, 5 is not recorded, and the log stays at three events.
    upstream.send(5);
    EXPECT_EQ(recorder->events().size(), 3u);
}

TEST(RetainedPublisher, KeepsTheOwnerAliveUntilTheLastSubscriptionEnds) {
    CurrentValueSubject<int> upstream(1);
    auto owner = std::make_shared<std::string>("owner");
    std::weak_ptr<std::string> weakOwner = owner;
    std::vector<int> received;
    AnyCancellable first;
    AnyCancellable second;
    {
        // owner is moved into the publisher, so from here only the publisher and its subscriptions
        // hold it.
        auto publisher = retaining(upstream, std::move(owner));
        first = publisher.sink([&](int value) { received.push_back(value); });
        second = publisher.map([](int value) { return -value; }).sink([&](int value) { received.push_back(value); });
    }
    // The owner survives the first cancel because second still holds it; cancelling second drops
    // the last holder.
    first.cancel();
    EXPECT_FALSE(weakOwner.expired());
    upstream.send(2);
    second.cancel();
    EXPECT_TRUE(weakOwner.expired());
    upstream.send(3);
    // Trace: first gets 1, second gets -1 and then -2, and 3 reaches no one.
    EXPECT_EQ(received, (std::vector<int>{1, -1, -2}));
}

// A subscriber that cancels while the upstream replays its value, before the
// subscription has stored its upstream, must still end the upstream.
TEST(RetainingSubscription, ACancelDuringTheReplayEndsTheUpstream) {
    class CancelOnFirstValue final : public Subscriber<int, Never> {
    public:
        void receiveSubscription(std::shared_ptr<Subscription> subscription) override {
            subscription_ = std::move(subscription);
        }
        void receiveValue(const int& value) override {
            received.push_back(value);
            subscription_->cancel();  // still held, as a subscriber may
        }
        void receiveCompletion(const Completion<Never>&) override {}
        std::vector<int> received;

    private:
        std::shared_ptr<Subscription> subscription_;
    };

    CurrentValueSubject<int> upstream(1);
    auto owner = std::make_shared<int>(0);
    std::weak_ptr<int> weakOwner = owner;
    auto subscriber = std::make_shared<CancelOnFirstValue>();
    // The subscription is delivered first. The replay of 1 then triggers the cancel inside
    // receiveValue.
    retaining(upstream, std::move(owner)).subscribe(subscriber);
    upstream.send(2);
    EXPECT_EQ(subscriber->received, std::vector<int>{1});
    // 2 never arrives and the owner has expired, so the cancel reached the upstream and dropped
    // the retained owner.
    EXPECT_TRUE(weakOwner.expired());
}

}  // namespace
}  // namespace tolvane
