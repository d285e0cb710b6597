#include "Reactive.h"
#include "Recorder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

using testing::Recorder;
using Strings = std::vector<std::string>;

TEST(CurrentValueSubject, ReplaysTheCurrentValueAfterTheSubscriptionThenFollows) {
    CurrentValueSubject<int> subject(1);
    subject.send(2);
    auto recorder = std::make_shared<Recorder<int>>();
    subject.subscribe(recorder);
    subject.send(3);
    EXPECT_EQ(subject.value(), 3);
    EXPECT_EQ(recorder->events(), (Strings{"subscription", "2", "3"}));
}

TEST(PassthroughSubject, GivesOnlyWhatIsSentAfterSubscribing) {
    PassthroughSubject<int> subject;
    subject.send(1);
    auto recorder = std::make_shared<Recorder<int>>();
    subject.subscribe(recorder);
    subject.send(2);
    EXPECT_EQ(recorder->events(), (Strings{"subscription", "2"}));
}

TEST(CurrentValueSubject, AfterCompletionIgnoresSendsAndGivesLateSubscribersOnlyTheCompletion) {
    CurrentValueSubject<int> subject(1);
    auto early = std::make_shared<Recorder<int>>();
    subject.subscribe(early);
    subject.send(Completion<Never>::finished());
    subject.send(2);
    auto late = std::make_shared<Recorder<int>>();
    subject.subscribe(late);
    EXPECT_EQ(subject.value(), 1);
    EXPECT_EQ(early->events(), (Strings{"subscription", "1", "finished"}));
    EXPECT_EQ(late->events(), (Strings{"subscription", "finished"}));
}

TEST(CurrentValueSubject, ASubscriptionDoesNotKeepTheSubjectAlive) {
    auto recorder = std::make_shared<Recorder<int>>();
    std::weak_ptr<Subscription> subscription;
    {
        CurrentValueSubject<int> subject(1);
        subject.subscribe(recorder);
        subscription = recorder->subscription();
        EXPECT_FALSE(subscription.expired());
    }
    // The subject held the only reference to its subscription.
    EXPECT_TRUE(subscription.expired());
}

// A send holds its subscribers until it has called them all and lets them
// all go at once when it ends. Whatever comes next must find each of them
// free: a completion reaches it, and a cancel, with the subject alive or
// gone, lets it go.
TEST(CurrentValueSubject, WhatFollowsASendFindsItsSubscribersFree) {
    enum class Next { completion, cancel, cancelAfterTheSubjectIsGone };
    for (const Next next : {Next::completion, Next::cancel, Next::cancelAfterTheSubjectIsGone}) {
        SCOPED_TRACE(static_cast<int>(next));
        std::optional<CurrentValueSubject<int>> subject(std::in_place, 1);
        auto first = std::make_shared<Recorder<int>>();
        auto second = std::make_shared<Recorder<int>>();
        subject->subscribe(first);
        subject->subscribe(second);
        subject->send(2);
        const std::weak_ptr<Recorder<int>> held = first;
        switch (next) {
            case Next::completion: subject->send(Completion<Never>::finished()); break;
            case Next::cancel: first->subscription()->cancel(); break;
            case Next::cancelAfterTheSubjectIsGone: {
                const auto subscription = first->subscription();
                subject.reset();
                subscription->cancel();
                break;
            }
        }
        if (subject) subject->send(3);
        const Strings events = first->events();
        first.reset();
        if (next == Next::completion) {
            EXPECT_EQ(events, (Strings{"subscription", "1", "2", "finished"}));
        } else {
            EXPECT_EQ(events, (Strings{"subscription", "1", "2"}));
            // The cancelled subscription no longer holds its subscriber.
            EXPECT_TRUE(held.expired());
        }
        const Strings secondExpected[] = {{"subscription", "1", "2", "finished"},
                                          {"subscription", "1", "2", "3"},
                                          {"subscription", "1", "2"}};
        EXPECT_EQ(second->events(), secondExpected[static_cast<int>(next)]);
    }
}

// A cancel on another thread after the subject is gone lets the subscriber go
// while nothing else orders it after the subject's last send (the flag is
// relaxed): the subscription itself must order that send's delivery first.
TEST(PassthroughSubject, ACancelAfterTheSubjectIsGoneIsOrderedAfterItsLastSend) {
    auto received = std::make_shared<std::vector<int>>();
    std::optional<PassthroughSubject<int>> subject(std::in_place);
    AnyCancellable subscription = subject->sink([received](int value) { received->push_back(value); });
    const std::weak_ptr<std::vector<int>> held = received;
    received.reset();
    std::atomic<bool> subjectGone{false};
    std::jthread canceller([&] {
        while (!subjectGone.load(std::memory_order_relaxed)) std::this_thread::yield();
        subscription.cancel();
    });
    std::jthread sender([&] {
        subject->send(1);
        subject.reset();
        subjectGone.store(true, std::memory_order_relaxed);
    });
    sender.join();
    canceller.join();
    EXPECT_TRUE(held.expired());
}

