/*
 * Tests the process-running calls end to end against real children, mostly `/bin/sh` scripts built
 * by `shell`. `runProcess` is checked for its termination, captured streams, output caps and start
 * errors; `startDetachedProcess` and `readOutputOfDetachedProcess` for children nobody waits on;
 * `ChildProcess` for a handle whose scope owns the child. Reaping is checked through `/proc/<pid>`
 * vanishing, polled with `testing::waitUntil` rather than fixed sleeps, and one test runs runners
 * and detached starts at once to show neither collects the other's children.
 */
#include "Process.h"

#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// The program is an absolute path, so no PATH search is involved; the script becomes `$0`-less
// `-c` text, and any further argument appended later becomes `$0`.
ProcessInvocation shell(std::string script) { return {.program = "/bin/sh", .arguments = {"-c", std::move(script)}}; }

// Splits on newlines with `getline`, which drops each '\n' and adds no empty element after a
// trailing one; empty text gives an empty vector, which the `ElementsAre()` check on an empty
// environment relies on.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
}

// True once the process has left the process table: its parent collected it.
bool awaitReaped(pid_t pid) { return testing::waitUntil([&] { return !fs::exists("/proc/" + std::to_string(pid)); }); }

// The `signaled` cases show that a shell killing itself is reported by its signal, not as an exit
// code.
TEST(ProcessRunner, ReportsHowTheChildEndedAndWhatItWrote) {
    const struct {
        std::string script;
        ProcessTermination termination;
        std::string output;
    } cases[] = {
        {"printf done", ProcessTermination::exited(0), "done"},
        {"echo partial; exit 3", ProcessTermination::exited(3), "partial\n"},
        {"kill -TERM $$", ProcessTermination::signaled(SIGTERM), ""},
        {"kill -KILL $$", ProcessTermination::signaled(SIGKILL), ""},
        // Standard input is /dev/null: a reader sees its end at once.
        {"cat; readlink /proc/self/fd/0", ProcessTermination::exited(0), "/dev/null\n"},
    };
    // Each failure is tagged with its script, so a wrong case can be told apart in the loop.
    for (const auto& c : cases) {
        const ProcessOutcome outcome = runProcess(shell(c.script));
        EXPECT_EQ(outcome.termination, c.termination) << c.script;
        EXPECT_EQ(outcome.standardOutput, c.output) << c.script;
    }
}

TEST(ProcessRunner, ReadsLargeOutputWhileAChattyStandardErrorDrainsApart) {
    // Far more on standard error than a pipe holds, before and while standard
    // output is written: an undrained pipe would block the child for good.
    const ProcessOutcome outcome = runProcess(
        shell("head -c 1000000 /dev/zero >&2; head -c 3000000 /dev/zero | tr '\\0' a; "
              "head -c 500000 /dev/zero >&2; printf 'the last words' >&2"),
        {.standardErrorTailBytes = 100});
    // Success here shows neither pipe stalled the child: 1,500,000 bytes go to standard error
    // around 3,000,000 on standard output.
    EXPECT_TRUE(outcome.termination.succeeded());
    EXPECT_EQ(outcome.standardOutput, std::string(3'000'000, 'a'));
    ASSERT_EQ(outcome.standardErrorTail.size(), 100u);
    // The tail keeps the last 100 bytes: "the last words" is 14 of them, so the other 86 are the
    // end of the preceding 500,000 NUL bytes.
    EXPECT_EQ(outcome.standardErrorTail, std::string(86, '\0') + "the last words");
}

TEST(ProcessRunner, OutputPastTheCapIsAnErrorAndEndsTheChild) {
    // Output exactly at the cap (10 bytes, cap 10) is still accepted; only more is an error.
    EXPECT_EQ(runProcess(shell("printf 0123456789"), {.maximumOutputBytes = 10}).standardOutput, "0123456789");
    // `yes` never stops on its own: only the kill lets the run return.
    try {
        runProcess(shell("echo 'warming up' >&2; exec yes"), {.maximumOutputBytes = 1 << 20});
        FAIL() << "no error";
    } catch (const ProcessError& error) {
        EXPECT_EQ(error.kind(), ProcessError::Kind::outputTooLarge);
        EXPECT_EQ(error.localizedDescription(),
                  "/bin/sh wrote more output than allowed: more than 1048576 bytes on standard output");
        // The error's debug text carries what the child wrote on standard error before it was
        // ended.
        EXPECT_EQ(error.debugDescription(), "warming up\n");
    }
}

