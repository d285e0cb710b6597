/*
 * Drives `ObservedModel` objects through `withObservationTracking` to check when change callbacks
 * fire: once, before the value is stored, only for properties read inside the tracking, across
 * objects and nested trackings, and on the thread making the change. Further tests check that
 * `Published` sends a value before storing it and that `Binding` copies share their functions.
 */
#include "Observation.h"
#include "ObservedModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

using Model = testing::ObservedModel;

TEST(ObservationTracking, ReportsTheFirstChangeOfAReadPropertyOnceBeforeItIsStored) {
    Model model;
    std::vector<int> seenAtCallback;
    int read = withObservationTracking([&] { return model.count(); },
                                       [&] { seenAtCallback.push_back(model.count()); });
    EXPECT_EQ(read, 0);
    model.setSize(9);  // not read: no report
    EXPECT_TRUE(seenAtCallback.empty());
    model.setCount(1);
    model.setCount(2);
    // One entry with 0: the first set reported before storing 1, and the second set found no
    // registration left.
    EXPECT_EQ(seenAtCallback, std::vector<int>{0});  // once, with the old value still stored
}

TEST(ObservationTracking, OneCallbackForEveryPropertyAndObjectRead) {
    Model first;
    Model second;
    int calls = 0;
    withObservationTracking(
        [&] {
            first.count();
            second.size();
        },
        [&] { ++calls; });
    // This first change fires the shared registration. The later changes either find it already
    // fired or find no registration at all.
    second.setSize(1);
    first.setCount(1);
    second.setSize(2);
    EXPECT_EQ(calls, 1);

    // The lingering registration on `first` is gone: a fresh one fires alone.
    withObservationTracking([&] { first.count(); }, [&] { calls += 10; });
    first.setCount(2);
    EXPECT_EQ(calls, 11);
}

TEST(ObservationTracking, ReadsOutsideATrackingAndWithoutReadsReportNothing) {
    Model model;
    int calls = 0;
    // With no tracking scope on this thread, `recordAccess` returns without recording.
    model.count();
    withObservationTracking([] {}, [&] { ++calls; });
    model.setCount(1);
    EXPECT_EQ(calls, 0);
}

TEST(ObservationTracking, AnInnerTrackingReportsItsReadsToTheEnclosingOne) {
    Model model;
    int outer = 0;
    int inner = 0;
    // The inner read is registered for the inner callback and then handed to the outer scope, so
    // one change fires both.
    withObservationTracking([&] { withObservationTracking([&] { model.size(); }, [&] { ++inner; }); },
                            [&] { ++outer; });
    model.setSize(1);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(outer, 1);
}

TEST(ObservationTracking, CallbackRunsOnTheChangingThreadWhileOthersTrack) {
    Model model;
    std::atomic<int> calls = 0;
    std::atomic<std::thread::id> calledOn;
    withObservationTracking([&] { model.count(); },
                            [&] {
                                calledOn = std::this_thread::get_id();
                                ++calls;
                            });
    std::thread::id changer;
    {
        std::vector<std::jthread> threads;
        // Thread 0 makes all the changes while the other three keep starting trackings of `count`
        // with empty callbacks at the same time.
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i) {
                    if (t == 0) {
                        model.setCount(i);
                    } else {
                        withObservationTracking([&] { model.count(); }, [] {});
                    }
                }
            });
        }
        // The id is taken before the block ends. The `jthread`s join at the end of the block, so
        // every change has happened before the checks below.
        changer = threads[0].get_id();
    }
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(calledOn.load(), changer);
}

TEST(Published, PublishesANewValueBeforeStoringIt) {
    Published<std::string> name("a");
    std::vector<std::pair<std::string, std::string>> seen;  // (published, stored)
    auto token = name.publisher().sink([&](const std::string& value) { seen.emplace_back(value, name.value()); });
    name.set("b");
    EXPECT_EQ(name.value(), "b");
    using Seen = std::vector<std::pair<std::string, std::string>>;
    // Subscribing delivers the current "a" at once. "b" is delivered while "a" is still stored.
    EXPECT_EQ(seen, (Seen{{"a", "a"}, {"b", "a"}}));

    Published<std::string> copy(name);
    copy.set("c");
    EXPECT_EQ(name.value(), "b");
    // The copy has its own publisher, so its set reaches neither the sink nor `name`.
    EXPECT_EQ(seen.size(), 2u);
}

TEST(Binding, ReadsAndWritesThroughItsFunctions) {
    Model model;
    Binding<int> count([&] { return model.count(); }, [&](int value) { model.setCount(value); });
    // The copy shares the getter and setter, so writing through it shows up in the original and in
    // the model.
    auto copy = count;
    copy.set(4);
    EXPECT_EQ(count.get(), 4);
    EXPECT_EQ(model.count(), 4);
}

}  // namespace
}  // namespace tolvane
