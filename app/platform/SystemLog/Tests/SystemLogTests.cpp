#include "SystemLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tolvane {
namespace {

TEST(SystemLog, CaptureSeesEntriesOfEveryChannelAndRestoresTheSink) {
    auto before = currentLogSink();
    {
        ScopedLogCapture capture;
        LogChannel("app.one", "Alpha").write(LogEntryType::error, "first");
        LogChannel("app.two", "Beta").write(LogEntryType::info, "second");
        EXPECT_EQ(capture.entries(), (std::vector<LogEntry>{{"app.one", "Alpha", LogEntryType::error, "first"},
                                                            {"app.two", "Beta", LogEntryType::info, "second"}}));
        EXPECT_EQ(capture.texts("Beta"), std::vector<std::string>{"second"});
    }
    EXPECT_EQ(currentLogSink(), before);
}

TEST(SystemLog, ConcurrentWritersLoseNothing) {
    ScopedLogCapture capture;
    std::vector<std::jthread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([] {
            LogChannel channel("app", "Load");
            for (int i = 0; i < 250; ++i) channel.write(LogEntryType::debug, "x");
        });
    }
    writers.clear();
    EXPECT_EQ(capture.entries().size(), 1000u);
}

TEST(SystemLog, SwappingTheSinkWhileOthersWriteIsSafe) {
    ScopedLogCapture outer;  // keeps the writers off standard error between swaps
    std::atomic<bool> done{false};
    std::vector<std::jthread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([&done] {
            LogChannel channel("app", "Swap");
            while (!done) channel.write(LogEntryType::debug, "x");
        });
    }
    for (int i = 0; i < 50; ++i) {
        ScopedLogCapture capture;
    }
    done = true;
}

}  // namespace
}  // namespace tolvane
