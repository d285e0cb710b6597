/*
 * Tests that bridge observation of an ObservedModel into callbacks, one-shot didSet actions,
 * publishers and bindings, with the test thread acting as the main thread. Each test arms an
 * observation on the fixture's shared model, changes the model, then pumps the main queue with
 * turn() so that pending reports run. The expectations pin down three things: reports arrive at
 * the next turn, they coalesce to the latest value, and they stop once a token or subscription is
 * gone. Teardown changes the model again after the tokens are gone, so that armed observations end
 * and let go of the model.
 */
#include "ConcurrencyFoundation.h"
#include "ObservedModel.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

using testing::waitUntil;
using Ints = std::vector<int>;

using Model = testing::ObservedModel;

// The test thread is the main thread; a turn of its run loop is a pump of the
// main queue.
class ObservationBridge : public ::testing::Test {
protected:
    // Binding the main queue to this thread must come before any observation is armed, so that
    // reports scheduled for the main run loop are run by turn(). The first pump runs anything
    // already pending before the test starts.
    void SetUp() override {
        MainQueue::main().bindToCurrentThread();
        turn();
    }
    // An armed observation holds its object until the object's next change:
    // change it once more, now that the tokens are gone, to end them.
    void TearDown() override {
        // The first turn delivers reports that are still pending. The two setters touch both
        // properties a test may observe, and the last turn runs what those changes schedule.
        turn();
        model->setCount(-1);
        model->setSize(-1);
        turn();
    }
    static void turn() { MainQueue::main().pump(); }

    // Each test gets a fresh model. It is held by shared_ptr because the observation functions are
    // handed the shared pointer.
    std::shared_ptr<Model> model = std::make_shared<Model>();
};

TEST_F(ObservationBridge, ChangesWithinOneTurnCoalesceIntoOneReportOfTheLatestValue) {
    model->setCount(1);
    Ints seen;
    // The observation is armed after count is already 1, so that value is never reported; only
    // later changes appear in seen.
    auto token = observeChanges(model, &Model::count, [&](int value) { seen.push_back(value); });
    model->setCount(2);
    EXPECT_TRUE(seen.empty());  // reported at the next turn, not inside the change
    turn();
    EXPECT_EQ(seen, Ints{2});
    // Both changes happen in one turn: 3 is overwritten by 4 before the turn, so only 4 is
    // reported.
    model->setCount(3);
    model->setCount(4);
    turn();
    EXPECT_EQ(seen, (Ints{2, 4}));
    // A turn without a change reports nothing more.
    turn();
    EXPECT_EQ(seen, (Ints{2, 4}));
}

TEST_F(ObservationBridge, AComputedValueIsReportedAfterAChangeOfAnythingItReads) {
    Ints seen;
    // The computed value reads both count and size, so a change to either is reported. Trace: size
    // 1 gives 0*10+1 = 1, then count 2 gives 2*10+1 = 21.
    auto token = observeChanges(model, [](const Model& m) { return m.count() * 10 + m.size(); },
                                [&](int value) { seen.push_back(value); });
    model->setSize(1);
    turn();
    model->setCount(2);
    turn();
    EXPECT_EQ(seen, (Ints{1, 21}));
}

TEST_F(ObservationBridge, DidSetRunsOnceWithTheValueAfterTheNextChange) {
    Ints seen;
    // didSet fires once. The changes to 2 and 3 in one turn report only 3, and the later change to
    // 4 reports nothing.
    auto token = didSet(model, &Model::count, [&](int value) { seen.push_back(value); });
    model->setCount(2);
    model->setCount(3);
    turn();
    EXPECT_EQ(seen, Ints{3});
    model->setCount(4);
    turn();
    EXPECT_EQ(seen, Ints{3});
}

TEST_F(ObservationBridge, DidSetWhoseTokenIsReleasedBeforeTheChangeNeverRuns) {
    bool ran = false;
    // The returned token is a temporary destroyed at the end of this statement, so the action is
    // cancelled before any change happens.
    didSet(model, &Model::count, [&](int) { ran = true; });  // token dropped at once
    model->setCount(2);
    turn();
    EXPECT_FALSE(ran);
}

