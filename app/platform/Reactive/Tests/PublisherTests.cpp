/*
 * Tests for the operators chained on subjects and Just, and for how sink tokens end subscriptions.
 * Each test builds a chain, sends values through a subject, and checks what a recorder or a
 * captured vector received.
 */
#include "Reactive.h"
#include "Recorder.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvane {
namespace {

using testing::Recorder;
using Strings = std::vector<std::string>;

TEST(Operators, ChainTransformsFiltersAndDropsEmptyResults) {
    PassthroughSubject<int> subject;
    std::vector<std::string> received;
    auto token = subject.filter([](int value) { return value != 3; })
                     .compactMap([](int value) -> std::optional<int> {
                         if (value % 2 == 0) return std::nullopt;
                         return value * 10;
                     })
                     .map([](int value) { return std::to_string(value); })
                     .sink([&](const std::string& value) { received.push_back(value); });
    // Trace: 1 passes both stages and becomes "10"; 2 and 4 are even and dropped; 3 is filtered
    // out; 5 becomes "50".
    for (int value : {1, 2, 3, 4, 5}) subject.send(value);
    EXPECT_EQ(received, (Strings{"10", "50"}));
}

TEST(Operators, DuplicateRemovalKeepsItsStatePerSubscription) {
    CurrentValueSubject<int> subject(1);
    auto recipe = subject.removeDuplicates().eraseToAnyPublisher();

    auto first = std::make_shared<Recorder<int>>();
    // The subject replays its current 1 on subscribe, so the later `send(1)` is a duplicate and
    // dropped.
    recipe.subscribe(first);
    subject.send(1);
    subject.send(2);
    // A second subscriber's first element passes even though it equals what
    // the first subscription delivered last.
    auto second = std::make_shared<Recorder<int>>();
    // It receives the current 2 on subscribe, so the following `send(2)` is dropped for it and for
    // `first`.
    recipe.subscribe(second);
    subject.send(2);
    subject.send(1);

    EXPECT_EQ(first->values(), (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(second->values(), (std::vector<int>{2, 1}));
}

TEST(Operators, PassTheSubscriptionFirstAndTheFailureThrough) {
    PassthroughSubject<int, AnyError> subject;
    auto recorder = std::make_shared<Recorder<std::string, AnyError>>();
    subject.map([](int value) { return std::to_string(value); }).removeDuplicates().subscribe(recorder);
    subject.send(7);
    subject.send(Completion<AnyError>{AnyError(std::runtime_error("broken pipe"))});
    // Sent after the failure, so it is never delivered.
    subject.send(8);
    EXPECT_EQ(recorder->events(), (Strings{"subscription", "7", "failure: broken pipe"}));
}

TEST(Just, GivesEverySubscriberTheValueThenFinishes) {
    Just<int> just(3);
    for (int round = 0; round < 2; ++round) {
        auto recorder = std::make_shared<Recorder<int>>();
        // The same Just is subscribed twice; each subscriber gets 3+1 = 4 and "finished".
        just.map([](int value) { return value + 1; }).subscribe(recorder);
        EXPECT_EQ(recorder->events(), (Strings{"subscription", "4", "finished"}));
    }
}

TEST(AnyCancellable, RunsItsActionOnceWhenCancelledOrWhenTheLastCopyGoes) {
    int runs = 0;
    {
        AnyCancellable token([&] { ++runs; });
        AnyCancellable copy = token;
        copy.cancel();
        // Copies share one box, so the second cancel finds the action already run.
        token.cancel();
        EXPECT_EQ(runs, 1);
    }
    EXPECT_EQ(runs, 1);

    {
        AnyCancellable token([&] { ++runs; });
        { AnyCancellable copy = token; }
        EXPECT_EQ(runs, 1);
    }
    EXPECT_EQ(runs, 2);
}

TEST(AnyCancellable, EndsASinkWhenDroppedOrWhenItsSetIsCleared) {
    PassthroughSubject<int> subject;
    std::vector<int> received;
    CancellableSet set;
    subject.sink([&](int value) { received.push_back(value); }).store(set);
    {
        auto dropped = subject.sink([&](int value) { received.push_back(-value); });
        subject.send(1);
    }
    subject.send(2);
    // Clearing the set destroys the stored token and ends the first sink, so 3 is not received.
    set.clear();
    subject.send(3);
    EXPECT_EQ(received, (std::vector<int>{1, -1, 2}));
}

TEST(Sink, ReleasesWhatItsClosuresHoldOnceTheStreamEnds) {
    PassthroughSubject<int> subject;
    auto held = std::make_shared<int>(0);
    auto token = subject.sink([held](int) {}, [held](const Completion<Never>&) {});
    // `held` plus the copy captured by each of the two closures.
    EXPECT_EQ(held.use_count(), 3);
    subject.send(Completion<Never>::finished());
    // After the completion the sink has released both closures, leaving only the local `held`.
    EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
}  // namespace tolvane
