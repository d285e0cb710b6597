/*
 * Tests the process-wide log sink and the standard error sink. The capture tests install a
 * MemoryLogSink through ScopedLogCapture, write from one or several threads while sinks are
 * swapped, and check where entries land. The standard error tests point descriptor 2 at a
 * temporary file and read back the exact lines.
 */
#include "SystemLog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace tolvane {
namespace {

TEST(SystemLog, CaptureSeesEntriesOfEveryChannelAndRestoresTheSink) {
    // Held so the last check proves the capture put back the very same sink object.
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

// A thread that wrote to a sink writes its next entry to the one that
// replaced it.
TEST(SystemLog, EntriesFollowTheSinkThatIsCurrentWhenTheyAreWritten) {
    LogChannel channel("app", "Order");
    ScopedLogCapture outer;
    channel.write(LogEntryType::info, "first");
    {
        ScopedLogCapture inner;
        channel.write(LogEntryType::info, "second");
        EXPECT_EQ(inner.texts(), std::vector<std::string>{"second"});
    }
    channel.write(LogEntryType::info, "third");
    EXPECT_EQ(outer.texts(), (std::vector<std::string>{"first", "third"}));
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
    // Clearing the vector joins every jthread, so all 4 × 250 = 1000 writes have returned before
    // counting.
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
    // Each capture swaps a sink in and its destructor swaps the previous one back, while the
    // writers run; nothing is asserted, the test only has to finish.
    for (int i = 0; i < 50; ++i) {
        ScopedLogCapture capture;
    }
    done = true;
}

// Standard error pointed at a file while the test writes.
class StandardErrorToFile {
public:
    StandardErrorToFile() {
        // Flushed first so output already buffered for the real standard error does not end up in
        // the file.
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        // mkstemp fills in the XXXXXX of path_ in place; after dup2 descriptor 2 refers to the
        // file, so the extra descriptor is closed.
        const int fd = ::mkstemp(path_.data());
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StandardErrorToFile() {
        restore();
        ::unlink(path_.c_str());
    }
    std::string text() {
        // Restoring flushes stderr and gives descriptor 2 back, so every line written so far is in
        // the file before it is read.
        restore();
        std::ifstream file(path_);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    void restore() {
        // A saved_ of -1 marks the descriptor as already restored, so text() and then the
        // destructor restore only once.
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::string path_ = (std::filesystem::temp_directory_path() / "stderr-XXXXXX").string();
    int saved_ = -1;
};

TEST(SystemLog, StandardErrorSinkWritesOneWholeLinePerEntry) {
    const auto sink = makeStandardErrorLogSink();
    StandardErrorToFile output;
    sink->write({"app.one", "Alpha", LogEntryType::error, "first"});
    sink->write({"app.two", "Beta", LogEntryType::defaultType, "two\nlines"});
    // Explicit lengths keep the embedded NULs; the sink cuts category and text at them, giving
    // "Cut" and "text".
    sink->write({"app", std::string("Cut\0off", 7), LogEntryType::debug, std::string("text\0hidden", 11)});
    // 100000 characters exceed the sink's 64 KiB kept capacity, and the line must still come out
    // whole.
    sink->write({"app", "Long", LogEntryType::info, std::string(100'000, 'x')});
    EXPECT_EQ(output.text(), "app.one [Alpha] <error> first\n"
                             "app.two [Beta] <default> two\nlines\n"
                             "app [Cut] <debug> text\n"
                             "app [Long] <info> " + std::string(100'000, 'x') + "\n");
}

TEST(SystemLog, StandardErrorLinesFromManyThreadsStayWhole) {
    const auto sink = makeStandardErrorLogSink();
    StandardErrorToFile output;
    {
        std::vector<std::jthread> writers;
        for (char t = 'a'; t < 'e'; ++t) {
            writers.emplace_back([&sink, t] {
                for (int i = 0; i < 200; ++i) sink->write({"app", "Load", LogEntryType::info, std::string(5000, t)});
            });
        }
    }
    std::istringstream lines(output.text());
    std::map<char, int> counts;
    for (std::string line; std::getline(lines, line);) {
        // A line cut short or run together with another thread's line would not be the prefix plus
        // exactly 5000 characters.
        ASSERT_EQ(line.size(), std::string("app [Load] <info> ").size() + 5000) << line.substr(0, 40);
        EXPECT_EQ(line.find_first_not_of(line.back(), line.size() - 5000), std::string::npos);
        ++counts[line.back()];
    }
    EXPECT_EQ(counts, (std::map<char, int>{{'a', 200}, {'b', 200}, {'c', 200}, {'d', 200}}));
}

}  // namespace
}  // namespace tolvane