TEST_F(ObservationBridge, AChangeOnAThreadWhoseRunLoopNeverRunsEndsTheObservation) {
    Ints seen;
    auto token = observeChanges(model, &Model::count, [&](int value) { seen.push_back(value); });
    // The change is made on a short-lived thread whose run loop never runs. The test expects the
    // observation to end there, so neither that change nor the later main-thread change to 3 is
    // reported.
    std::jthread([&] { model->setCount(2); }).join();
    turn();
    model->setCount(3);
    turn();
    EXPECT_TRUE(seen.empty());
}

TEST_F(ObservationBridge, ActionsRunOnTheRunLoopOfTheChangingThread) {
    std::mutex mutex;
    std::vector<std::pair<int, std::thread::id>> seen;
    auto token = observeChanges(model, &Model::count, [&](int value) {
        std::lock_guard lock(mutex);
        seen.emplace_back(value, std::this_thread::get_id());
    });
    // The host thread hands out its own run loop, then runs it until the jthread destructor
    // requests a stop at the end of the test.
    std::promise<RunLoop> loopReady;
    std::jthread host([&](std::stop_token stop) {
        loopReady.set_value(RunLoop::current());
        RunLoop::current().run(stop);
    });
    // The change is performed on the host's run loop, which makes host the changing thread the
    // action is expected on.
    loopReady.get_future().get().perform([&] { model->setCount(5); });
    // waitUntil polls from the test thread. The mutex guards seen against the action running on
    // host.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return !seen.empty();
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::thread::id>>{{5, host.get_id()}}));
}

TEST_F(ObservationBridge, APublisherGivesEachSubscriberTheChangesAfterItSubscribed) {
    // Called without an action, observeChanges returns a publisher, and each sink gets its own
    // subscription.
    auto changes = observeChanges(model, &Model::count);
    Ints first;
    Ints second;
    auto firstToken = changes.sink([&](int value) { first.push_back(value); });
    model->setCount(2);
    turn();
    // This sink subscribes after 2 was reported, so second sees only 3.
    auto secondToken = changes.sink([&](int value) { second.push_back(value); });
    model->setCount(3);
    turn();
    EXPECT_EQ(first, (Ints{2, 3}));
    EXPECT_EQ(second, Ints{3});
}

TEST_F(ObservationBridge, APublisherObservesWhileItOrASubscriptionLives) {
    auto observed = std::make_shared<Model>();
    std::weak_ptr<Model> watch = observed;
    Ints seen;
    {
        // token outlives the publisher but ends with this block, which cancels the subscription.
        AnyCancellable token;
        {
            // The publisher goes out of scope at the end of this block, leaving only the
            // subscription in token.
            auto changes = observeChanges(observed, &Model::count);
            token = changes.sink([&](int value) { seen.push_back(value); });
        }
        observed->setCount(1);  // the subscription keeps the publisher
        turn();
    }
    EXPECT_EQ(seen, Ints{1});
    observed->setCount(2);  // finds the observation cancelled and ends it
    turn();
    EXPECT_EQ(seen, Ints{1});
    // Nothing else holds the model once the ended observation has let go, so releasing it expires
    // the weak pointer.
    observed.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(ObservationBridge, WritingThroughABindingIsReportedLikeAnyChange) {
    Ints seen;
    auto token = observeChanges(model, &Model::count, [&](int value) { seen.push_back(value); });
    // binding pairs the getter and setter, so a write goes through setCount and is observed like a
    // direct call.
    auto count = binding(model, &Model::count, &Model::setCount);
    count.set(7);
    EXPECT_EQ(model->count(), 7);
    EXPECT_EQ(count.get(), 7);
    // The written value reads back at once, but the report waits for the turn.
    turn();
    EXPECT_EQ(seen, Ints{7});
}

}  // namespace
}  // namespace tolvane