TEST(ProcessRunner, KeepsStandardErrorWholeAndBothStreamsMergedWhenAsked) {
    // Each stream written in turn, far beyond a pipe's buffer (standard output
    // in upper case, standard error in lower case): the merged text holds
    // every byte, each stream's own bytes in their order.
    const ProcessOutcome outcome = runProcess(
        shell("printf FIRST; printf second >&2; head -c 300000 /dev/zero | tr '\\0' O; "
              "head -c 300000 /dev/zero | tr '\\0' e >&2; printf last >&2"),
        {.standardErrorTailBytes = 4, .keepsStandardError = true});
    EXPECT_EQ(outcome.standardOutput, "FIRST" + std::string(300'000, 'O'));
    EXPECT_EQ(outcome.standardError, "second" + std::string(300'000, 'e') + "last");
    // With a tail of 4 bytes only the final "last" remains, while the kept `standardError` has
    // every byte.
    EXPECT_EQ(outcome.standardErrorTail, "last");
    // "FIRST" is written before anything else, and when both streams have
    // data standard output is read first, so "FIRST" leads whenever the
    // reader wakes. (What follows it depends on when the reader woke.)
    EXPECT_TRUE(outcome.mergedOutput.starts_with("FIRST")) << outcome.mergedOutput.substr(0, 20);
    std::string upper;
    std::string lower;
    // Standard output wrote only upper case and standard error only lower case, so splitting the
    // merged text by case recovers each stream; equality proves no byte was lost or reordered
    // within either.
    for (char c : outcome.mergedOutput) (std::isupper(static_cast<unsigned char>(c)) ? upper : lower) += c;
    EXPECT_EQ(upper, outcome.standardOutput);
    EXPECT_EQ(lower, outcome.standardError);

    // Kept, standard error is held to the cap like standard output.
    try {
        runProcess(shell("exec yes >&2"), {.maximumOutputBytes = 1 << 20, .keepsStandardError = true});
        FAIL() << "no error";
    } catch (const ProcessError& error) {
        EXPECT_EQ(error.kind(), ProcessError::Kind::outputTooLarge);
        EXPECT_EQ(error.localizedDescription(),
                  "/bin/sh wrote more output than allowed: more than 1048576 bytes on standard error");
    }
    // `keepsStandardError` defaults to off, so `standardError` stays empty even when the child
    // writes to it.
    EXPECT_TRUE(runProcess(shell("echo apart >&2")).standardError.empty()) << "kept only when asked";
}

TEST(ProcessRunner, AFailedStartIsAClearErrorNamingTheProgram) {
    testing::TemporaryFolder folder;
    const fs::path missingFolder = folder.path() / "missing";
    // The NUL case is built with an explicit length of 8 so the string keeps the byte that
    // conversion from a plain literal would stop at; each case is tried both run and detached, and
    // both must fail the same way.
    const struct {
        ProcessInvocation invocation;
        std::string message;
    } cases[] = {
        {{.program = "kiv-no-such-program"}, "Could not start kiv-no-such-program: No such file or directory"},
        {{.program = (folder.path() / "tool").string()},
         "Could not start " + (folder.path() / "tool").string() + ": No such file or directory"},
        {{.program = "/bin/sh", .workingFolder = missingFolder},
         "Could not start /bin/sh: its working folder " + missingFolder.string() + " does not exist"},
        {{.program = "/bin/sh", .arguments = {"-c", std::string("echo a\0b", 8)}},
         "Could not start /bin/sh: an argument holds a NUL byte"},
        {{.program = "/bin/sh", .environment = ProcessEnvironment::inheritedWith({{"A=B", "c"}})},
         "Could not start /bin/sh: \"A=B\" is not an environment variable name"},
        {{.program = ""}, "Could not start : no program was named"},
    };
    for (const auto& c : cases) {
        // Both start paths must validate alike and give the same message and a nonzero code.
        for (bool detached : {false, true}) {
            try {
                if (detached) {
                    startDetachedProcess(c.invocation);
                } else {
                    runProcess(c.invocation);
                }
                ADD_FAILURE() << "started " << c.message;
            } catch (const ProcessError& error) {
                EXPECT_EQ(error.kind(), ProcessError::Kind::cannotStart);
                EXPECT_EQ(error.localizedDescription(), c.message) << (detached ? "detached" : "run");
                EXPECT_NE(error.code(), 0);
            }
        }
    }
}

TEST(ProcessRunner, RunsInTheGivenWorkingFolder) {
    testing::TemporaryFolder folder;
    testing::writeFile(folder.path() / "tool", "#!/bin/sh\npwd\n");
    // `owner_all` makes the script executable; without it the start would fail rather than run
    // `pwd`.
    fs::permissions(folder.path() / "tool", fs::perms::owner_all);
    // A relative program path is taken from the working folder.
    ProcessInvocation invocation{.program = "./tool", .workingFolder = folder.path()};
    EXPECT_EQ(runProcess(invocation).standardOutput, folder.path().string() + "\n");
}

TEST(ProcessRunner, EnvironmentIsTheParentsWithAnOverlayOrReplacedWhole) {
    // Each variable is set in this process only for the test's scope, so the child sees it through
    // inheritance.
    testing::ScopedEnvironmentVariable kept("KIV_PROCESS_KEPT", "parent");
    testing::ScopedEnvironmentVariable replaced("KIV_PROCESS_REPLACED", "parent");
    // "env" is found on this process's PATH even when the child has none.
    auto environment = [](ProcessEnvironment environment) {
        return lines(runProcess({.program = "env", .environment = std::move(environment)}).standardOutput);
    };

    const auto overlaid = environment(
        ProcessEnvironment::inheritedWith({{"KIV_PROCESS_REPLACED", "child"}, {"KIV_PROCESS_ADDED", "a=b"}}));
    EXPECT_THAT(overlaid, ::testing::Contains("KIV_PROCESS_KEPT=parent"));
    EXPECT_THAT(overlaid, ::testing::Contains("KIV_PROCESS_REPLACED=child"));
    EXPECT_THAT(overlaid, ::testing::Contains("KIV_PROCESS_ADDED=a=b"));
    EXPECT_THAT(overlaid, ::testing::Not(::testing::Contains("KIV_PROCESS_REPLACED=parent")));

    // The second argument names variables to drop; `KIV_ABSENT` is not set, and dropping it must
    // not be an error.
    const auto trimmed = environment(ProcessEnvironment::inheritedWith({}, {"KIV_PROCESS_KEPT", "KIV_ABSENT"}));
    EXPECT_THAT(trimmed, ::testing::Not(::testing::Contains("KIV_PROCESS_KEPT=parent")));
    EXPECT_THAT(trimmed, ::testing::Contains("KIV_PROCESS_REPLACED=parent"));

    // An empty value still appears, as "EMPTY=", so it is passed rather than left out.
    EXPECT_THAT(environment(ProcessEnvironment::exactly({{"ONLY", "1"}, {"EMPTY", ""}})),
                UnorderedElementsAre("ONLY=1", "EMPTY="));
    EXPECT_THAT(environment(ProcessEnvironment::exactly({})), ElementsAre());
}

TEST(DetachedProcess, AnExitedChildIsCollected) {
    testing::TemporaryFolder folder;
    const fs::path marker = folder.path() / "ran";
    // The marker path is the argument after the script, so the shell sees it as `$0`.
    const pid_t pid = startDetachedProcess(
        {.program = "/bin/sh", .arguments = {"-c", "echo \"$KIV_WORD\" > \"$0\"", marker.string()},
         .environment = ProcessEnvironment::inheritedWith({{"KIV_WORD", "hello"}})});
    // The file is read only after the child is gone, so its write has finished.
    ASSERT_TRUE(awaitReaped(pid)) << "left a zombie";
    std::ifstream file(marker);
    std::string word;
    file >> word;
    EXPECT_EQ(word, "hello");
}

// The handed-over descriptors arrive as 3, 4, ... in the order given, even
// when one of them already has a number another one takes in the child.
TEST(ChildProcess, GetsExactlyTheHandedOverDescriptorsInOrder) {
    testing::TemporaryFolder folder;
    int first[2];
    int second[2];
    // `pipe` gives descriptors without close-on-exec, so nothing but the spawn's own handling
    // keeps the read ends and the parent's other descriptors from the child.
    ASSERT_EQ(::pipe(first), 0);
    ASSERT_EQ(::pipe(second), 0);
    const fs::path report = folder.path() / "report";
    const int errorFile = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(errorFile, 0);
    {
        // `second[1]` is listed first, so it becomes 3 and `first[1]` becomes 4: "one" therefore
        // arrives on `second[0]` and "two" on `first[0]`.
        auto child = ChildProcess::start(
            shell("ls /proc/self/fd >&2; printf one >&3; printf two >&4"),
            {.inheritedDescriptors = {second[1], first[1]}, .standardError = errorFile});
        ::close(first[1]);
        ::close(second[1]);
        // The parent's write ends are closed first, so once the child has ended each read end
        // holds only what the child wrote.
        EXPECT_EQ(child.waitForTermination(std::chrono::seconds(20)), ProcessTermination::exited(0));
        EXPECT_EQ(child.termination(), ProcessTermination::exited(0)) << "the status stays known";
    }
    ::close(errorFile);
    // Zero-filled so the 3 bytes read form a terminated string for `EXPECT_STREQ`.
    char bytes[8] = {};
    EXPECT_EQ(::read(second[0], bytes, sizeof bytes), 3);
    EXPECT_STREQ(bytes, "one");
    std::fill(std::begin(bytes), std::end(bytes), 0);
    EXPECT_EQ(::read(first[0], bytes, sizeof bytes), 3);
    EXPECT_STREQ(bytes, "two");
    ::close(first[0]);
    ::close(second[0]);
    std::ifstream listing(report);
    std::vector<std::string> descriptors;
    for (std::string name; listing >> name;) descriptors.push_back(name);
    // The shell's `ls` sees its own directory descriptor too.
    EXPECT_THAT(descriptors, ::testing::IsSupersetOf({"0", "1", "2", "3", "4"}));
    // Five numbered descriptors plus the one `ls` opens for the directory make 6; any further
    // leaked descriptor would exceed it.
    EXPECT_LE(descriptors.size(), 6u) << ::testing::PrintToString(descriptors);
}

TEST(ChildProcess, AChildStillRunningIsKilledAndCollectedWithItsOwner) {
    pid_t pid = 0;
    {
        auto child = ChildProcess::start(shell("exec sleep 120"));
        pid = child.processIdentifier();
        EXPECT_EQ(child.termination(), std::nullopt);
        // A 10 ms wait on a 120-second sleep returns no termination instead of blocking.
        EXPECT_EQ(child.waitForTermination(std::chrono::milliseconds(10)), std::nullopt);
    }
    // Checked at once, without polling: the handle's destruction must already have killed and
    // collected the child.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "collected before the owner went";
}

TEST(DetachedProcess, OutputIsReadToItsEndWithoutWaitingForTheChild) {
    // Standard error goes nowhere, so even far more than a pipe holds never
    // blocks the child; the child outlives its output and is still collected.
    const std::string output = readOutputOfDetachedProcess(
        shell("head -c 1000000 /dev/zero >&2; echo $$; head -c 200000 /dev/zero | tr '\\0' a; exec >&-; sleep 1"));
    // Total size is the pid line (digits and '\n') plus exactly 200,000 'a' bytes, so nothing
    // beyond the output was waited for or added.
    ASSERT_EQ(output.size(), output.find('\n') + 1 + 200'000) << output.substr(0, 100);
    EXPECT_EQ(output.substr(output.find('\n') + 1), std::string(200'000, 'a'));
    // `stoi` reads the leading pid digits and stops at the newline.
    EXPECT_TRUE(awaitReaped(std::stoi(output))) << "left a zombie";

    try {
        // `yes` never ends, so only the 65,536-byte cap lets this return.
        readOutputOfDetachedProcess(shell("exec yes"), 1 << 16);
        FAIL() << "no error";
    } catch (const ProcessError& error) {
        EXPECT_EQ(error.kind(), ProcessError::Kind::outputTooLarge);
    }
    try {
        readOutputOfDetachedProcess({.program = "/nonexistent/zsh"});
        FAIL() << "no error";
    } catch (const ProcessError& error) {
        EXPECT_EQ(error.kind(), ProcessError::Kind::cannotStart);
    }
}

TEST(ProcessRunner, RunnerAndReaperNeverCollectEachOthersChildren) {
    // Runs on several threads while detached children come and go: every run
    // must still get its own child's status.
    std::vector<std::jthread> runners;
    std::atomic<int> wrongStatuses = 0;
    // Four threads of 15 runs each make 60 runs, every one expecting exit status 7 while 30
    // detached children exit with 0.
    for (int thread = 0; thread < 4; ++thread) {
        runners.emplace_back([&] {
            for (int run = 0; run < 15; ++run) {
                try {
                    // A status other than 7, such as a detached child's 0, means a run collected a
                    // child that was not its own.
                    if (runProcess(shell("exit 7")).termination != ProcessTermination::exited(7)) ++wrongStatuses;
                } catch (const ProcessError&) {
                    // An error counts too, since a run whose child was collected elsewhere may be
                    // unable to get a status.
                    ++wrongStatuses;
                }
            }
        });
    }
    std::vector<pid_t> detached;
    for (int child = 0; child < 30; ++child) detached.push_back(startDetachedProcess(shell("exit 0")));
    // Clearing the vector joins every `jthread`, so the count is read only after all runs
    // finished.
    runners.clear();
    EXPECT_EQ(wrongStatuses, 0);
    EXPECT_TRUE(testing::waitUntil([&] {
        return std::ranges::none_of(detached, [](pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); });
    })) << "left a zombie";
}

}  // namespace
}  // namespace tolvane
