/*
 * Runs real commands through `TestShellService` to check its documented behaviour. It checks
 * line-break trimming, empty output as none, signal statuses and merged output. It checks that
 * given variables form the whole environment and are never run as code, that the working folder is
 * set in the child, and that large output on both streams is read while several runs proceed at
 * once.
 */
#include "Process.h"
#include "TestShellService.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace tolvane {
namespace {

using testing::TestShellService;

TEST(TestShellService, OutputLosesOneLineBreakAndEmptyIsNone) {
    auto shell = TestShellService::create();
    struct Case {
        const char* command;
        std::optional<std::string> out;
        std::optional<std::string> err;
        std::int32_t status;
    };
    // Only one of two line breaks goes; "\r\n" goes whole; empty output and "oops\n" become none
    // and "oops"; `kill -9` gives 128 + 9 = 137.
    const Case cases[] = {
        {"printf 'a\\n\\n'", "a\n", std::nullopt, 0},
        {"printf 'a\\r\\n'", "a", std::nullopt, 0},
        {"printf ''", std::nullopt, std::nullopt, 0},
        {"echo oops >&2; exit 3", std::nullopt, "oops", 3},
        {"kill -9 $$", std::nullopt, std::nullopt, 137},
    };
    for (const auto& c : cases) {
        auto result = shell->run(c.command, std::nullopt, false, std::nullopt);
        EXPECT_EQ(result.stdout, c.out) << c.command;
        EXPECT_EQ(result.stderr, c.err) << c.command;
        EXPECT_EQ(result.exitCode, c.status) << c.command;
    }
    // Which stream the merged output shows first is up to the scheduler.
    auto both = shell->run("echo one; echo two >&2", std::nullopt, false, std::nullopt);
    EXPECT_TRUE(both.mergedOutput == "one\ntwo" || both.mergedOutput == "two\none") << *both.mergedOutput;
}

TEST(TestShellService, VariablesAreTheWholeEnvironmentAndNeverCode) {
    auto shell = TestShellService::create();
    // The value is full of shell syntax; if it were evaluated, a file named "pwned" would appear
    // in the folder.
    ShellService::Environment env{{"FILEPATH", "/a b/$(touch pwned)`id`;'\".swift"}, {"EMPTY", ""}};
    testing::TemporaryFolder folder;
    // `${HOME-unset}` prints "unset" because only the two given variables exist; the interactive
    // flag is true and changes nothing.
    auto result = shell->run("printf '%s|' \"$FILEPATH\" \"$EMPTY\" \"${HOME-unset}\"", folder.path().string(), true, env);
    EXPECT_EQ(result.stdout, "/a b/$(touch pwned)`id`;'\".swift||unset|");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "pwned"));

    // This process's own variable reaches the child only because no environment is given.
    setenv("KIV_TEST_SHELL_INHERITED", "yes", 1);
    EXPECT_EQ(shell->stdout("printf %s \"$KIV_TEST_SHELL_INHERITED\"", std::nullopt, false, std::nullopt), "yes")
        << "without variables the environment is inherited";
    unsetenv("KIV_TEST_SHELL_INHERITED");
}

TEST(TestShellService, TheFolderIsSetInTheChild) {
    auto shell = TestShellService::create();
    testing::TemporaryFolder folder;
    auto odd = folder.path() / "it's a \"folder\"; $(x)";
    std::filesystem::create_directory(odd);
    EXPECT_EQ(shell->stdout("pwd -P", odd.string(), false, ShellService::Environment{}),
              std::filesystem::canonical(odd).string());
    // A missing working folder stops the start, which surfaces as `ProcessError`.
    EXPECT_THROW((void)shell->run("true", (folder.path() / "missing").string(), false, std::nullopt), ProcessError);
}

// Each stream gets 300000 bytes, more than a pipe usually holds, so a run ends only if both
// streams are drained while the child writes.
TEST(TestShellService, ReadsBothStreamsBeyondAPipeBufferAndRunsConcurrently) {
    auto shell = TestShellService::create();
    std::vector<std::jthread> runs;
    std::atomic<int> good = 0;
    for (int i = 0; i < 4; ++i) {
        runs.emplace_back([&] {
            auto result = shell->run("head -c 300000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero | tr '\\0' e >&2",
                                     std::nullopt, false, std::nullopt);
            if (result.stdout->size() == 300000 && result.stderr->size() == 300000 &&
                result.mergedOutput->size() == 600000) {
                ++good;
            }
        });
    }
    // Clearing the vector joins every `jthread`, so all four runs have ended before `good` is
    // read.
    runs.clear();
    EXPECT_EQ(good, 4);
}

}  // namespace
}  // namespace tolvane
