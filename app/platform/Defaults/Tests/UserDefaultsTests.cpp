/*
 * Tests the user-defaults store inside a temporary HOME. They cover file layout and modes, batched
 * writes with files replaced alongside, name checks, typed and URL reads, change handlers, merging
 * with another process's writes, and damaged, unusable or oversized suite files. The fixture binds
 * the main queue to the test thread so that own changes announce inline, and drains the queue at
 * tear-down. Other processes are imitated in two ways: a file renamed over the suite, and
 * DefaultsPeer processes started with posix_spawn whose printed output is parsed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "Defaults.h"
#include "MainQueue.h"
#include "internal/SuiteFile.h"
#include "SystemLog.h"
#include "TestSupport.h"

// Handed to each spawned peer, so it sees the same HOME and configuration folder as the test.
extern char** environ;

namespace tolvane {
namespace {

using testing::TemporaryHome;
using testing::waitUntil;
using Dictionary = PropertyListValue::Dictionary;
using Array = PropertyListValue::Array;
using Data = PropertyListValue::Data;

// A valid property list whose root is an array rather than a dictionary, so the suite reader
// refuses it.
constexpr const char* propertyListArrayXML =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array><string>a</string></array>\n</plist>\n";

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override { MainQueue::main().bindToCurrentThread(); }
    // Runs whatever is still posted, such as announcements from the folder watch, before the
    // temporary home is removed.
    void TearDown() override { MainQueue::main().pump(); }

    std::filesystem::path suiteFile(const std::string& suite) const { return UserDefaults::folder() / (suite + ".plist"); }

    // Replaces the suite file the way another process does: a new file
    // renamed over the old one.
    void writeAsAnotherProcess(const std::string& suite, const Dictionary& contents) const {
        // The temporary file sits in the same folder, so the rename atomically replaces the suite.
        // Its leading dot keeps it from being taken for a suite.
        auto temporary = UserDefaults::folder() / ".other-process.tmp";
        std::ofstream(temporary) << propertyListXML(contents);
        std::filesystem::rename(temporary, suiteFile(suite));
    }

    Dictionary storedOnDisk(const std::string& suite) const {
        std::ifstream file(suiteFile(suite));
        std::stringstream bytes;
        bytes << file.rdbuf();
        // Reads the file directly, bypassing the process's copy. A missing or unparsable file
        // reads as an empty dictionary.
        return dictionaryFromPropertyList(bytes.str()).value_or(Dictionary{});
    }

    TemporaryHome home_;
};

TEST_F(UserDefaultsTest, StoresEachValueInTheSuiteFileWithPrivateModes) {
    auto store = UserDefaults::create("group.test.suite");
    ASSERT_NE(store, nullptr);
    // A writer killed mid-write left its temporary for good; this process's
    // writes of the suite remove it.
    long pidMax = 0;
    // pid_max is one past the largest pid, so no live process has this pid and the temporary
    // counts as left behind by a dead writer.
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    const auto killedWritersTemporary =
        UserDefaults::folder() / (".group.test.suite.plist.tmp-" + std::to_string(pidMax) + "-0000000000000bad");
    std::ofstream(killedWritersTemporary) << "<?xml";

    store->set(PropertyListValue("value"), "text");
    store->set(PropertyListValue(Data{1, 2, 3}), "bytes");
    store->set(PropertyListValue(std::int64_t{-42}), "number");

    // Pins the layout inside the temporary home: `.config/defaults/<suite>.plist`.
    EXPECT_EQ(suiteFile("group.test.suite"), home_.path() / ".config/defaults/group.test.suite.plist");
    EXPECT_EQ(storedOnDisk("group.test.suite"),
              (Dictionary{{"text", "value"}, {"bytes", Data{1, 2, 3}}, {"number", std::int64_t{-42}}}));

    struct stat status {};
    ASSERT_EQ(::stat(suiteFile("group.test.suite").c_str(), &status), 0);
    // Only the permission bits are compared; the file-type bits are masked off.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(UserDefaults::folder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // Both ways of removing an entry are used; afterwards only "number" remains.
    store->set(std::nullopt, "text");
    store->removeObject("bytes");
    EXPECT_EQ(store->object("text"), std::nullopt);
    EXPECT_EQ(storedOnDisk("group.test.suite"), (Dictionary{{"number", std::int64_t{-42}}}));
    EXPECT_FALSE(std::filesystem::exists(killedWritersTemporary));

    auto later = UserDefaults::create("group.test.suite");
    EXPECT_EQ(later->integer("number"), -42) << "another object of the suite reads what is stored";
}

// Several values go in one write, with other files replaced in the same
// step; the files are replaced even when the suite is not written, and a file
// that cannot be replaced fails the whole step with the suite as it was.
TEST_F(UserDefaultsTest, ValuesAndFilesAlongsideAreWrittenInOneStep) {
    auto store = UserDefaults::create("together");
    int calls = 0;
    // Own changes made on the main thread run the handler inline, so `calls` can be checked right
    // after each write.
    store->addChangeObserver([&] { ++calls; });
    const auto other = home_.path() / "other.json";
    auto contentOf = [](const std::filesystem::path& path) {
        std::ifstream file(path);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    };

    const FileReplacement first{other, "first"};
    // "gone" was never stored, so removing it adds nothing to the change.
    const KeyedValue values[] = {{"a", PropertyListValue(1)}, {"b", PropertyListValue("two")}, {"gone", std::nullopt}};
    EXPECT_TRUE(store->setValues(values, {&first, 1}));
    EXPECT_EQ(storedOnDisk("together"), (Dictionary{{"a", std::int64_t{1}}, {"b", "two"}}));
    EXPECT_EQ(contentOf(other), "first");
    EXPECT_EQ(calls, 1) << "one change";

    const FileReplacement second{other, "second"};
    // The same values again: the suite is not written and no handler runs, but `other` is still
    // replaced.
    EXPECT_TRUE(store->setValues(values, {&second, 1})) << "the suite already holds them";
    EXPECT_EQ(contentOf(other), "second");
    EXPECT_EQ(calls, 1);

    // The second target's parent folder does not exist, so its replacement fails. The first file,
    // listed earlier, must be left as it was.
    const FileReplacement failing[] = {{other, "third"}, {home_.path() / "missing" / "file", "x"}};
    const KeyedValue change[] = {{"a", PropertyListValue(3)}};
    EXPECT_THROW(store->setValues(change, failing), PosixError);
    EXPECT_EQ(contentOf(other), "second");
    EXPECT_EQ(store->integer("a"), 1);
    EXPECT_EQ(storedOnDisk("together"), (Dictionary{{"a", std::int64_t{1}}, {"b", "two"}}));

    // A suite that cannot take its lock is not written; the file is.
    const auto lock = UserDefaults::folder() / ".together.plist.lock";
    std::filesystem::remove(lock);
    // A directory at the lock file's path makes locking fail, so `modify` reports failed.
    std::filesystem::create_directory(lock);
    const FileReplacement fourth{other, "fourth"};
    EXPECT_FALSE(store->setValues(change, {&fourth, 1}));
    EXPECT_EQ(contentOf(other), "fourth");
    EXPECT_EQ(storedOnDisk("together"), (Dictionary{{"a", std::int64_t{1}}, {"b", "two"}}));
    std::filesystem::remove(lock);
}

TEST_F(UserDefaultsTest, RefusesNamesThatCannotNameASuiteFile) {
    // Each name breaks one rule of the check: empty, a leading dot, "/", an embedded NUL (the
    // length argument keeps it), or 201 bytes.
    const std::string refused[] = {"", ".", "..", ".hidden", "a/b", "../escape", std::string("nul\0byte", 8),
                                   std::string(201, 'x')};
    for (const auto& name : refused) EXPECT_EQ(UserDefaults::create(name), nullptr) << name;
    // 200 bytes is the longest accepted name.
    EXPECT_NE(UserDefaults::create(std::string(200, 'x')), nullptr);
    // Dots inside a name are accepted; only a leading dot is refused.
    EXPECT_NE(UserDefaults::create("ZK4Q8RWM3T.dev.quorin.shared"), nullptr);
}

TEST_F(UserDefaultsTest, TypedReadsGiveNoneZeroOrFalseForMissingOrOtherKinds) {
    auto store = UserDefaults::create("typed");
    store->set(PropertyListValue("text"), "string");
    store->set(PropertyListValue(Array{"a", "b"}), "strings");
    store->set(PropertyListValue(Array{"a", 1}), "mixed");
    store->set(PropertyListValue(Dictionary{{"k", 1}}), "dictionary");
    store->set(PropertyListValue(Data{9}), "data");
    store->set(PropertyListValue(7), "integer");
    // -2.75 checks truncation toward zero: it must read as -2, not -3.
    store->set(PropertyListValue(-2.75), "real");
    // 1e300 lies beyond 2^63, so `integer` clamps it to the largest int64.
    store->set(PropertyListValue(1e300), "huge");
    store->set(PropertyListValue(std::nan("")), "nan");
    // Booleans count as numbers: true reads as 1, 1.0 and true.
    store->set(PropertyListValue(true), "bool");

    EXPECT_EQ(store->string("string"), "text");
    EXPECT_EQ(store->string("integer"), std::nullopt);
    EXPECT_EQ(store->string("missing"), std::nullopt);
    EXPECT_EQ(store->stringArray("strings"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(store->stringArray("mixed"), std::nullopt);
    EXPECT_EQ(store->array("mixed"), (Array{"a", 1}));
    EXPECT_EQ(store->array("string"), std::nullopt);
    EXPECT_EQ(store->dictionary("dictionary"), (Dictionary{{"k", 1}}));
    EXPECT_EQ(store->dictionary("data"), std::nullopt);
    EXPECT_EQ(store->data("data"), (Data{9}));
    EXPECT_EQ(store->data("string"), std::nullopt);

    struct NumberCase {
        const char* key;
        std::int64_t integer;
        double real;
        bool flag;
    };
    const NumberCase cases[] = {
        {"integer", 7, 7.0, true},
        {"real", -2, -2.75, true},
        {"huge", std::numeric_limits<std::int64_t>::max(), 1e300, true},
        {"bool", 1, 1.0, true},
        {"string", 0, 0.0, false},
        {"missing", 0, 0.0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store->integer(c.key), c.integer) << c.key;
        EXPECT_EQ(store->doubleValue(c.key), c.real) << c.key;
        EXPECT_EQ(store->floatValue(c.key), static_cast<float>(c.real)) << c.key;
        EXPECT_EQ(store->boolValue(c.key), c.flag) << c.key;
    }
    // NaN is checked on its own because no NaN compares equal; `integer` gives 0 for it.
    EXPECT_EQ(store->integer("nan"), 0);
    EXPECT_EQ(store->integer("localServerPort"), 0);
}

TEST_F(UserDefaultsTest, URLsAreKeptAsPaths) {
    auto store = UserDefaults::create("urls");
    // The path keeps its plain space, because `setURL` stores path text rather than an escaped
    // URL.
    store->setURL(std::filesystem::path("/tmp/some folder/file.txt"), "url");
    EXPECT_EQ(store->url("url"), std::filesystem::path("/tmp/some folder/file.txt"));
    store->set(PropertyListValue("file:///tmp/a%20b"), "fileURL");
    EXPECT_EQ(store->url("fileURL"), std::filesystem::path("/tmp/a b"));
    // A path's bytes need not be text, and a stray "%" stays.
    store->set(PropertyListValue("file:///tmp/100%/%FF"), "fileURL");
    // "%/" is not a valid escape and is kept as text. "%FF" decodes to the raw byte 0xFF, which is
    // not valid UTF-8.
    EXPECT_EQ(store->url("fileURL"), std::filesystem::path("/tmp/100%/\xFF"));
    // An escaped NUL would cut the path short to another file.
    store->set(PropertyListValue("file:///etc/passwd%00.txt"), "fileURL");
    EXPECT_EQ(store->url("fileURL"), std::nullopt);
    store->set(PropertyListValue("~/notes"), "tilde");
    EXPECT_EQ(store->url("tilde"), home_.path() / "notes");
    store->set(PropertyListValue("https://example.com"), "web");
    EXPECT_EQ(store->url("web"), std::nullopt);
    store->setURL(std::nullopt, "url");
    EXPECT_EQ(store->object("url"), std::nullopt);
}

TEST_F(UserDefaultsTest, OwnChangesRunOnlyThisObjectsHandlersInlineOnTheMainThread) {
    auto store = UserDefaults::create("notify");
    // Both objects share one copy of the suite, so `sibling` reads the writes made through `store`
    // but hears none of them.
    auto sibling = UserDefaults::create("notify");
    int calls = 0;
    int siblingCalls = 0;
    store->addChangeObserver([&] { ++calls; });
    sibling->addChangeObserver([&] { ++siblingCalls; });

    store->set(PropertyListValue(1), "key");
    EXPECT_EQ(calls, 1) << "inline, before set returns";

    store->set(PropertyListValue(1), "key");
    // Removing a key that is absent also leaves the suite unchanged.
    store->removeObject("never set");
    EXPECT_EQ(calls, 1) << "a write that changes nothing announces nothing";

    // The write completes on the other thread; its announcement waits on the main queue until the
    // pump.
    std::thread([&] { store->set(PropertyListValue(2), "key"); }).join();
    EXPECT_EQ(calls, 1) << "a change made on another thread is posted to the main queue";
    MainQueue::main().pump();
    EXPECT_EQ(calls, 2);

    // The sibling's own change runs its own handler inline. `store` hears nothing even after a
    // pump, yet reads the new value.
    sibling->set(PropertyListValue(3), "key");
    EXPECT_EQ(siblingCalls, 1);
    MainQueue::main().pump();
    EXPECT_EQ(calls, 2) << "another object's change does not reach this object";
    EXPECT_EQ(store->integer("key"), 3);
}

TEST_F(UserDefaultsTest, ObserversAreIndependent) {
    auto store = UserDefaults::create("observers");
    int first = 0;
    int second = 0;
    auto firstId = store->addChangeObserver([&] { ++first; });
    store->addChangeObserver([&] { ++second; });
    store->set(PropertyListValue(1), "k");
    // Removing one handler leaves the other registered, so `first` stays at 1 after the second
    // write.
    store->removeChangeObserver(firstId);
    store->set(PropertyListValue(2), "k");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST_F(UserDefaultsTest, AnotherProcessesChangeReachesEveryObjectOfTheSuiteOnTheMainQueue) {
    auto store = UserDefaults::create("external");
    auto sibling = UserDefaults::create("external");
    auto otherSuite = UserDefaults::create("unrelated");
    // Written before the handlers are added, so every count comes only from the external change.
    store->set(PropertyListValue("mine"), "own");
    int calls = 0;
    int siblingCalls = 0;
    int unrelatedCalls = 0;
    store->addChangeObserver([&] {
        // Checked inside the handler, because external changes must arrive through the main queue,
        // which pumpUntil drains.
        EXPECT_TRUE(MainQueue::main().isMainThread());
        ++calls;
    });
    sibling->addChangeObserver([&] { ++siblingCalls; });
    otherSuite->addChangeObserver([&] { ++unrelatedCalls; });

    writeAsAnotherProcess("external", {{"own", "mine"}, {"theirs", 5}});
    // The watch reports asynchronously, so the queue is pumped until both objects' handlers have
    // run.
    ASSERT_TRUE(MainQueue::main().pumpUntil([&] { return calls > 0 && siblingCalls > 0; }));
    EXPECT_EQ(store->integer("theirs"), 5);
    EXPECT_EQ(sibling->integer("theirs"), 5);
    EXPECT_EQ(unrelatedCalls, 0);
}

// A change of another process that this process's watch has not delivered yet
// is read under the lock before a write and kept; the write never drops it.
TEST_F(UserDefaultsTest, WriteKeepsKeysAnotherProcessStoredMeanwhile) {
    auto store = UserDefaults::create("merge");
    store->set(PropertyListValue(1), "mine");
    // Lands right after the last write and before any pump, so the next `set` must read the file
    // under the lock to keep "theirs".
    writeAsAnotherProcess("merge", {{"mine", 1}, {"theirs", 2}});
    store->set(PropertyListValue(3), "also mine");
    EXPECT_EQ(storedOnDisk("merge"), (Dictionary{{"mine", 1}, {"theirs", 2}, {"also mine", 3}}));
    EXPECT_EQ(store->integer("theirs"), 2);
}

TEST_F(UserDefaultsTest, SetIfAbsentKeepsTheFirstValue) {
    auto store = UserDefaults::create("create");
    int calls = 0;
    store->addChangeObserver([&] { ++calls; });
    EXPECT_EQ(store->setIfAbsent(PropertyListValue("first"), "deviceId"), PropertyListValue("first"));
    // The second call finds "first" and stores nothing, so the handler count stays at 1.
    EXPECT_EQ(store->setIfAbsent(PropertyListValue("second"), "deviceId"), PropertyListValue("first"));
    EXPECT_EQ(store->string("deviceId"), "first");
    EXPECT_EQ(calls, 1);

    // Nothing has been pumped since this rename, so the process's copy may still lack
    // "fromElsewhere".
    writeAsAnotherProcess("create", {{"deviceId", "first"}, {"fromElsewhere", "theirs"}});
    EXPECT_EQ(store->setIfAbsent(PropertyListValue("mine"), "fromElsewhere"), PropertyListValue("theirs"))
        << "decided against the file, not against this process's copy";
}

TEST_F(UserDefaultsTest, DamagedSuiteFileIsKeptAsideBeforeItIsReplaced) {
    auto store = UserDefaults::create("damaged");
    store->set(PropertyListValue(1), "before");
    {
        // Scoped so the stream is flushed and closed before the next write reads the file.
        std::ofstream(suiteFile("damaged")) << "not a property list";
    }
    ScopedLogCapture capture;
    // The write finds the damaged file, sets it aside under a "damaged.plist.damaged-" name, and
    // writes a suite holding only this value, so "before" is gone.
    store->set(PropertyListValue(2), "after");
    EXPECT_EQ(storedOnDisk("damaged"), (Dictionary{{"after", 2}}));
    int kept = 0;
    for (const auto& entry : std::filesystem::directory_iterator(UserDefaults::folder())) {
        if (entry.path().filename().string().starts_with("damaged.plist.damaged-")) {
            ++kept;
            std::ifstream file(entry.path());
            std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text, "not a property list");
        }
    }
    // Exactly one copy is set aside, and it holds the damaged bytes unchanged.
    EXPECT_EQ(kept, 1);
    ASSERT_FALSE(capture.texts().empty());
    EXPECT_NE(capture.texts().back().find("was not a property list"), std::string::npos);
}

// A FIFO at a suite's path hung its first read for ever; a link to /dev/zero
// grew memory until the process died; a file the reader refused stayed in
// place, so every later start met it again.
TEST_F(UserDefaultsTest, UnusableSuiteFileIsReadWithoutHangingAndSetAsideBeforeItIsReplaced) {
    std::filesystem::create_directories(UserDefaults::folder());
    const struct {
        const char* suite;
        std::function<void(const std::filesystem::path&)> place;
        // The file type the set-aside entry must keep, which shows the entry was moved as it was,
        // not copied or followed.
        std::filesystem::file_type keptAs;
    } cases[] = {
        {"fifo", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         std::filesystem::file_type::fifo},
        {"endless", [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); },
         std::filesystem::file_type::symlink},
        {"oversized",
         [](const auto& path) {
             std::ofstream(path) << "x";
             // One byte over the limit; resize_file fills the gap with zero bytes.
             std::filesystem::resize_file(path, SuiteFile::maximumFileSize + 1);
         },
         std::filesystem::file_type::regular},
        {"folder", [](const auto& path) { std::filesystem::create_directory(path); },
         std::filesystem::file_type::directory},
        {"array-root", [](const auto& path) { std::ofstream(path) << propertyListArrayXML; },
         std::filesystem::file_type::regular},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.suite);
        const auto path = suiteFile(testCase.suite);
        testCase.place(path);
        ScopedLogCapture capture;
        auto store = UserDefaults::create(testCase.suite);
        // This read must return at once: an unusable file reads as empty rather than blocking on
        // the FIFO or reading /dev/zero without end.
        EXPECT_EQ(store->object("after"), std::nullopt);

        store->set(PropertyListValue(2), "after");

        EXPECT_EQ(storedOnDisk(testCase.suite), (Dictionary{{"after", 2}}));
        std::vector<std::filesystem::path> kept;
        for (const auto& entry : std::filesystem::directory_iterator(UserDefaults::folder())) {
            if (entry.path().filename().string().starts_with(std::string(testCase.suite) + ".plist.damaged-")) {
                kept.push_back(entry.path());
            }
        }
        ASSERT_EQ(kept.size(), 1u);
        // symlink_status does not follow links, so for "endless" the set-aside entry must be the
        // link itself.
        EXPECT_EQ(std::filesystem::symlink_status(kept[0]).type(), testCase.keptAs);
        ASSERT_FALSE(capture.texts().empty());
        // The last log line must name the suite's path so the bad file can be found.
        EXPECT_NE(capture.texts().back().find(path.string()), std::string::npos) << capture.texts().back();
    }
}

// A suite larger than a reader takes would be set aside at the next write.
TEST_F(UserDefaultsTest, WriteThatWouldMakeTheSuiteTooLargeToReadIsRefused) {
    auto store = UserDefaults::create("large");
    store->set(PropertyListValue(1), "kept");
    ScopedLogCapture capture;
    // Data of exactly the size limit, whose XML form is larger still, so the write is refused
    // before anything is written.
    store->set(PropertyListValue(Data(SuiteFile::maximumFileSize, 0)), "huge");
    // A refused write leaves the process's copy without the value as well.
    EXPECT_EQ(store->object("huge"), std::nullopt);
    EXPECT_EQ(storedOnDisk("large"), (Dictionary{{"kept", 1}}));
    ASSERT_FALSE(capture.texts().empty());
    EXPECT_NE(capture.texts().back().find("it would be larger than 32 MiB"), std::string::npos);
}

TEST_F(UserDefaultsTest, StandardStoreIsNamedByTheExecutableOutsideABundle) {
    auto standard = UserDefaults::standard();
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard, UserDefaults::standard());
    // The test binary runs outside a bundle, so the suite takes the executable's file name.
    EXPECT_EQ(standard->suiteName(), "DefaultsTests");
}

// ---- Real processes ----

struct PeerRun {
    int exitCode = -1;
    std::string output;
};

// Starts every peer, then waits for all of them and collects their output.
std::vector<PeerRun> runPeers(const std::vector<std::vector<std::string>>& argumentLists,
                              const std::function<void()>& afterStart = {}) {
    struct Running {
        pid_t pid;
        int output;
    };
    std::vector<Running> running;
    for (const auto& arguments : argumentLists) {
        int pipeEnds[2];
        // O_CLOEXEC keeps each pipe out of peers started later, so every read end reaches end of
        // file once its own peer exits. The dup2 copy on the child's stdout does not carry the
        // flag.
        EXPECT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        std::vector<std::string> words{DEFAULTS_PEER};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, DEFAULTS_PEER, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        running.push_back({pid, pipeEnds[0]});
    }
    // Runs while the peers are alive, for example to create the file that releases them all at
    // once.
    if (afterStart) afterStart();
    std::vector<PeerRun> results;
    for (const auto& peer : running) {
        PeerRun result;
        char buffer[256];
        ssize_t length;
        while ((length = ::read(peer.output, buffer, sizeof buffer)) > 0) result.output.append(buffer, length);
        ::close(peer.output);
        int status = 0;
        ::waitpid(peer.pid, &status, 0);
        // A peer killed by a signal reports -1.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        results.push_back(result);
    }
    return results;
}

TEST_F(UserDefaultsTest, TwoProcessesWritingDifferentKeysLoseNothingAndHearEachOther) {
    // 500 writes per peer, so the suite must end up with 1,000 keys.
    constexpr int kWrites = 500;
    auto results = runPeers({{"write", "shared.suite", "a-", "b-", std::to_string(kWrites)},
                             {"write", "shared.suite", "b-", "a-", std::to_string(kWrites)}});
    for (const auto& result : results) {
        ASSERT_EQ(result.exitCode, 0) << result.output;
        int external = -1;
        int missing = -1;
        ASSERT_EQ(std::sscanf(result.output.c_str(), "external=%d missing=%d", &external, &missing), 2)
            << result.output;
        // Each peer's handler counted only calls made while it was not writing, that is, changes
        // from the other peer.
        EXPECT_GT(external, 0) << "the handler heard the other process's changes";
        EXPECT_EQ(missing, 0);
    }
    Dictionary stored = storedOnDisk("shared.suite");
    // 2 × 500 keys: no write by either peer dropped a key of the other.
    EXPECT_EQ(stored.size(), 2u * kWrites);
    int lost = 0;
    for (int i = 0; i < kWrites; ++i) {
        for (const char* prefix : {"a-", "b-"}) {
            auto found = stored.find(prefix + std::to_string(i));
            if (found == stored.end() || found->second != PropertyListValue(i)) ++lost;
        }
    }
    EXPECT_EQ(lost, 0);
}

TEST_F(UserDefaultsTest, ProcessesCreatingAValueAtOnceStoreOne) {
    auto go = home_.path() / "go";
    std::vector<std::vector<std::string>> peers;
    // Four peers race to store id-0, id-1, id-2 or id-3 under "deviceId".
    for (int i = 0; i < 4; ++i) peers.push_back({"create", "race.suite", "deviceId", "id-" + std::to_string(i), go});
    // Every peer is spawned before the go file exists and polls for it, so their setIfAbsent calls
    // run close together.
    auto results = runPeers(peers, [&] { std::ofstream(go).put('x'); });
    std::string stored = *UserDefaults::create("race.suite")->string("deviceId");
    for (const auto& result : results) {
        ASSERT_EQ(result.exitCode, 0);
        // Whichever peer won, every peer printed the one value the suite holds.
        EXPECT_EQ(result.output, stored + "\n") << "every process uses the one stored value";
    }
}

// The first read of a suite raced the watch's re-read that another
// process's write set off (ThreadSanitizer saw both write the copy).
TEST_F(UserDefaultsTest, OpeningASuiteWhileAnotherProcessWritesItIsSafe) {
    const auto stop = home_.path() / "stop";
    // One peer keeps rewriting the suite while this process opens it 400 times; each new store
    // must read a value.
    auto results = runPeers({{"churn", "opened.suite", "counter", stop.string()}}, [&] {
        // Waits until the churning peer has written at least once, so "counter" exists.
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(suiteFile("opened.suite")); }));
        for (int opening = 0; opening < 400; ++opening) {
            auto store = UserDefaults::create("opened.suite");
            EXPECT_TRUE(store->object("counter").has_value()) << "opening " << opening;
        }
        // Stops the peer, which prints its count and exits; runPeers then collects it.
        std::ofstream(stop).put('x');
    });
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].exitCode, 0) << results[0].output;
}

}  // namespace
}  // namespace tolvane
