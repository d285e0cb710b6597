/*
 * Tests for ObservableValue and ObservableObjectBox with the test thread bound as the main thread.
 * A change made on another thread is posted to the main queue and shows only after a pump, while a
 * change made on the main thread is stored at once. They cover feeds from subjects, streams and
 * one-shot operations, a failed operation being logged, feeds not keeping a released object alive,
 * map, tracked member reads, and the order of a box's events.
 */
#include "ConcurrencyFoundation.h"

#include "SystemLog.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

using Ints = std::vector<int>;

// The test thread is the main thread.
class ObservableValueTest : public ::testing::Test {
protected:
    // Makes this thread the main thread and runs whatever earlier tests left posted, so each test
    // starts with an empty queue.
    void SetUp() override {
        MainQueue::main().bindToCurrentThread();
        MainQueue::main().pump();
    }
    static bool pumpUntil(const std::function<bool()>& done) { return MainQueue::main().pumpUntil(done); }
};

TEST_F(ObservableValueTest, FollowsASubjectOnTheMainThread) {
    CurrentValueSubject<int, Never> upstream(1);
    auto value = asObservableValue(readonly(upstream));
    EXPECT_EQ(value->value(), 1);
    // Sent from another thread that is joined at once, so the store is only posted.
    std::jthread([&] { upstream.send(2); }).join();
    EXPECT_EQ(value->value(), 1);  // posted, not yet run
    EXPECT_TRUE(pumpUntil([&] { return value->value() == 2; }));
    upstream.send(3);  // on the main thread: stored at once
    EXPECT_EQ(value->wrappedValue(), 3);
}

TEST_F(ObservableValueTest, FollowsAStreamInOrderUntilItEnds) {
    auto [updates, producer] = Channel<int>::make();
    auto value = ObservableValue<int>::create(0, std::move(updates));
    // Each value is pumped through before the next is yielded, so they are seen in order.
    for (int i : {1, 2, 3}) {
        producer.yield(i);
        EXPECT_TRUE(pumpUntil([&] { return value->value() == i; }));
    }
    producer.finish();
    // The end of the stream leaves the last value in place.
    EXPECT_EQ(value->value(), 3);
}

TEST_F(ObservableValueTest, TakesTheResultOfAnOperation) {
    std::promise<int> result;
    auto pending = result.get_future().share();
    // The operation blocks on the shared future, so the value stays 0 until the promise is set.
    auto value = ObservableValue<int>::create(0, [pending] { return pending.get(); });
    EXPECT_EQ(value->value(), 0);
    result.set_value(7);
    EXPECT_TRUE(pumpUntil([&] { return value->value() == 7; }));
}

TEST_F(ObservableValueTest, AFailedOperationLeavesTheInitialValueAndIsLogged) {
    ScopedLogCapture log;
    auto value = ObservableValue<int>::create(0, []() -> int { throw std::runtime_error("no connection"); });
    // The failure is logged asynchronously, so the test polls for the entry.
    ASSERT_TRUE(testing::waitUntil([&] { return !log.entries().empty(); }));
    EXPECT_THAT(log.texts().front(), ::testing::HasSubstr("The update of an observable value failed"));
    // Runs anything the failure posted; the value must still be the initial 0.
    MainQueue::main().pump();
    EXPECT_EQ(value->value(), 0);
}

TEST_F(ObservableValueTest, FeedsDoNotKeepAReleasedObjectAliveAndDropLaterElements) {
    CurrentValueSubject<int, Never> subject(1);
    auto [updates, producer] = Channel<int>::make();
    auto fedByPublisher = ObservableValue<int>::create(subject, 0);
    auto fedByStream = ObservableValue<int>::create(0, std::move(updates));
    std::weak_ptr<ObservableValue<int>> publisherWatch = fedByPublisher;
    std::weak_ptr<ObservableValue<int>> streamWatch = fedByStream;
    fedByPublisher.reset();
    fedByStream.reset();
    // Both are freed as soon as the owners reset, so neither feed holds them.
    EXPECT_TRUE(publisherWatch.expired());
    EXPECT_TRUE(streamWatch.expired());
    subject.send(2);
    producer.yield(2);
    producer.finish();
    MainQueue::main().pump();  // whatever was posted finds nothing to store into
}