// A subscriber that holds its own subscription is let go only by the cancel.
// Cancelled by a later subscriber while the send still holds it, it is let go
// when the send ends.
TEST(CurrentValueSubject, ASubscriberCancelledWhileASendHoldsItIsLetGoWhenTheSendEnds) {
    class HoldsItsSubscription final : public Subscriber<int, Never> {
    public:
        void receiveSubscription(std::shared_ptr<Subscription> subscription) override {
            subscription_ = std::move(subscription);
        }
        void receiveValue(const int& value) override { values.push_back(value); }
        void receiveCompletion(const Completion<Never>&) override {}
        void cancel() { subscription_->cancel(); }

        std::vector<int> values;

    private:
        std::shared_ptr<Subscription> subscription_;
    };
    CurrentValueSubject<int> subject(0);
    auto earlier = std::make_shared<HoldsItsSubscription>();
    subject.subscribe(earlier);
    auto cancelsTheEarlier = subject.sink([&](int value) {
        if (value == 1) earlier->cancel();
    });
    const std::weak_ptr<HoldsItsSubscription> held = earlier;
    subject.send(1);
    subject.send(2);
    EXPECT_EQ(earlier->values, (std::vector<int>{0, 1}));
    earlier.reset();
    EXPECT_TRUE(held.expired());
}

// A subscriber that sends from inside its delivery gets the new value after
// the current one, in order, on the same thread, without deadlock.
TEST(CurrentValueSubject, ASendFromInsideADeliveryIsQueuedBehindIt) {
    CurrentValueSubject<int> subject(0);
    std::vector<int> first;
    std::vector<int> second;
    auto a = subject.sink([&](int value) {
        first.push_back(value);
        if (value > 0 && value < 3) subject.send(value + 1);
    });
    auto b = subject.sink([&](int value) { second.push_back(value); });
    subject.send(1);
    EXPECT_EQ(first, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(second, (std::vector<int>{0, 1, 2, 3}));
}

TEST(CurrentValueSubject, ASubscriberMayCancelOrSubscribeFromInsideADelivery) {
    CurrentValueSubject<int> subject(0);
    std::vector<int> received;
    AnyCancellable self;
    AnyCancellable nested;
    self = subject.sink([&](int value) {
        received.push_back(value);
        if (value == 1) {
            self.cancel();
            nested = subject.sink([&](int inner) { received.push_back(100 + inner); });
        }
    });
    subject.send(1);
    subject.send(2);
    EXPECT_EQ(received, (std::vector<int>{0, 1, 101, 102}));
}

// A send takes every idle subscriber for itself before it calls the first,
// and keeps those it has called until it has called them all; one that another
// subscriber cancels in that send, before or after its own call, gets nothing
// more and is released once the send is done with it.
TEST(CurrentValueSubject, ASubscriberCancelledByAnotherDuringASendGetsNothingMore) {
    for (const bool cancelsTheEarlier : {false, true}) {
        SCOPED_TRACE(cancelsTheEarlier ? "a later one cancels an earlier one" : "an earlier one cancels a later one");
        CurrentValueSubject<int> subject(0);
        std::vector<int> received;
        auto held = std::make_shared<int>(0);
        std::weak_ptr<int> heldByVictim = held;
        AnyCancellable victim;
        auto canceller = [&](int value) {
            if (value == 1) victim.cancel();
        };
        auto victimSink = [&received, held = std::move(held)](int value) { received.push_back(value); };
        AnyCancellable other;
        if (cancelsTheEarlier) {
            victim = subject.sink(std::move(victimSink));
            other = subject.sink(canceller);
        } else {
            other = subject.sink(canceller);
            victim = subject.sink(std::move(victimSink));
        }
        subject.send(1);
        subject.send(2);
        EXPECT_EQ(received, cancelsTheEarlier ? (std::vector<int>{0, 1}) : (std::vector<int>{0}));
        EXPECT_TRUE(heldByVictim.expired());
    }
}

// A send in progress keeps the subscribers it has called, but another send
// (from another thread, or from inside a later subscriber) takes over one it
// has passed: a later subscriber may wait for that delivery to an earlier one.
TEST(PassthroughSubject, ASendReachesASubscriberThatTheSendInProgressHasPassed) {
    for (const bool fromAnotherThread : {false, true}) {
        SCOPED_TRACE(fromAnotherThread ? "from another thread" : "from inside the later subscriber");
        PassthroughSubject<int> subject;
        std::promise<void> earlierGotTwo;
        auto earlier = subject.sink([&](int value) {
            if (value == 2) earlierGotTwo.set_value();
        });
        std::jthread other;
        bool reached = false;
        auto later = subject.sink([&](int value) {
            if (value != 1) return;
            if (fromAnotherThread) {
                other = std::jthread([&] { subject.send(2); });
            } else {
                subject.send(2);
            }
            reached = earlierGotTwo.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        });
        subject.send(1);
        if (other.joinable()) other.join();
        EXPECT_TRUE(reached);
    }
}

// Threads subscribe while another thread sends 1, 2, 3, ...: each subscriber
// must see an unbroken run that starts with the value current when it
// subscribed. Short-lived subscribers make many subscribes race the sends;
// long-lived ones must also end with the last value sent.
TEST(CurrentValueSubject, SubscribingDuringSendsNeitherMissesNorDuplicates) {
    constexpr int lastValue = 20000;
    constexpr int threadCount = 4;
    CurrentValueSubject<int> subject(0);
    std::vector<std::shared_ptr<Recorder<int>>> stayers(threadCount);
    std::vector<std::vector<std::shared_ptr<Recorder<int>>>> leavers(threadCount);

    std::atomic<bool> go = false;
    std::atomic<bool> sent = false;
    std::vector<std::jthread> threads;
    threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        for (int value = 1; value <= lastValue; ++value) subject.send(value);
        sent = true;
    });
    for (int index = 0; index < threadCount; ++index) {
        threads.emplace_back([&, index] {
            while (!go) std::this_thread::yield();
            while (!sent) {
                auto recorder = std::make_shared<Recorder<int>>();
                subject.subscribe(recorder);
                for (int spin = 0; spin < 20; ++spin) std::this_thread::yield();
                recorder->subscription()->cancel();
                leavers[index].push_back(recorder);
            }
            stayers[index] = std::make_shared<Recorder<int>>();
            subject.subscribe(stayers[index]);
        });
    }
    go = true;
    threads.clear();

    auto expectUnbroken = [](const Recorder<int>& recorder) {
        auto values = recorder.values();
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(recorder.events().front(), "subscription");
        for (std::size_t index = 1; index < values.size(); ++index) {
            ASSERT_EQ(values[index], values[index - 1] + 1) << "at " << index;
        }
    };
    for (int index = 0; index < threadCount; ++index) {
        for (const auto& recorder : leavers[index]) expectUnbroken(*recorder);
        expectUnbroken(*stayers[index]);
        EXPECT_EQ(stayers[index]->values().back(), lastValue);
    }
}

