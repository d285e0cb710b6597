/*
 * Exercises DefaultLogger end to end through LoggerTestFixture. A temporary home holds the log
 * folder, a user-defaults suite holds the stored level and device id, and a capture sink records
 * what reaches the system log. File writing is asynchronous, so most tests poll the single log
 * file until a marker line appears, relying on lines being written in order. The cases cover which
 * levels reach the file and with which system-log type, the exact line format, re-entrant logging,
 * flushing, setups with no log file, creation and write failures, file-name collisions, and
 * agreement on one device id among concurrent loggers.
 */
#include "LoggerTestFixture.h"

#include "AppFoundation.h"
#include "ForwardingFileManager.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <fstream>
#include <latch>
#include <regex>
#include <sstream>
#include <thread>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::waitUntil;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::SizeIs;

class DefaultLoggerTests : public testing::LoggerTestFixture {
protected:
    // The folder the logger is expected to use under the fixture's home for the host app.
    fs::path logFolder() const { return home.path() / ".local/share" / testing::hostAppId / "logs"; }

    std::vector<fs::path> logFiles() const {
        std::vector<fs::path> files;
        if (fs::is_directory(logFolder()))
            for (const auto& entry : fs::directory_iterator(logFolder())) files.push_back(entry.path());
        return files;
    }

