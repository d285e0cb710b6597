// The command base's race between the work and the time-out: whoever comes
// first completes, once, never with an error; the loser does nothing.
#include "_kiv.h"

#include "AppFoundation.h"
#include "ConcurrencyFoundation.h"
#include "Dispatch.h"
#include "SystemLog.h"
#include "TestSupport.h"

#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <latch>

namespace tolvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ScriptedCommand final : public CommandType {
    struct Token {};

public:
    using Work = std::function<void(std::stop_token stop)>;

    static std::shared_ptr<ScriptedCommand> create(double timeout, Work work) {
        return std::make_shared<ScriptedCommand>(Token{}, timeout, std::move(work));
    }
    ScriptedCommand(Token, double timeout, Work work) : timeout_(timeout), work_(std::move(work)) {}

    std::string name() const override { return "Scripted"; }
    double timeout() const override { return timeout_; }
    void execute(const XCSourceEditorCommandInvocation&, std::stop_token stop) override {
        ++executions;
        work_(stop);
    }

    std::atomic<int> executions = 0;

private:
    double timeout_;
    Work work_;
};

// The completion handler's calls: with an error or not, on the main thread
// or not. `probe` lives in every copy of the handler, so once the task and
// the timer have both let go of theirs it is alone again.
struct Completions {
    struct Call {
        bool withError;
        bool onMainThread;
        friend bool operator==(const Call&, const Call&) = default;
    };

    XCSourceEditorCommandCompletionHandler handler() {
        return [this, probe = probe](const std::optional<AnyError>& error) {
            calls.mutate([&](auto& list) { list.push_back({error.has_value(), MainQueue::main().isMainThread()}); });
        };
    }
    std::vector<Call> list() const { return calls.value(); }
    // Both sides have run and released what they held.
    bool raceOver() const { return probe.use_count() == 1; }

    Atomic<std::vector<Call>> calls;
    std::shared_ptr<int> probe = std::make_shared<int>(0);
};

constexpr Completions::Call fromTask{false, false};
constexpr Completions::Call fromTimer{false, true};

class CommandTypeTests : public ::testing::Test {
protected:
    void SetUp() override { MainQueue::main().bindToCurrentThread(); }

    void perform(CommandType& command) {
        command.perform(std::make_shared<XCSourceEditorCommandInvocation>("dev.quorin.tolvane.Extension.Scripted",
                                                                          std::make_shared<XCSourceTextBuffer>()),
                        completions.handler());
    }
    // Runs the main queue (and so the timer) until both sides are done.
    bool finishRace() { return MainQueue::main().pumpUntil([&] { return completions.raceOver(); }); }
    std::vector<std::string> failureLines() const { return capture.texts("tolvane"); }

    ScopedLogCapture capture;
    Completions completions;
};

TEST_F(CommandTypeTests, WorkThatEndsFirstCompletesFromTheTaskAndTheTimerThenDoesNothing) {
    auto command = ScriptedCommand::create(0.05, [](std::stop_token) {});
    perform(*command);
    // The main queue is not run yet, so the timer cannot have completed.
    ASSERT_TRUE(testing::waitUntil([&] { return !completions.list().empty(); }));
    std::weak_ptr<ScriptedCommand> weakCommand = command;
    ASSERT_TRUE(testing::waitUntil([&] { return command.use_count() == 1; })) << "the task let the command go";
    command.reset();
    EXPECT_TRUE(weakCommand.expired()) << "the pending timer holds the command weakly";

    ASSERT_TRUE(finishRace());
    EXPECT_THAT(completions.list(), ElementsAre(fromTask));
    EXPECT_THAT(failureLines(), IsEmpty());
}

// Work that ends first cancels the time-out: the timer lets go of the
// handler (and all it holds) at once, not an hour later when it comes due.
TEST_F(CommandTypeTests, WorkThatEndsFirstReleasesTheTimeOutAtOnce) {
    auto command = ScriptedCommand::create(3600, [](std::stop_token) {});
    perform(*command);
    ASSERT_TRUE(testing::waitUntil([&] { return completions.raceOver(); }));
    EXPECT_THAT(completions.list(), ElementsAre(fromTask));
}

TEST_F(CommandTypeTests, ATimeOutThatComesFirstCompletesFromTheMainQueueAndCancelsTheWork) {
    std::latch cancelled(1);
    std::latch finish(1);
    std::atomic<bool> workEnded = false;
    auto command = ScriptedCommand::create(0.05, [&](std::stop_token stop) {
        sleepFor(std::chrono::hours(1), stop);  // until the time-out cancels it
        cancelled.count_down();
        finish.wait();
        workEnded = true;
        throw AppError("the host app went away");
    });
    perform(*command);

    ASSERT_TRUE(MainQueue::main().pumpUntil([&] { return !completions.list().empty(); }));
    EXPECT_THAT(completions.list(), ElementsAre(fromTimer));
    cancelled.wait();
    EXPECT_FALSE(workEnded) << "the completion does not wait for the work";

    finish.count_down();
    ASSERT_TRUE(finishRace());
    EXPECT_THAT(completions.list(), ElementsAre(fromTimer)) << "the work, ending later, completes nothing";
    EXPECT_THAT(failureLines(), ElementsAre("[Error] Extension command failed: the host app went away"));
}

TEST_F(CommandTypeTests, WorkThatThrowsAtOnceIsLoggedAndStillCompletesWithoutAnError) {
    auto command = ScriptedCommand::create(0.05, [](std::stop_token) { throw XcodeExtensionError("Failed to run."); });
    perform(*command);
    ASSERT_TRUE(testing::waitUntil([&] { return !completions.list().empty(); }));
    ASSERT_TRUE(finishRace());
    EXPECT_THAT(completions.list(), ElementsAre(fromTask));
    EXPECT_THAT(failureLines(), ElementsAre("[Error] Extension command failed: tolvane error: Failed to run."));
}

// The timer is due at once; the work still starts, and either side may win.
TEST_F(CommandTypeTests, ATimeOutOfZeroStillStartsTheWorkAndCompletesOnce) {
    for (int run = 0; run < 20; ++run) {
        Completions race;
        auto command = ScriptedCommand::create(0, [](std::stop_token) {});
        command->perform(std::make_shared<XCSourceEditorCommandInvocation>("id", std::make_shared<XCSourceTextBuffer>()),
                         race.handler());
        ASSERT_TRUE(MainQueue::main().pumpUntil([&] { return race.raceOver() && command->executions == 1; }));
        const auto calls = race.list();
        ASSERT_EQ(calls.size(), 1u) << "run " << run;
        EXPECT_FALSE(calls[0].withError);
    }
}

}  // namespace
}  // namespace tolvane