// Two threads send at once: every subscriber gets all values, one call at a
// time, and all subscribers see the same order.
TEST(PassthroughSubject, ConcurrentSendsReachEachSubscriberOneAtATimeInOneOrder) {
    constexpr int perSender = 5000;
    PassthroughSubject<int> subject;
    struct Tally {
        std::atomic<int> inside = 0;
        std::atomic<bool> overlapped = false;
        std::vector<int> order;  // written only inside deliveries, which never overlap
    };
    Tally tallies[3];
    CancellableSet tokens;
    for (auto& tally : tallies) {
        subject
            .sink([&tally](int value) {
                if (tally.inside.fetch_add(1) != 0) tally.overlapped = true;
                tally.order.push_back(value);
                tally.inside.fetch_sub(1);
            })
            .store(tokens);
    }
    {
        std::jthread odd([&] {
            for (int value = 1; value < 2 * perSender; value += 2) subject.send(value);
        });
        std::jthread even([&] {
            for (int value = 2; value <= 2 * perSender; value += 2) subject.send(value);
        });
    }
    // Both sends have returned, so every value has been delivered: a send
    // hands a delivery over only to a thread that is still delivering.
    for (auto& tally : tallies) {
        EXPECT_FALSE(tally.overlapped);
        EXPECT_EQ(tally.order.size(), 2u * perSender);
        EXPECT_EQ(tally.order, tallies[0].order);
    }
}

TEST(PassthroughSubject, NothingArrivesAfterACancelFromAnotherThreadHasReturned) {
    PassthroughSubject<int> subject;
    std::atomic<int> received = 0;
    auto token = subject.sink([&](int) { ++received; });
    std::atomic<bool> stop = false;
    std::jthread sender([&] {
        while (!stop) subject.send(1);
    });
    ASSERT_TRUE(testing::waitUntil([&] { return received > 100; }));
    token.cancel();
    stop = true;
    sender.join();
    const int afterCancel = received;
    subject.send(1);
    EXPECT_EQ(received, afterCancel);
}

}  // namespace
}  // namespace tolvane