    std::string logText() const {
        const auto files = logFiles();
        // Returns empty unless there is exactly one log file, so a test that ends up with a second
        // file fails its text checks instead of reading the wrong file.
        if (files.size() != 1) return {};
        std::ifstream stream(files[0], std::ios::binary);
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    // Lines are written in order, so once this one is there, so is every
    // line queued before it.
    bool waitForFileText(std::string_view text) const {
        return waitUntil([&] { return logText().find(text) != std::string::npos; });
    }
};

// Each row sets or removes the stored level, logs the nine requirements and snapshots the
// system-log entries. In reachesFile, each F marks a requirement, in fileTexts order, whose text
// must be in the file. For "warn", "----FFFF-" means notice and the three errors are written,
// while trace, debug, info, log and the record are not.
TEST_F(DefaultLoggerTests, StoredLevelDecidesWhatReachesTheFileAndTheTypeOfTraceAndDebug) {
    using enum LogEntryType;
    // Requirements, in this order: trace, debug, info, log, notice,
    // error(message), error(error), error(message, error), record.
    const std::vector<std::string> fileTexts = {
        "[Trace] trace",         "[Debug] debug",         "[Info] info",
        "[Log] log",             "[Notice] notice",       "[Error] error-message",
        "[Error] error-value",   "[Error] error-both: boom", "[Event] tableEvent"};
    const struct {
        std::optional<std::string> stored;
        std::string_view reachesFile;  // one mark per requirement
        LogEntryType traceType;
        LogEntryType debugType;
    } rows[] = {
        {std::nullopt, "--FFFFFFF", debug, debug},
        {"trace", "FFFFFFFFF", defaultType, defaultType},
        {"debug", "-FFFFFFFF", debug, defaultType},
        {"info", "--FFFFFFF", debug, debug},
        {"warn", "----FFFF-", debug, debug},
        {"error", "-----FFF-", debug, debug},
        {"critical", "---------", debug, debug},
        {"warning", "--FFFFFFF", debug, debug},  // not a level name: as if missing
        {"Info", "--FFFFFFF", debug, debug},
    };

    auto logger = makeLogger();
    std::vector<std::vector<LogEntry>> systemLog;
    for (std::size_t row = 0; row < std::size(rows); ++row) {
        if (rows[row].stored) {
            defaults->set(*rows[row].stored, SettingsKeys::defaultLogLevel);
        } else {
            defaults->removeObject(SettingsKeys::defaultLogLevel);
        }
        capture.sink().clear();
        logger->trace("trace");
        logger->debug("debug");
        logger->info("info");
        logger->log("log");
        logger->notice("notice");
        logger->error("error-message");
        logger->error(AnyError(AppError("error-value")));
        logger->error("error-both", AnyError(AppError("boom")));
        logger->record("tableEvent", "value");
        systemLog.push_back(loggerEntries());
        // The level is set to trace before the row's end marker, so the marker reaches the file
        // whatever the row's level. The file can then be cut into per-row segments at the markers.
        defaults->set("trace", SettingsKeys::defaultLogLevel);
        logger->info(fmt::format("end of row {}", row));
    }
    // Waiting for the last marker is enough, because lines are written in order.
    ASSERT_TRUE(waitForFileText(fmt::format("end of row {}", std::size(rows) - 1)));

    const std::string text = logText();
    std::size_t segmentStart = 0;
    for (std::size_t row = 0; row < std::size(rows); ++row) {
        const auto& expected = rows[row];
        SCOPED_TRACE(expected.stored.value_or("<missing>"));
        const auto segmentEnd = text.find(fmt::format("end of row {}", row));
        // A segment runs from the previous row's marker up to this row's. It holds the lines
        // logged for this row, plus the previous marker text, which matches no requirement.
        const std::string segment = text.substr(segmentStart, segmentEnd - segmentStart);
        segmentStart = segmentEnd;
        for (std::size_t i = 0; i < fileTexts.size(); ++i)
            EXPECT_EQ(segment.find(fileTexts[i]) != std::string::npos, expected.reachesFile[i] == 'F') << fileTexts[i];

        // Every entry reaches the system log, whatever the level.
        ASSERT_THAT(systemLog[row], SizeIs(9));
        // Only trace and debug change type with the level. A stored "trace" gives defaultType for
        // both, "debug" gives it only for debug, and every other row, including the unrecognised
        // "warning" and "Info", gives debug for both.
        const LogEntryType types[] = {expected.traceType, expected.debugType, info, defaultType, defaultType,
                                      error, error, error, defaultType};
        for (std::size_t i = 0; i < 9; ++i) {
            EXPECT_EQ(systemLog[row][i].type, types[i]) << fileTexts[i];
            EXPECT_EQ(systemLog[row][i].text, fileTexts[i]);
        }
    }
}

// The level is kept between lines; a change through any store object of the
// suite in this process (not only the logger's, whose announcements wait for
// the main queue) applies from the next line on.
TEST_F(DefaultLoggerTests, StoredLevelKeptInMemoryFollowsAChangeThroughAnotherStoreObject) {
    auto logger = makeLogger();
    auto sameSuite = PlatformUserDefaults::suite("logger-tests");
    logger->info("before");
    // The change goes through sameSuite, not the logger's store, and must apply to the very next
    // line: "hidden" is an info line under the error level.
    sameSuite->set("error", SettingsKeys::defaultLogLevel);
    logger->info("hidden");
    sameSuite->set("debug", SettingsKeys::defaultLogLevel);
    logger->debug("shown");
    // "shown" is logged after "hidden", so once it is in the file, "hidden" would be there too had
    // it been written.
    ASSERT_TRUE(waitForFileText("shown"));
    const std::string text = logText();
    EXPECT_NE(text.find("[Info] before"), std::string::npos);
    EXPECT_EQ(text.find("hidden"), std::string::npos);
}

TEST_F(DefaultLoggerTests, FileLinesHaveTheirExactFormIncludingSubLoggersLines) {
    auto logger = makeLogger();
    auto sub = logger->subLogger("xpc");
    logger->info("hello world");
    sub->log("from xpc");
    logger->error("Opening", AnyError(AppError("boom", std::nullopt, "detail")));
    // The \xFF byte must come out as U+FFFD in the file.
    logger->notice("bad \xFF byte");
    // Lines queued before the loggers go away are still written.
    sub.reset();
    // Both loggers are released before any wait, yet the file must still receive all four lines.
    logger.reset();

    const auto files = logFiles();
    ASSERT_THAT(files, SizeIs(1));
    EXPECT_THAT(files[0].filename().string(), MatchesRegex(R"([0-9]{4}-[0-9]{2}-[0-9]{2}__[0-9]{2}-[0-9]{2}-[0-9]{2}\.[0-9]{3}\.txt)"));
    ASSERT_TRUE(waitForFileText("[Notice]"));
    const std::string time = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z )";
    const std::regex expected(time + R"(dev\.example\.host\.tolvane \[Info\] hello world\n)" +  //
                              time + R"(dev\.example\.host\.xpc\.tolvane \[Log\] from xpc\n)" +
                              time + R"(dev\.example\.host\.tolvane \[Error\] Opening: boom\n\ndebugDescription: detail\n)" +
                              time + "dev\\.example\\.host\\.tolvane \\[Notice\\] bad \xEF\xBF\xBD byte\n");
    EXPECT_TRUE(std::regex_match(logText(), expected)) << logText();
}

// A line logged while another is being written on the same thread (here by
// a system-log sink that logs) keeps both texts whole.
TEST_F(DefaultLoggerTests, ALineLoggedWhileALineIsWrittenKeepsBothTexts) {
    class LoggingSink final : public LogSink {
    public:
        void write(const LogEntryView& entry) override {
            // Logs "inner" from inside the system-log write of "outer", on the same thread.
            if (entry.text == "[Info] outer") logger->info("inner");
        }
        std::shared_ptr<Logger> logger;
    };
    auto sink = std::make_shared<LoggingSink>();
    const auto previous = exchangeLogSink(sink);
    auto logger = makeLogger();
    sink->logger = logger;
    logger->info("outer");
    // Drops the sink's reference to the logger, and the previous sink is then put back for later
    // tests.
    sink->logger.reset();
    exchangeLogSink(previous);
    logger->flush();
    const std::regex expected(R"(\S+ dev\.example\.host\.tolvane \[Info\] inner\n)"
                              R"(\S+ dev\.example\.host\.tolvane \[Info\] outer\n)");
    // Both lines must be whole, with inner written before outer.
    EXPECT_TRUE(std::regex_match(logText(), expected)) << logText();
}

