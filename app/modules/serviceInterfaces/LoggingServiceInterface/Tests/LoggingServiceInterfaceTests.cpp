/*
 * Tests the logging interface. They cover level names and their order, the JSON form of levels,
 * and StaticString as a map key. They check the text and system-log type that each TransientLogger
 * member writes, and how Logger's convenience members reach write. They also cover replacing the
 * process-wide default logger, including while other threads read it, and the run-and-log-failure
 * helpers, both inline and on the task pool. System-log output is captured with ScopedLogCapture,
 * and entries are inspected through RecordingLogger. Tests that swap the default logger restore it
 * through ScopedDefaultLogger.
 */
#include "LoggingServiceInterface.h"
#include "RecordingLogger.h"
#include "SystemLog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

// An Error with both descriptions given directly, so the expected log text can be spelled out; an
// empty debug text adds no debugDescription suffix, as the "Broken." cases show.
class TestError final : public Error {
public:
    TestError(std::string text, std::string debug) : text_(std::move(text)), debug_(std::move(debug)) {}
    std::string localizedDescription() const override { return text_; }
    std::string debugDescription() const override { return debug_; }

private:
    std::string text_;
    std::string debug_;
};

// Installs a logger as `defaultLogger()` and puts the previous one back.
class ScopedDefaultLogger {
public:
    // The current default is read before the new one is set, so the destructor restores exactly
    // the logger present on entry, even when a failed ASSERT returns early.
    explicit ScopedDefaultLogger(std::shared_ptr<Logger> logger) : previous_(defaultLogger()) {
        setDefaultLogger(std::move(logger));
    }
    ~ScopedDefaultLogger() { setDefaultLogger(previous_); }

private:
    std::shared_ptr<Logger> previous_;
};

TEST(LogLevel, NamesAreExactAndOrderIsSeverity) {
    // Round-trips every level through its name, then checks that matching is exact: other
    // spellings, capitals, the empty string and a trailing space all give nullopt.
    for (LogLevel level : allLogLevels) EXPECT_EQ(logLevel(name(level)), level);
    EXPECT_EQ(name(LogLevel::warn), "warn");
    for (const char* text : {"warning", "Info", "", "critical "}) EXPECT_EQ(logLevel(text), std::nullopt) << text;
    // Levels compare by severity, and critical ranks highest.
    EXPECT_LT(LogLevel::warn, LogLevel::error);
    EXPECT_LT(LogLevel::trace, LogLevel::debug);
    for (LogLevel level : allLogLevels) EXPECT_LE(level, LogLevel::critical);
}

TEST(LogLevel, JsonIsTheName) {
    // Encoding writes the names; decoding rejects wrong names, numbers and null alike with
    // DecodingError.
    EXPECT_EQ(JSONEncoder().encode(std::vector{LogLevel::warn, LogLevel::critical}), R"(["warn","critical"])");
    EXPECT_EQ(JSONDecoder().decode<LogLevel>(R"("trace")"), LogLevel::trace);
    for (const char* bad : {R"("warning")", R"("Info")", "2", "null"}) {
        EXPECT_THROW(JSONDecoder().decode<LogLevel>(bad), DecodingError) << bad;
    }
}

TEST(StaticString, SameTextIsOneKey) {
    static constexpr char first[] = "file";
    static constexpr char second[] = "file";
    StaticString a = first;
    StaticString b = second;
    // Checks the premise: the two arrays are separate storage, so the key equality below must come
    // from the text, not the address.
    ASSERT_NE(a.string().data(), b.string().data());
    LogMetadata metadata{{a, "1"}};
    // Assigning through the second key overwrites the first entry instead of adding a second one.
    metadata[b] = "2";
    EXPECT_EQ(metadata.size(), 1u);
    EXPECT_EQ(metadata.at("file"), "2");
}

