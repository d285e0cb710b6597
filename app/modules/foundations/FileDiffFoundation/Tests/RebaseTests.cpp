/*
 * Tests FileDiff::rebaseChange, which carries the change from a baseline to a target over onto a
 * current text, against one table of cases. The same table runs in a plain environment, with no
 * git identity or global settings, and with GIT_DIR and GIT_WORK_TREE naming another repository,
 * so the result must not depend on the caller's git setup. Failing runs use a missing or scripted
 * git and check the AppError texts. Each run also requires the temporary root to report no
 * leftovers.
 */
#include "AppFoundation.h"
#include "FileDiffFoundation.h"
#include "GitTestSupport.h"
#include "Process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
#include <optional>

namespace tolvane {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// expected is compared with the whole returned text; name labels a failing case.
struct RebaseCase {
    std::string name;
    std::string baseline;
    std::string current;
    std::string target;
    std::string expected;
};

// Empty lines, a final line feed, lines that are or begin with the marker,
// and a first line that reads like one.
const std::string markerLines = "<l>\n\n<l>\n<l>x\n\n\nend\n\n";

// Built once on first call and shared by all three tests that run the table.
const std::vector<RebaseCase>& rebaseCases() {
    // In the conflict case the current text's line sits under HEAD and the target's under
    // suggestion, so current is the checked-out side and target the merged one.
    static const std::vector<RebaseCase> cases{
        {"a target equal to the baseline gives the current text", "a\nb\n", "a\nb\nc\n", "a\nb\n", "a\nb\nc\n"},
        {"a current text equal to the baseline gives the target", "a\nb\n", "a\nb\n", "x\nb\n", "x\nb\n"},
        {"disjoint edits come together", "a\nb\nc\nd\ne\n", "A\nb\nc\nd\ne\n", "a\nb\nc\nd\nE\n",
         "A\nb\nc\nd\nE\n"},
        {"one line edited both ways gives git's markers", "a\nb\nc\n", "a\nB1\nc\n", "a\nB2\nc\n",
         "a\n<<<<<<< HEAD\nB1\n=======\nB2\n>>>>>>> suggestion\nc\n"},
        {"marker lines come back as the current text had them", "x\n", markerLines, "x\n", markerLines},
        {"marker lines come back as the target had them", "x", "x", markerLines, markerLines},
        {"empty texts", "", "", "", ""},
    };
    return cases;
}

void expectRebases() {
    // Created before the loop, so leftovers from every case are checked together at the end.
    testing::TemporaryRoot root;
    for (const RebaseCase& c : rebaseCases()) {
        EXPECT_EQ(FileDiff::rebaseChange(c.baseline, c.current, c.target), c.expected) << c.name;
    }
    EXPECT_THAT(root.leftovers(), IsEmpty());
}

TEST(Rebase, MergesTheChangeIntoTheCurrentText) { expectRebases(); }

TEST(Rebase, NeedsNoIdentityOfTheUsers) {
    // A fresh machine: no git settings in an empty home, none in the
    // environment.
    testing::TemporaryHome home;
    testing::ScopedEnvironmentVariable global("GIT_CONFIG_GLOBAL", std::nullopt);
    // std::list never moves its elements when more are emplaced, so each guard stays where it was
    // built until the test ends.
    std::list<testing::ScopedEnvironmentVariable> identity;
    for (const char* name : {"EMAIL", "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL"}) {
        identity.emplace_back(name, std::nullopt);
    }
    expectRebases();
}

TEST(Rebase, LeavesARepositoryNamedByTheEnvironmentAlone) {
    // A host app started from a git hook or a terminal inside a repository
    // may carry GIT_DIR and GIT_WORK_TREE: the rebase must not commit there.
    testing::TemporaryFolder repository;
    testing::writeFile(repository.path() / "file", "mine\n");
    // Prepending -C makes every command act on the temporary repository whatever the working
    // directory is.
    const auto git = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"-C", repository.path().string()});
        return runProcess({.program = "git", .arguments = std::move(arguments)});
    };
    // The repository exists before GIT_DIR and GIT_WORK_TREE point at it, so the rebase sees a
    // real repository it must leave alone.
    ASSERT_TRUE(git({"init", "--quiet"}).termination.succeeded());
    testing::ScopedEnvironmentVariable gitDir("GIT_DIR", (repository.path() / ".git").string());
    testing::ScopedEnvironmentVariable workTree("GIT_WORK_TREE", repository.path().string());

    expectRebases();

    // No commits at all means the rebase committed nothing here, and a status showing only the
    // untracked file means the index and work tree are untouched.
    EXPECT_EQ(git({"rev-list", "--all"}).standardOutput, "");
    EXPECT_EQ(git({"status", "--porcelain", "--untracked-files=all"}).standardOutput, "?? file\n");
}

TEST(Rebase, AFailedStepIsAnErrorAndLeavesNothing) {
    // Each entry gives a name, a git script (none means git is missing), the exact message and
    // text the debug description must contain.
    const testing::GitFailure cases[] = {
        {"git missing", std::nullopt,
         "The change could not be rebased: git could not be run: Could not start git: No such file or directory", ""},
        {"a commit refused", testing::fakeGit::failingAt("commit", 1),
         "The change could not be rebased: git commit --quiet --allow-empty -m Initial commit failed with exit status 1.",
         "error: commit refused"},
        {"a merge that fails", testing::fakeGit::failingAt("merge", 2),
         "The change could not be rebased: git merge --no-edit suggestion failed with exit status 2.",
         "error: merge refused"},
    };
    for (const auto& c : cases) {
        const testing::BrokenGit git(c.script);
        // Made after the broken git is installed, so each case's leftovers are checked on their
        // own.
        testing::TemporaryRoot root;
        try {
            // Baseline and target are equal here, yet the failing commit and merge steps are still
            // reached, as the expected messages show.
            FileDiff::rebaseChange("a\n", "b\n", "a\n");
            ADD_FAILURE() << "no error: " << c.name;
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), c.message) << c.name;
            EXPECT_THAT(error.debugDescription(), HasSubstr(c.detail)) << c.name;
        }
        EXPECT_THAT(root.leftovers(), IsEmpty()) << c.name;
    }

    testing::TemporaryRoot root;
    try {
        // The Latin-1 byte passes through git, and the error only comes when the merged content is
        // read back.
        FileDiff::rebaseChange("a\n", "caf\xE9\n", "a\n");
        ADD_FAILURE() << "no error for Latin-1 text";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), "Failed to read the merged content.");
    }
    EXPECT_THAT(root.leftovers(), IsEmpty());
}

}  // namespace
}  // namespace tolvane