// A process about to end at once (without destructors) flushes first.
TEST_F(DefaultLoggerTests, FlushReturnsOnceEveryQueuedLineIsInTheFile) {
    auto logger = makeLogger();
    // 200 lines are queued without waiting, so the logger's flush alone must make the last one
    // readable.
    for (int line = 0; line < 200; ++line) logger->log(fmt::format("line {}", line));
    logger->flush();
    EXPECT_THAT(logText(), HasSubstr("[Log] line 199\n"));
}

TEST_F(DefaultLoggerTests, NoLogFileOutsideTheHostAppOrWithDiskLoggingOff) {
    // The cases are an extension whose identifier differs from the host app's, a launcher bundle
    // with only the host-app key, and the host app itself with disk logging off.
    const struct {
        const char* name;
        Bundle bundle;
        bool diskLogging;
    } cases[] = {
        {"extension",
         Bundle::withInfoDictionary(
             {{"CFBundleIdentifier", "dev.example.host.Extension"}, {"HOST_APP_BUNDLE_IDENTIFIER", testing::hostAppId}}),
         true},
        {"launcher", Bundle::withInfoDictionary({{"HOST_APP_BUNDLE_IDENTIFIER", testing::hostAppId}}), true},
        {"host app, disk logging off", testing::hostAppBundle(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mainBundle.reset();
        // The fixture's main bundle is replaced, so the logger made next sees the case's bundle.
        mainBundle.emplace(c.bundle);
        defaults->set(c.diskLogging, SettingsKeys::enableDiskLogging);
        auto logger = makeLogger();
        logger->error("nothing for a file");
        logger->subLogger("sub")->error("nor here");
        // Not even the folder above logs may be created, for the main logger or a sub-logger.
        EXPECT_FALSE(fs::exists(logFolder().parent_path()));
    }
}

TEST_F(DefaultLoggerTests, AnUnwritableLogFolderGivesErrorCreatingLogFile) {
    fs::create_directories(logFolder().parent_path());
    // A regular file at the folder's path makes creating the folder, and so the log file, fail.
    std::ofstream(logFolder()) << "a file where the folder should be";
    auto logger = makeLogger();
    logger->info("still logging");

    const auto entries = loggerEntries();
    // The failure is reported once, as an error, through the logger's own system-log channel, and
    // logging then goes on.
    ASSERT_THAT(entries, SizeIs(2));
    EXPECT_EQ(entries[0].type, LogEntryType::error);
    EXPECT_THAT(entries[0].text, ::testing::StartsWith("[Error] Error creating log file: "));
    EXPECT_EQ(entries[1].text, "[Info] still logging");
    // The logger leaves the blocking file in place.
    EXPECT_TRUE(fs::is_regular_file(logFolder()));
}

// The descriptor this process holds open on `file`, or -1.
int descriptorOf(const fs::path& file) {
    // Linux points each symlink in /proc/self/fd at the path of the file open on that descriptor.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The error_code overload keeps an unreadable entry from throwing; its empty result
        // matches no file.
        if (fs::read_symlink(entry.path(), error) == file) return std::stoi(entry.path().filename().string());
    }
    return -1;
}

TEST_F(DefaultLoggerTests, AFailedWriteDropsItsLinesSaysSoOnceAndLaterLinesArrive) {
    auto logger = makeLogger();
    ASSERT_THAT(logFiles(), SizeIs(1));
    const fs::path file = logFiles()[0];
    const int fd = descriptorOf(file);
    ASSERT_GE(fd, 0);
    auto failures = [&] {
        int count = 0;
        for (const auto& text : capture.texts("tolvane")) count += text.starts_with("Could not write to the log file");
        return count;
    };

    // Point the logger's descriptor at a full disk, then back at its file.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    // dup2 makes the logger's descriptor refer to /dev/full, where every write fails.
    ASSERT_EQ(::dup2(full, fd), fd);
    logger->info("lost line");
    ASSERT_TRUE(waitUntil([&] { return failures() == 1; }));
    // These lines may or may not be lost, depending on when the descriptor is swapped back, so
    // they are not checked.
    for (int i = 0; i < 20; ++i) logger->info("maybe lost");
    const int again = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    // The file is reopened in append mode and put back under the same descriptor number.
    ASSERT_EQ(::dup2(again, fd), fd);
    logger->info("written after the failure");

    ASSERT_TRUE(waitForFileText("[Info] written after the failure"));
    // Twenty more lines during the failure must still yield a single report.
    EXPECT_EQ(failures(), 1);
    // The line written while the descriptor pointed at /dev/full must be missing from the file.
    EXPECT_THAT(logText(), Not(HasSubstr("lost line")));
    ::close(full);
    ::close(again);
}

TEST_F(DefaultLoggerTests, DeviceIdIsStoredOnceAndReusedByLaterLoggers) {
    ASSERT_FALSE(defaults->string("deviceId"));
    auto first = makeLogger();
    // The id must be upper-case hexadecimal in 8-4-4-4-12 groups.
    EXPECT_THAT(first->deviceId(), MatchesRegex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    EXPECT_EQ(defaults->string("deviceId"), first->deviceId());
    EXPECT_EQ(makeLogger()->deviceId(), first->deviceId());
    // A sub-logger shares its parent's id.
    EXPECT_EQ(std::dynamic_pointer_cast<DefaultLogger>(first->subLogger("sub"))->deviceId(), first->deviceId());
}

// A "deviceId" that held something other than text was never replaced, so
// every launch reported a new device.
TEST_F(DefaultLoggerTests, DeviceIdThatIsNotTextIsReplacedOnce) {
    // An integer stored under deviceId must be handled like a missing value.
    defaults->set(std::int64_t{42}, "deviceId");
    auto first = makeLogger();
    EXPECT_THAT(first->deviceId(), MatchesRegex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    EXPECT_EQ(defaults->string("deviceId"), first->deviceId());
    // After the first logger stores the new id as text, the next logger reuses it.
    EXPECT_EQ(makeLogger()->deviceId(), first->deviceId());
}

// Another logger that opens a log file in the same millisecond, just before
// this one: the file of that name is already there when this one makes its own.
class LogFileTakenMeanwhile final : public testing::ForwardingFileManager {
public:
    using ForwardingFileManager::write;
    void write(std::string_view data, const fs::path& url, WritingOptions options) override {
        // Before the logger's first .txt write, another line is written to the same path, so the
        // file already exists with foreign content. The exchange makes this happen only once.
        if (url.extension() == ".txt" && std::exchange(firstLogFile, false)) {
            ForwardingFileManager::write("another logger's line\n", url, WritingOptions::none);
            taken = url;
        }
        ForwardingFileManager::write(data, url, options);
    }
    bool firstLogFile = true;
    fs::path taken;
};

// Two loggers started in one millisecond opened one log file, truncated it
// and overwrote each other's lines.
TEST_F(DefaultLoggerTests, LoggerStartedInTheSameMillisecondAsAnotherWritesAFileOfItsOwn) {
    auto racing = std::make_shared<LogFileTakenMeanwhile>();
    auto logger = DefaultLogger::create(testing::hostAppId, "tolvane", racing, defaults, reporters.reporting());
    logger->info("mine");
    // The logger is expected to fall back to the same stem with "-2": a taken file with stem S
    // leads to S-2.txt.
    const fs::path own = racing->taken.parent_path() / (racing->taken.stem().string() + "-2.txt");
    ASSERT_TRUE(waitUntil([&] {
        std::ifstream file(own);
        return std::string(std::istreambuf_iterator<char>(file), {}).find("[Info] mine") != std::string::npos;
    }));
    std::ifstream other(racing->taken);
    // The other logger's file must keep only its own line, so it was neither truncated nor written
    // to.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "another logger's line\n");
}

TEST_F(DefaultLoggerTests, LoggersMadeAtOnceOnAFreshStoreAgreeOnOneDeviceId) {
    for (int round = 0; round < 10; ++round) {
        const std::string suite = fmt::format("fresh-{}", round);
        constexpr int loggers = 8;
        std::vector<std::string> ids(loggers);
        // The latch makes all eight threads create their loggers at the same moment, each through
        // its own store object on a fresh suite.
        std::latch ready(loggers);
        {
            // The jthreads join when this block ends, so every id is set before the checks.
            std::vector<std::jthread> threads;
            for (int i = 0; i < loggers; ++i)
                threads.emplace_back([&, i] {
                    std::shared_ptr<UserDefaultsI> store = PlatformUserDefaults::suite(suite);
                    ready.arrive_and_wait();
                    ids[i] = DefaultLogger::create(testing::hostAppId, "tolvane", fileManager, store,
                                                   reporters.reporting())
                                 ->deviceId();
                });
        }
        // The stored id is read through yet another store object and must equal every logger's id,
        // so exactly one id won.
        const auto stored = PlatformUserDefaults::suite(suite)->string("deviceId");
        ASSERT_TRUE(stored);
        for (const auto& id : ids) EXPECT_EQ(id, *stored);
    }
}

}  // namespace
}  // namespace tolvane