TEST_F(ObservableValueTest, AConstantHoldsItsValueUntilWritten) {
    auto value = ObservableValue<int>::constant(5);
    EXPECT_EQ(value->value(), 5);
    // A constant has no feed, so a pump changes nothing.
    MainQueue::main().pump();
    EXPECT_EQ(value->value(), 5);
    value->binding().set(6);
    EXPECT_EQ(value->binding().get(), 6);
}

TEST_F(ObservableValueTest, MapFollowsTheSourceOnceTheMainRunLoopHasTurned) {
    auto source = ObservableValue<int>::create(2);
    auto doubled = source->map([](int v) { return v * 2; });
    EXPECT_EQ(doubled->value(), 4);
    source->setValue(3);
    // The mapped value follows only after the main queue runs: still 4 until the pump.
    EXPECT_EQ(doubled->value(), 4);
    MainQueue::main().pump();
    EXPECT_EQ(doubled->value(), 6);

    doubled.reset();  // ends the observation at the source's next change
    source->setValue(4);
}

TEST_F(ObservableValueTest, AMemberReadIsATrackedRead) {
    struct Size {
        int width = 0;
        int height = 0;
    };
    auto size = ObservableValue<Size>::create(Size{3, 4});
    EXPECT_EQ(size->get(&Size::height), 4);
    bool changed = false;
    // Only width is read inside the tracking, yet setting the whole value counts as a change.
    withObservationTracking([&] { size->get(&Size::width); }, [&] { changed = true; });
    size->setValue(Size{5, 6});
    EXPECT_TRUE(changed);
    // Two separately created values have different identifiers.
    EXPECT_NE(size->id(), ObservableValue<Size>::create(Size{})->id());
}

TEST_F(ObservableValueTest, ABoxAnnouncesThenPublishesThenStores) {
    auto box = ObservableObjectBox<std::string>::create("a");
    std::vector<std::string> events;
    auto willChange = box->objectWillChange().sink([&](std::monostate) { events.push_back("will change"); });
    auto published = box->publisher().sink(
        [&](const std::string& value) { events.push_back("published " + value + ", holding " + box->wrappedValue()); });
    box->setWrappedValue("b");
    EXPECT_EQ(box->wrappedValue(), "b");
    // The publisher gives the current "a" on subscription; on a set, the will-change event comes
    // first and the new value is published while the box still holds "a".
    EXPECT_EQ(events,
              (std::vector<std::string>{"published a, holding a", "will change", "published b, holding a"}));
}

TEST_F(ObservableValueTest, AMappedBoxFollowsItsSourceDoubledOnTheMainThread) {
    CurrentValueSubject<int, Never> upstream(2);
    auto box = asObservableObjectBox(readonly(upstream));
    auto doubled = box->map([](int v) { return v * 2; });
    EXPECT_EQ(box->wrappedValue(), 2);
    EXPECT_EQ(doubled->wrappedValue(), 4);
    std::vector<bool> changedOnMain;
    // Records, for each will-change event, whether it ran on the main thread.
    auto token = doubled->objectWillChange().sink(
        [&](std::monostate) { changedOnMain.push_back(MainQueue::main().isMainThread()); });
    std::jthread([&] { upstream.send(5); }).join();
    EXPECT_TRUE(pumpUntil([&] { return doubled->wrappedValue() == 10; }));
    EXPECT_EQ(box->wrappedValue(), 5);
    // One change from another thread gives exactly one will-change event, and it ran on the main
    // thread.
    EXPECT_EQ(changedOnMain, std::vector<bool>{true});
}

}  // namespace
}  // namespace tolvane
