/*
 * Tests for CurrentValueStream and MutableCurrentValueStream. value() answers at once after an
 * update, while consumers get updates later through the stream's broadcast. They also cover
 * replayLast for late consumers, lastValue waiting for the end or for a stop, following a subject
 * or a channel, releasing the stream ending its subscriptions, and how long futureUpdates keeps a
 * stream alive. The last test checks the debug lines of the forwarding task, the mutable stream
 * and the two broadcasts.
 */
#include "ConcurrencyFoundation.h"

#include "StreamTestSupport.h"
#include "SystemLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvane {
namespace {

using testing::DebugLines;
using testing::drain;
using testing::take;
using testing::waitUntil;
using Ints = std::vector<int>;

TEST(CurrentValueStream, AnUpdateIsStoredAtOnceAndReachesEarlierConsumersLater) {
    auto stream = MutableCurrentValueStream<int>::create(0, ReplayStrategy::replayLast);
    EXPECT_EQ(stream->value(), 0);
    auto consumer = stream->makeAsyncIterator();  // the initial value is never broadcast
    // The update is stored before it is broadcast, so the next line already reads 5.
    stream->update(5);
    EXPECT_EQ(stream->value(), 5);
    EXPECT_EQ(take(consumer, 1), Ints{5});
    stream->update(6);
    stream->finish();
    // After finish the consumer gets the pending 6 and then the end.
    EXPECT_EQ(drain(consumer), Ints{6});
    EXPECT_EQ(stream->value(), 6);
}

TEST(CurrentValueStream, ANewConsumerFirstGetsTheLatestForwardedValue) {
    auto stream = MutableCurrentValueStream<int>::create(0, ReplayStrategy::replayLast);
    // The witness proves that 1 and 2 were broadcast before the late consumer joins.
    auto witness = stream->futureUpdates();
    stream->update(1);
    stream->update(2);
    ASSERT_EQ(take(witness, 2), (Ints{1, 2}));
    auto late = stream->futureUpdates();
    stream->update(3);
    stream->finish();
    // replayLast hands the late consumer the last broadcast value, 2, before the live 3.
    EXPECT_EQ(drain(late), (Ints{2, 3}));
}

TEST(CurrentValueStream, LastValueWaitsForTheEnd) {
    auto just = CurrentValueStream<int>::just(3);
    EXPECT_EQ(just->value(), 3);
    // lastValue blocks until the stream ends, so it is called from a spawned task; a just stream
    // has already ended and answers 3.
    EXPECT_EQ(spawn([&] { return just->lastValue(); }).value(), 3);

    auto stream = MutableCurrentValueStream<int>::create(0, ReplayStrategy::replayLast);
    auto witness = stream->futureUpdates();
    auto last = spawn([&] { return stream->lastValue(); });
    stream->update(1);
    stream->update(2);
    ASSERT_EQ(take(witness, 2), (Ints{1, 2}));
    // The wait goes on while the stream is open, even after updates arrive.
    EXPECT_FALSE(last.isFinished());
    stream->finish();
    EXPECT_EQ(last.value(), 2);

    auto never = MutableCurrentValueStream<int>::create(0, ReplayStrategy::noReplay);
    std::stop_source stop;
    // This stream is never finished, so only the stop request ends the wait, with
    // CancellationError.
    auto cancelled = spawn([&] { return never->lastValue(stop.get_token()); });
    stop.request_stop();
    EXPECT_THROW(cancelled.value(), CancellationError);
}

TEST(CurrentValueStream, FollowsASubjectFromItsCurrentValue) {
    CurrentValueSubject<int, Never> subject(4);
    // The subject's current value is read at once, before anything is delivered.
    auto stream = CurrentValueStream<int>::create(subject, ReplayStrategy::replayLast);
    EXPECT_EQ(stream->value(), 4);
    auto updates = stream->futureUpdates();
    EXPECT_EQ(take(updates, 1), Ints{4});  // the subject's delivery on subscription, forwarded
    subject.send(5);
    EXPECT_EQ(take(updates, 1), Ints{5});
    EXPECT_EQ(stream->value(), 5);
}

TEST(CurrentValueStream, FollowsAChannelAndReadsMembers) {
    struct Point {
        int x = 0;
        int y = 0;
    };
    auto [updates, producer] = Channel<Point>::make();
    auto stream = CurrentValueStream<Point>::create(Point{1, 2}, std::move(updates), ReplayStrategy::noReplay);
    // get reads one member of the stored value: 2 from the initial Point{1, 2}.
    EXPECT_EQ(stream->get(&Point::y), 2);
    auto consumer = stream->makeAsyncIterator();
    producer.yield(Point{3, 4});
    producer.finish();
    auto received = drain(consumer);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(stream->get(&Point::x), 3);  // stored before it was offered
}

// A stream made from a long-lived subject, released while nobody consumes it,
// ends its subscription before the release returns: values sent right after
// reach nothing and log nothing. Not a wait: the count is read at once.
TEST(CurrentValueStream, ReleasingAStreamEndsItsSubscriptionToTheSubject) {
    ScopedLogCapture log;
    // Repeated rounds give a release that ends its subscription late more chances to show up.
    for (int round = 0; round < 20; ++round) {
        testing::CountingSubject<int> subject;
        auto stream = CurrentValueStream<int>::create(0, subject, ReplayStrategy::replayLast,
                                                      [](const std::function<void()>&) {});
        EXPECT_EQ(subject.liveSubscriptions(), 1);
        stream.reset();
        ASSERT_EQ(subject.liveSubscriptions(), 0) << "round " << round;
        // These sends come after the release and must reach nothing.
        for (int i = 1; i < 4; ++i) subject.send(i);
    }
    EXPECT_TRUE(log.entries().empty()) << ::testing::PrintToString(log.texts());
}

// The subject's delivery on subscription reaches the stream even when its
// source broadcast replays nothing.
TEST(CurrentValueStream, AStreamOfASubjectWithoutReplayGetsItsCurrentValue) {
    CurrentValueSubject<int, Never> subject(4);
    auto stream = CurrentValueStream<int>::create(subject, ReplayStrategy::noReplay);
    auto updates = stream->futureUpdates();
    // The 4 still comes through although noReplay is used.
    EXPECT_EQ(take(updates, 1), Ints{4});
}

TEST(CurrentValueStream, AReleasedStreamEndsItsConsumersAndFutureUpdatesKeepItAlive) {
    auto stream = MutableCurrentValueStream<int>::create(0, ReplayStrategy::noReplay);
    std::weak_ptr<CurrentValueStream<int>> watch = stream;
    auto consumer = stream->makeAsyncIterator();  // holds the broadcast only
    // futureUpdates holds the stream itself, unlike the consumer above.
    auto future = std::make_optional(stream->futureUpdates());
    stream->update(1);
    stream.reset();
    // The stream outlives its owner's reset because the futureUpdates stream still holds it.
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(take(*future, 1), Ints{1});
    future.reset();
    // Polled, since the last release can happen on another thread.
    EXPECT_TRUE(waitUntil([&] { return watch.expired(); }));
    // The consumer still gets 1 and then the end, although the stream is gone.
    EXPECT_EQ(drain(consumer), Ints{1});
}

TEST(CurrentValueStream, AMutableStreamsFinishGoesThroughAllThreeParties) {
    DebugLines lines;
    auto stream = MutableCurrentValueStream<int>::create(0, ReplayStrategy::replayLast, lines.sink());
    auto consumer = stream->makeAsyncIterator();
    stream->update(1);
    stream->finish();
    EXPECT_EQ(drain(consumer), Ints{1});
    // Written asynchronously by several tasks; the test waits until all 17 lines exist.
    ASSERT_TRUE(waitUntil([&] { return lines.texts().size() == 17; })) << ::testing::PrintToString(lines.texts());

    auto texts = lines.texts();
    // Keeps the lines that match the pattern as a whole, in the order they were written.
    auto linesOf = [&](const std::string& pattern) {
        std::vector<std::string> matching;
        for (const auto& text : texts) {
            if (::testing::Value(text, ::testing::MatchesRegex(pattern))) matching.push_back(text);
        }
        return matching;
    };
    auto forwarding = linesOf("CurrentValueStream\\[.*");
    ASSERT_EQ(forwarding.size(), 3u);
    // The prefix ends after the closing bracket and the space that follows it.
    std::string prefix = forwarding[0].substr(0, forwarding[0].find(']') + 2);
    EXPECT_EQ(forwarding, (std::vector<std::string>{
                              prefix + "forwarding Task starting",
                              prefix + "Task loop exited, self alive, calling continuation.finish()",
                              prefix + "forwarding Task completed",
                          }));
    EXPECT_EQ(linesOf("MutableCurrentValueStream.*"),
              (std::vector<std::string>{"MutableCurrentValueStream.finish() called, finishing continuation",
                                        "MutableCurrentValueStream.finish() completed"}));
    // Both broadcasts (the source and the stream's own) start, finish and complete.
    EXPECT_EQ(linesOf("BroadcastedStream\\[.*\\] Task starting").size(), 2u);
    EXPECT_EQ(linesOf("BroadcastedStream\\[.*\\] Task completed").size(), 2u);
    EXPECT_EQ(linesOf("BroadcastedStream.finish\\(\\) completed").size(), 2u);
}

}  // namespace
}  // namespace tolvane
