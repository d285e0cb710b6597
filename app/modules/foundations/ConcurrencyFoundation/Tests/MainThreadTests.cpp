#include "ConcurrencyFoundation.h"

#include "Dispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

// Binds the test thread as the main thread and drains what earlier tests left.
class MainThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::main().bindToCurrentThread();
        MainQueue::main().pump();
    }
};

TEST_F(MainThreadTest, RunsAtOnceOnTheMainThread) {
    bool ran = false;
    MainQueue::main().post([] {});  // posted earlier, still waiting
    runOnMainThread([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(MainQueue::main().pump(), 1u);
}

TEST_F(MainThreadTest, PostsFromOtherThreadsInCallOrder) {
    std::vector<std::string> order;  // touched on the main thread only
    bool ranBeforeReturn = true;
    std::jthread([&] {
        runOnMainThread([&] { order.push_back("first"); });
        runOnMainThread([&, owned = std::make_unique<int>(2)] { order.push_back(std::to_string(*owned)); });
        // This thread is blocked in join(): nothing has pumped the queue.
        ranBeforeReturn = !order.empty();
    }).join();
    EXPECT_FALSE(ranBeforeReturn);
    ASSERT_TRUE(MainQueue::main().pumpUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "2"}));
}

TEST(UncheckedSendable, CarriesAMoveOnlyValueThroughCopies) {
    UncheckedSendable box(std::make_unique<int>(5));
    std::function<int()> copyable = [box] { return *box.wrapped(); };
    auto copy = copyable;
    EXPECT_EQ(copy(), 5);
    EXPECT_EQ(&box.wrapped(), &UncheckedSendable(box).wrapped());
}

}  // namespace
}  // namespace tolvane