TEST(TransientLogger, WritesEachRequirementWithItsPrefixAndType) {
    ScopedLogCapture capture;
    TransientLogger logger("dev.example.app", "tolvane");
    // Each call writes exactly one line. The expectations show the prefix for each kind, and that
    // record writes only the event name, dropping the value and the metadata.
    logger.trace("t");
    logger.debug("d");
    logger.info("i");
    logger.log("l");
    logger.notice("n");
    logger.error("e");
    logger.record("launched", "value is not written", LogMetadata{{"key", "not written"}});
    // With no message, or an explicit nullopt, the text is the description alone. With a message
    // it is "message: description", then the debug description after a blank line. A
    // std::runtime_error contributes its own message text.
    logger.error(TestError("Broken.", ""));
    logger.error(std::nullopt, TestError("Broken.", ""));
    logger.error("Saving", TestError("Disk full.", "errno 28"));
    logger.error(std::runtime_error("plain"));

    auto entry = [](LogEntryType type, std::string text) {
        return LogEntry{"dev.example.app", "tolvane", type, std::move(text)};
    };
    EXPECT_EQ(capture.entries(), (std::vector<LogEntry>{
                                     entry(LogEntryType::debug, "[Trace] t"),
                                     entry(LogEntryType::debug, "[Debug] d"),
                                     entry(LogEntryType::info, "[Info] i"),
                                     entry(LogEntryType::defaultType, "[Log] l"),
                                     entry(LogEntryType::defaultType, "[Notice] n"),
                                     entry(LogEntryType::error, "[Error] e"),
                                     entry(LogEntryType::defaultType, "[Event] launched"),
                                     entry(LogEntryType::error, "[Error] Broken."),
                                     entry(LogEntryType::error, "[Error] Broken."),
                                     entry(LogEntryType::error, "[Error] Saving: Disk full.\n\ndebugDescription: errno 28"),
                                     entry(LogEntryType::error, "[Error] plain"),
                                 }));
}

TEST(TransientLogger, SubLoggerExtendsTheSubsystemAndKeepsTheCategory) {
    ScopedLogCapture capture;
    TransientLogger logger("dev.example.app", "Chat");
    // The sub-logger writes to its own extended subsystem channel, as the captured entry shows.
    auto sub = logger.subLogger("xpc");
    EXPECT_EQ(sub->subsystem(), "dev.example.app.xpc");
    EXPECT_EQ(sub->category(), "Chat");
    sub->info("hello");
    EXPECT_EQ(capture.entries(),
              (std::vector<LogEntry>{{"dev.example.app.xpc", "Chat", LogEntryType::info, "[Info] hello"}}));
}

TEST(Logger, RecordConveniencesFillTheMissingArgument) {
    RecordingLogger logger;
    // With metadata only, the value is filled with "NA"; with a value only, the metadata stays
    // nullopt.
    logger.record("opened", LogMetadata{{"file", "a.swift"}});
    logger.record("closed", "3");
    auto calls = logger.entries();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].event, "opened");
    EXPECT_EQ(calls[0].value, "NA");
    EXPECT_EQ(calls[0].metadata, (LogMetadata{{"file", "a.swift"}}));
    EXPECT_EQ(calls[1].event, "closed");
    EXPECT_EQ(calls[1].value, "3");
    EXPECT_EQ(calls[1].metadata, std::nullopt);
}

TEST(Logger, EachMemberHandsWriteOneEntry) {
    using Kind = Logger::Entry::Kind;
    // One shared error, so that each entry's error can be compared with the very one passed in.
    const AnyError failure = TestError("Disk full.", "errno 28");
    struct Case {
        std::function<void(Logger&)> call;
        Kind kind;
        std::optional<std::string> message;
        bool withError;
        std::string text;
    } cases[] = {
        {[](Logger& l) { l.trace("t"); }, Kind::trace, "t", false, "[Trace] t"},
        {[](Logger& l) { l.debug("d"); }, Kind::debug, "d", false, "[Debug] d"},
        {[](Logger& l) { l.info("i"); }, Kind::info, "i", false, "[Info] i"},
        {[](Logger& l) { l.log("l"); }, Kind::log, "l", false, "[Log] l"},
        {[](Logger& l) { l.notice("n"); }, Kind::notice, "n", false, "[Notice] n"},
        {[](Logger& l) { l.error("e"); }, Kind::error, "e", false, "[Error] e"},
        {[&](Logger& l) { l.error(failure); }, Kind::error, std::nullopt, true,
         "[Error] Disk full.\n\ndebugDescription: errno 28"},
        {[&](Logger& l) { l.error("Saving", failure); }, Kind::error, "Saving", true,
         "[Error] Saving: Disk full.\n\ndebugDescription: errno 28"},
        {[](Logger& l) { l.record("opened", "3", std::nullopt); }, Kind::event, std::nullopt, false, "[Event] opened"},
    };
    // A fresh RecordingLogger for each case, so each call's entry count is checked on its own.
    for (const auto& c : cases) {
        RecordingLogger logger;
        c.call(logger);
        auto entries = logger.entries();
        ASSERT_EQ(entries.size(), 1u) << c.text;
        EXPECT_EQ(entries[0].kind, c.kind) << c.text;
        EXPECT_EQ(entries[0].message, c.message) << c.text;
        EXPECT_EQ(entries[0].error.has_value(), c.withError) << c.text;
        if (c.withError) {
            EXPECT_EQ(entries[0].error, failure) << "the very same error";
        }
        EXPECT_EQ(entries[0].text, c.text);
    }
}

// Every test that replaces the default logger puts the first value back.
TEST(DefaultLogger, FirstValueIsTransientUnderUnknownAppThenReplaceable) {
    // Two reads return the same object: the first default is made once and then kept.
    auto first = defaultLogger();
    EXPECT_EQ(first, defaultLogger());
    EXPECT_NE(dynamic_cast<TransientLogger*>(first.get()), nullptr);
    EXPECT_EQ(first->subsystem(), "UnknownApp");  // the test executable has no bundle identifier
    EXPECT_EQ(first->category(), "tolvane");
    {
        // Until it is replaced, the default writes to the system log like any TransientLogger,
        // using the default type for log.
        ScopedLogCapture capture;
        defaultLogger()->log("hi");
        EXPECT_EQ(capture.entries(),
                  (std::vector<LogEntry>{{"UnknownApp", "tolvane", LogEntryType::defaultType, "[Log] hi"}}));
    }
    auto replacement = std::make_shared<RecordingLogger>();
    {
        ScopedDefaultLogger scoped(replacement);
        EXPECT_EQ(defaultLogger(), replacement);
        defaultLogger()->info("x");
        EXPECT_EQ(replacement->entries().size(), 1u);
    }
    // Once the scope has ended, the first logger is back.
    EXPECT_EQ(defaultLogger(), first);
}

// Four readers poll defaultLogger while the main thread swaps it. Every read must return one of
// the two loggers, and a reader that saw the flag set must get the replacement. The readers stop
// after 100 such reads in total across all threads.
TEST(DefaultLogger, AssignmentDoesNotRaceWithReaders) {
    auto original = defaultLogger();
    auto replacement = std::make_shared<RecordingLogger>();
    std::atomic<bool> assigned{false};
    std::atomic<int> readsAfterAssignment{0};
    std::vector<std::jthread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (readsAfterAssignment < 100) {
                // The flag is read before defaultLogger. Because setDefaultLogger runs before the
                // flag is set, a true flag means the read that follows must see the replacement.
                bool seenAssigned = assigned;
                auto logger = defaultLogger();
                ASSERT_TRUE(logger == original || logger == replacement);
                if (seenAssigned) {
                    ASSERT_EQ(logger, replacement);
                    logger->debug("after");
                    ++readsAfterAssignment;
                }
            }
        });
    }
    setDefaultLogger(replacement);
    assigned = true;
    // Clearing the vector joins every jthread, so all readers have finished before the original is
    // restored and the entries are counted.
    readers.clear();
    setDefaultLogger(original);
    // Each counted read logged once, so there are at least 100 entries; there may be more, because
    // several threads can pass the loop check before the count reaches 100.
    EXPECT_GE(replacement->entries().size(), 100u);
}

TEST(RunLoggingErrorWith, SuccessLogsNothingAndReturnsTheValue) {
    auto logger = std::make_shared<RecordingLogger>();
    EXPECT_EQ(runLoggingErrorWith("Loading", logger, [] { return 42; }), 42);
    int ran = 0;
    // A job returning void is accepted too, and it runs exactly once.
    runLoggingErrorWith("Loading", logger, [&] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(logger->entries().empty());
}

TEST(RunLoggingErrorWith, FailureIsLoggedOnceAndRethrownAsTheSameObject) {
    auto logger = std::make_shared<RecordingLogger>();
    // Keeps the address of the caught object, to show that the logged error wraps the same object
    // that was rethrown.
    const TestError* thrown = nullptr;
    try {
        runLoggingErrorWith("Loading", logger, []() -> int { throw TestError("No file.", ""); });
        FAIL() << "did not throw";
    } catch (const TestError& error) {
        thrown = &error;
        auto calls = logger->entries();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].message, "Loading");
        ASSERT_TRUE(calls[0].error);
        EXPECT_EQ(calls[0].error->as<TestError>(), thrown);
    }
    // Ensures that the catch block ran.
    ASSERT_NE(thrown, nullptr);
}

TEST(RunLoggingErrorWith, WithoutALoggerUsesTheDefaultLoggerOfTheMoment) {
    auto installed = std::make_shared<RecordingLogger>();
    ScopedDefaultLogger scoped(installed);
    // With no logger argument, the failure goes to whatever default is installed when the job
    // throws.
    EXPECT_THROW(runLoggingErrorWith("Saving", [] { throw std::runtime_error("nope"); }), std::runtime_error);
    auto calls = installed->entries();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, "Saving");
    // A std::runtime_error's message becomes the localized description.
    EXPECT_EQ(calls[0].error->localizedDescription(), "nope");
}

TEST(StartTaskLoggingErrorWith, TaskYieldsTheValueOrTheLoggedError) {
    auto logger = std::make_shared<RecordingLogger>();
    // value() waits for the task and yields the job's result.
    EXPECT_EQ(startTaskLoggingErrorWith("Fetching", logger, [] { return std::string("done"); }).value(), "done");
    EXPECT_TRUE(logger->entries().empty());

    auto failing = startTaskLoggingErrorWith("Fetching", logger, [] { throw TestError("Offline.", ""); });
    // result() gives an outcome that is false on failure and carries the error.
    auto outcome = failing.result();
    ASSERT_FALSE(outcome);
    auto calls = logger->entries();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, "Fetching");
    EXPECT_EQ(calls[0].error, outcome.error());  // the very same error object
}

TEST(StartTaskLoggingErrorWith, CancellingWakesAJobThatWaitsAndNoLoggerMeansDefault) {
    auto installed = std::make_shared<RecordingLogger>();
    ScopedDefaultLogger scoped(installed);
    // The job takes a stop_token, so the helper passes it the task's token. sleepFor returning
    // false means it was woken early, and the job turns that into CancellationError.
    auto task = startTaskLoggingErrorWith("Waiting", [](std::stop_token token) {
        if (!sleepFor(std::chrono::hours(1), token)) throw CancellationError();
        return 0;
    });
    // Requests the stop; without this call the job would sleep for an hour.
    task.cancel();
    EXPECT_THROW(task.value(), CancellationError);
    auto calls = installed->entries();
    // The cancellation failure is logged once, on the default logger, since no logger was given.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, "Waiting");
}

}  // namespace
}  // namespace tolvane
