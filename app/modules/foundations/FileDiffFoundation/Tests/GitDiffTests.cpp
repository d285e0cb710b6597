/*
 * Tests the engine's git-backed parts against a real git and against shell scripts put first on
 * PATH. The line diff follows the engine's own path: getGitDiff produces unified diff text, and
 * getLineChanges reads it back against both texts, giving one change per line with a character
 * range. Further suites cover folder diffs keyed by relative paths, the mapping of each git
 * failure to a DiffError, and cleanup of TMPDIR, which TemporaryRoot redirects so that leftovers()
 * can prove nothing stayed. They also cover texts that must never reach a command line, links,
 * concurrent calls, building a FileChangeDiff and zsh commands. GitIsolation runs once before
 * every suite so no user or system git config can change a hunk.
 */
#include "FileDiffFoundation.h"
#include "FileSystem.h"
#include "GitTestSupport.h"
#include "Process.h"
#include "Unicode.h"
#include "internal/TemporaryItems.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <thread>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The developer's git settings (diff.context alone changes every hunk) stay
// out of every suite of this executable.
class GitIsolation final : public ::testing::Environment {
public:
    // With the global config read from /dev/null and the system config turned off, every git the
    // engine starts uses its defaults, among them three lines of context.
    void SetUp() override {
        ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    }
};
// gtest takes ownership of the environment and calls SetUp before the first test of any suite.
const auto* const gitIsolation = ::testing::AddGlobalTestEnvironment(new GitIsolation);

// Builders that take a range as two numbers, so that each expected list holds one short entry per
// change.
LineChange removed(std::int64_t line, std::int64_t lower, std::int64_t upper, std::string content) {
    return LineChange::removed(line, {lower, upper}, std::move(content));
}
LineChange added(std::int64_t line, std::int64_t lower, std::int64_t upper, std::string content) {
    return LineChange::added(line, {lower, upper}, std::move(content));
}
LineChange unchanged(std::int64_t oldLine, std::int64_t newLine, std::int64_t lower, std::int64_t upper,
                     std::string content) {
    return LineChange::unchanged(oldLine, newLine, {lower, upper}, std::move(content));
}

// The path the engine itself takes: git's diff of the two texts, then that diff read back against
// both texts.
std::vector<LineChange> lineDiff(std::string_view oldText, std::string_view newText) {
    return FileDiff::getLineChanges(oldText, newText, FileDiff::getGitDiff(oldText, newText));
}

std::string numberedLines(int count, const std::function<std::string(int)>& line = [](int i) {
    return fmt::format("line {}\n", i);
}) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line(i);
    return text;
}

// The changes of 40 numbered lines whose line 19 became "line X": git's
// three lines of context put the hunk at line 17 (1-based), so lines 0 to 15
// come from the fill before it.
std::vector<LineChange> lineNineteenChanged() {
    std::vector<LineChange> expected;
    std::int64_t newStart = 0;
    for (int i = 0; i < 40; ++i) {
        const std::string content = fmt::format("line {}\n", i);
        const auto length = static_cast<std::int64_t>(content.size());
        if (i == 19) {
            expected.push_back(removed(19, newStart, newStart + length, content));
            expected.push_back(added(19, newStart, newStart + 7, "line X\n"));
            // Only the added line moves the new-text offset, by the 7 characters of "line X\n", so
            // every later unchanged line starts one character earlier than in the old text.
            newStart += 7;
            continue;
        }
        expected.push_back(unchanged(i, i, newStart, newStart + length, content));
        newStart += length;
    }
    return expected;
}

TEST(LineDiff, GivesEveryLineOfBothTextsWithItsRange) {
    struct Case {
        std::string name;
        std::string oldText;
        std::string newText;
        std::vector<LineChange> expected;
    };
    const Case cases[] = {
        {"equal texts", "a\n\nb", "a\n\nb",
         {unchanged(0, 0, 0, 2, "a\n"), unchanged(1, 1, 2, 3, "\n"), unchanged(2, 2, 3, 4, "b")}},
        {"two empty texts", "", "", {}},
        {"a line feed added after the last line", "a", "a\n", {removed(0, 0, 1, "a"), added(0, 0, 2, "a\n")}},
        {"an empty new text", "a\nb\n", "", {removed(0, 0, 2, "a\n"), removed(1, 2, 4, "b\n")}},
        {"an empty old text", "", "x\n", {added(0, 0, 2, "x\n")}},
        {"line 19 of 40 changed", numberedLines(40),
         numberedLines(40, [](int i) { return i == 19 ? std::string("line X\n") : fmt::format("line {}\n", i); }),
         lineNineteenChanged()},
        {"empty lines inside a change", "a\n\n\nb\n", "a\nx\n\ny\n\nb\n",
         {unchanged(0, 0, 0, 2, "a\n"), added(1, 2, 4, "x\n"), unchanged(1, 2, 4, 5, "\n"), added(3, 5, 7, "y\n"),
          unchanged(2, 4, 7, 8, "\n"), unchanged(3, 5, 8, 10, "b\n")}},
        {"lines that begin with the marker", "<l>\n<l>\n<l>x\n", "<l>\n<l>y\n<l>x\n",
         {unchanged(0, 0, 0, 4, "<l>\n"), removed(1, 4, 8, "<l>\n"), added(1, 4, 9, "<l>y\n"),
          unchanged(2, 2, 9, 14, "<l>x\n")}},
        {"a first line that reads like the marker is no empty line", "\na\n", "<l>\na\n",
         {removed(0, 0, 1, "\n"), added(0, 0, 4, "<l>\n"), unchanged(1, 1, 4, 6, "a\n")}},
        {"CR LF ends a line", "a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\n",
         {unchanged(0, 0, 0, 2, "a\r\n"), removed(1, 2, 4, "b\r\n"), added(1, 2, 4, "B\r\n"),
          unchanged(2, 2, 4, 6, "c\r\n")}},
        {"a combining accent and an emoji of several code points count once", "e\u0301\n👍🏽x\nz\n",
         "e\u0301\n👍🏽y\nz\n",
         {unchanged(0, 0, 0, 2, "e\u0301\n"), removed(1, 2, 5, "👍🏽x\n"), added(1, 2, 5, "👍🏽y\n"),
          unchanged(2, 2, 5, 7, "z\n")}},
    };
    for (const Case& c : cases) EXPECT_EQ(lineDiff(c.oldText, c.newText), c.expected) << c.name;
}

TEST(LineDiff, DiffTextShowsEmptyAndMarkedLinesAsTheyAre) {
    // Equal texts and two empty texts give an empty diff, not an error.
    EXPECT_EQ(FileDiff::getGitDiff("a\nb\n", "a\nb\n"), "");
    EXPECT_EQ(FileDiff::getGitDiff("", ""), "");
    // An empty line shows as a lone sign, a line that begins with the marker
    // with one marker; the texts' final line feeds show as a marked last line.
    EXPECT_EQ(FileDiff::getGitDiff("a\n\nb\n", "a\n\n<l>c\n"),
              "@@ -1,4 +1,4 @@\n a\n \n-b\n+<l>c\n \n\\ No newline at end of file");
}

// A diff not made from these texts must never give a range beyond the 4 characters of "a\nb\n".
TEST(LineDiff, AForeignDiffIsNeverReadPastTheTexts) {
    const std::string text = "a\nb\n";
    const std::vector<LineChange> bothUnchanged{unchanged(0, 0, 0, 2, "a\n"), unchanged(1, 1, 2, 4, "b\n")};
    for (const std::string diff : {
             "@@ -1 +99 @@\n+x\n-y\n+z\n",                  // starts past the end
             "@@ -1 +99999999999999999999 @@\n-a\n",        // a start that is no number: skipped
             "@@ -5,2 +5,2 @@\n-p\n-q\n-r\n+s\n+t\n+u\n",  // more lines than either text
             "noise\n@@ -1 +1 @@",                          // a header without its line feed
         }) {
        const std::vector<LineChange> changes = FileDiff::getLineChanges(text, text, diff);
        for (const LineChange& change : changes) {
            EXPECT_LE(change.characterRange().upperBound, 4) << diff;
        }
        // Hunks that start past the end, a start that does not parse, and a header with no line
        // feed add nothing, so both lines come back unchanged; for the oversized hunk only the
        // bound is checked.
        if (diff.starts_with("@@ -1 +9") || diff.starts_with("noise")) {
            EXPECT_EQ(changes, bothUnchanged) << diff;
        }
    }
}

// Small random texts of few distinct lines (so git finds common ones), with
// LF or CR LF ends: both texts come back from the list, and the ranges tile.
TEST(LineDiff, RebuildsBothTextsFromTheListAndTheRangesTile) {
    std::mt19937 random(15);
    const std::vector<std::string> pieces{"", "a", "b", "<l>", "<l>x", "e\u0301", "👍🏽", "  "};
    const auto text = [&](std::string_view lineEnd) {
        std::string made;
        // Zero to six lines per text; the last line gets a line end only half the time, so texts
        // with and without a final line feed both occur.
        for (int i = 0, lines = static_cast<int>(random() % 7); i < lines; ++i) {
            made += pieces[random() % pieces.size()];
            if (i + 1 < lines || random() % 2) made += lineEnd;
        }
        return made;
    };
    for (int round = 0; round < 100; ++round) {
        // Odd rounds use CR LF, so within one round both texts use one kind of line end.
        const std::string_view lineEnd = round % 2 ? "\r\n" : "\n";
        const std::string oldText = text(lineEnd);
        const std::string newText = text(lineEnd);
        const std::vector<LineChange> changes = lineDiff(oldText, newText);
        const std::string context = fmt::format("old {:?} new {:?}", oldText, newText);

        // Every change that is not added must be the next old line in order, and every change that
        // is not removed must be the next new line. New-text ranges must follow one another with
        // no gap, and a removed line's range must be that line's span in the old text.
        std::string rebuiltOld;
        std::string rebuiltNew;
        std::int64_t oldLine = 0;
        std::int64_t newLine = 0;
        std::int64_t newOffset = 0;
        const auto oldStarts = unicode::lineStartOffsets(oldText);
        for (const LineChange& change : changes) {
            if (!change.isAdded()) {
                rebuiltOld += change.content();
                EXPECT_EQ(change.oldLineNumber(), oldLine) << context;
                ++oldLine;
            }
            if (change.isRemoved()) {
                const auto line = static_cast<std::size_t>(*change.oldLineNumber());
                // The old line's range runs from its start offset to the next start, so both
                // entries must exist before they are read.
                ASSERT_LT(line + 1, oldStarts.size()) << context;
                EXPECT_EQ(change.characterRange(),
                          (IntRange{static_cast<std::int64_t>(oldStarts[line]), static_cast<std::int64_t>(oldStarts[line + 1])}))
                    << context;
                continue;
            }
            rebuiltNew += change.content();
            EXPECT_EQ(change.newLineNumber(), newLine++) << context;
            EXPECT_EQ(change.characterRange().lowerBound, newOffset) << context;
            newOffset = change.characterRange().upperBound;
        }
        EXPECT_EQ(rebuiltOld, oldText) << context;
        EXPECT_EQ(rebuiltNew, newText) << context;
        // The last upper bound equals the new text's character count, so the ranges cover the
        // whole new text.
        EXPECT_EQ(newOffset, static_cast<std::int64_t>(unicode::graphemeCount(newText))) << context;
    }
}

TEST(FolderDiff, ComparesSetsOfFilesByPathInsideTheirFolders) {
    // Keys are paths relative to each side's folder; a key present on only one side becomes a
    // deleted or a new file.
    const std::string diff = FileDiff::getGitDiff(FileDiff::FileContents{{"src/a.swift", "a\n"}, {"gone.txt", "old\n"}},
                                                  {{"src/a.swift", "b\n"}, {"new.txt", ""}, {"z.txt", "z\n"}});
    // git lists gone.txt, new.txt (empty, a header of three lines), src/a.swift
    // and z.txt; only the first file's header is left out.
    EXPECT_THAT(diff, StartsWith("@@ -1,2 +0,0 @@\n-old\n-\n\\ No newline at end of file\ndiff --git a/folder-1-"));
    EXPECT_THAT(diff, HasSubstr("/new.txt\nnew file mode 100644\nindex 0000000..e69de29\ndiff --git"));
    EXPECT_THAT(diff, HasSubstr("/src/a.swift\n@@ -1,2 +1,2 @@\n-a\n+b\n \n"));
    EXPECT_THAT(diff, HasSubstr("+++ b/folder-1-"));

    // A first file that is new and empty has no "+++" line: its header ends
    // where the next file's begins.
    EXPECT_THAT(FileDiff::getGitDiff(FileDiff::FileContents{}, {{"a", ""}, {"b", "x"}}), StartsWith("diff --git a/folder-1-"));
    // Folders whose files are all equal give an empty diff.
    EXPECT_EQ(FileDiff::getGitDiff(FileDiff::FileContents{{"same", "s"}}, {{"same", "s"}}), "");
}

TEST(FolderDiff, KeysStayInsideTheirFolderOrNothingIsWritten) {
    testing::TemporaryFolder elsewhere;
    testing::TemporaryRoot root;
    const fs::path outside = elsewhere.path() / "escaped.txt";

    // An absolute key names a file inside the folder, not one on the disk.
    const std::string diff =
        FileDiff::getGitDiff(FileDiff::FileContents{}, {{"0", "first\n"}, {outside.string(), "x\n"}, {"./a//b/./c", "y\n"}});
    EXPECT_THAT(diff, HasSubstr("+++ b/folder-1-"));
    EXPECT_THAT(diff, HasSubstr("+++ b/folder-1-"));
    // Redundant "./" parts and doubled slashes are dropped, so "./a//b/./c" is written as a/b/c.
    EXPECT_THAT(diff, HasSubstr("/a/b/c\n"));
    EXPECT_THAT(diff, HasSubstr("/" + outside.relative_path().string() + "\n"));
    // The absolute key was written under the temporary folder, so the real path it names must
    // still not exist.
    EXPECT_FALSE(fs::exists(outside));

    // Keys that climb out with "..", that reduce to no name, or that hold a NUL byte are refused
    // with DiffError, each with its own message.
    const struct {
        std::string key;
        std::string message;
    } refused[] = {
        {"../x", "The file path \"../x\" leads out of its folder."},
        {"a/../../x", "The file path \"a/../../x\" leads out of its folder."},
        {"/..", "The file path \"/..\" leads out of its folder."},
        {"", "The file path \"\" names no file."},
        {"/", "The file path \"/\" names no file."},
        {"./.", "The file path \"./.\" names no file."},
        {"a\0b"s, "The file path \"a\0b\" holds a NUL byte."s},
    };
    for (const auto& r : refused) {
        try {
            FileDiff::getGitDiff(FileDiff::FileContents{{"fine", "f"}}, {{r.key, "x"}});
            ADD_FAILURE() << "no error for " << r.key;
        } catch (const DiffError& error) {
            EXPECT_EQ(error.localizedDescription(), r.message);
        }
    }
    // Two keys that normalise to one path on the same side are refused, even though the map holds
    // them as distinct keys.
    try {
        FileDiff::getGitDiff(FileDiff::FileContents{{"a", "1"}, {"/a", "2"}}, {});
        ADD_FAILURE() << "no error for two keys of one file";
    } catch (const DiffError& error) {
        EXPECT_EQ(error.localizedDescription(), "The file paths \"/a\" and \"a\" name one file.");
    }
    // A key that needs another key's file to be a folder cannot be written, so it is refused.
    try {
        FileDiff::getGitDiff(FileDiff::FileContents{}, {{"a", "1"}, {"a/b", "2"}});
        ADD_FAILURE() << "no error for a file inside a file";
    } catch (const DiffError& error) {
        EXPECT_EQ(error.localizedDescription(), "The file path \"a/b\" lies inside the file \"a\".");
    }
    // No refused call leaves anything behind under TMPDIR.
    EXPECT_THAT(root.leftovers(), IsEmpty());
}

// What an operation gave when it failed.
struct Failure {
    std::string message;
    std::string detail;
};

// Runs body and returns the thrown Error's two descriptions, or nullopt if body returns normally;
// exceptions of other types pass through.
template <typename Error, typename Body>
std::optional<Failure> failureOf(Body&& body) {
    try {
        body();
    } catch (const Error& error) {
        return Failure{error.localizedDescription(), error.debugDescription()};
    }
    return std::nullopt;
}

TEST(LineDiff, AFailingGitIsAnErrorNotNoChange) {
    // Every entry point, including the character diff and the folder diff, must report each git
    // failure as a DiffError with a fixed message, never as an empty diff. An empty detail matches
    // any debug text, because HasSubstr accepts the empty string.
    const testing::GitFailure cases[] = {
        {"git missing", std::nullopt, "git could not be run: Could not start git: No such file or directory", ""},
        {"a file git cannot read", testing::fakeGit::losingTheNewFile,
         "git diff failed: it found a difference but wrote no diff, so it could not read the files.",
         "Could not access"},
        {"git failing", testing::fakeGit::failing, "git diff failed with exit status 128.", "fatal: something broke"},
        {"output that is not UTF-8", testing::fakeGit::writingLatin1, "git diff wrote a diff that is not UTF-8 text.",
         ""},
    };
    for (const auto& c : cases) {
        const testing::BrokenGit git(c.script);
        testing::TemporaryRoot root;
        const std::vector<std::function<void()>> operations{
            [] { FileDiff::getGitDiff("a\n", "b\n"); },
            [] { FileDiff::getCharacterDiff("a\n", "b\n"); },
            [] { FileDiff::getFileChangeChanging("a\n", "b\n"); },
            [] { FileDiff::getGitDiff(FileDiff::FileContents{{"f", "a\n"}}, {{"f", "b\n"}}); },
        };
        for (std::size_t i = 0; i < operations.size(); ++i) {
            const std::optional<Failure> failure = failureOf<DiffError>(operations[i]);
            ASSERT_TRUE(failure) << c.name << ", operation " << i;
            EXPECT_EQ(failure->message, c.message) << c.name << ", operation " << i;
            EXPECT_THAT(failure->detail, HasSubstr(c.detail)) << c.name << ", operation " << i;
        }
        // Failing calls still remove their temporary files.
        EXPECT_THAT(root.leftovers(), IsEmpty()) << c.name;
    }
}

TEST(LineDiff, LeavesNothingInTheTemporaryRoot) {
    testing::FakeGit fake;
    testing::TemporaryRoot root;
    EXPECT_NE(FileDiff::getGitDiff("a\n", "b\n"), "");
    EXPECT_NE(FileDiff::getCharacterDiff("a\n", "b\n"), "");
    EXPECT_NE(FileDiff::getGitDiff(FileDiff::FileContents{{"d/f", "a"}}, {{"d/f", "b"}}), "");
    EXPECT_THAT(root.leftovers(), IsEmpty());

    // Files and folders are this user's alone while they exist.
    fake.install("for a; do old=$new; new=$a; done; stat -c '%a %n' \"$old\"/* \"$old\" >&2; exit 2");
    const auto failure = failureOf<DiffError>([] { FileDiff::getGitDiff(FileDiff::FileContents{{"f", "a"}}, {}); });
    ASSERT_TRUE(failure);
    // Mode 600 on the file and 700 on the folder: only the owner can read the file or enter the
    // folder.
    EXPECT_THAT(failure->detail, ::testing::ContainsRegex("debugDescription: 600 folder-0-[0-9A-F-]+/f\n700 folder-0-[0-9A-F-]+\n$"));
    EXPECT_THAT(root.leftovers(), IsEmpty());
}

TEST(LineDiff, NoPathOrTextReachesACommandLine) {
    // A temporary root whose name a shell would read as several words and a
    // command; texts that look like options and commands.
    testing::TemporaryRoot root;
    const fs::path odd = root.path() / "it's a $(touch pwned); x -- --no-index";
    fs::create_directory(odd);
    testing::ScopedEnvironmentVariable variable("TMPDIR", odd.string());
    const std::string oldText = "--output=/tmp/x\n$(touch pwned)\n";
    const std::string newText = "--output=/tmp/x\n`touch pwned`\n";
    // Three changes: the unchanged first line, then the second line removed and added.
    EXPECT_EQ(lineDiff(oldText, newText).size(), 3u);
    // The character diff marks removed runs as [-…-] and added runs as {+…+}; the option-like
    // first line comes through as plain text.
    EXPECT_EQ(FileDiff::getCharacterDiff(oldText, newText), "@@ -1,2 +1,2 @@\n--output=/tmp/x\n[-$(-]{+`+}touch pwned[-)-]{+`+}");
    // With its first two texts equal, rebaseChange must return the third.
    EXPECT_EQ(FileDiff::rebaseChange(oldText, oldText, newText), newText);
    EXPECT_FALSE(fs::exists(odd / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    // Only the odd folder is left in the root, and it is empty: the engine's items went under
    // TMPDIR, were removed, and no command ran.
    EXPECT_THAT(root.leftovers(), ElementsAre(odd.filename().string()));
    EXPECT_TRUE(fs::is_empty(odd));
}

TEST(LineDiff, NeverWritesThroughALinkOrOverAnExistingFile) {
    testing::TemporaryFolder folder;
    const fs::path target = folder.path() / "target";
    testing::writeFile(target, "keep");
    fs::create_symlink(target, folder.path() / "link");
    FileDiff::detail::TemporaryItems items;
    // makeFile must refuse both a symbolic link and an existing file with EEXIST, and writeFile
    // must not write through a link; the target keeps "keep".
    for (const char* name : {"link", "target"}) {
        try {
            items.makeFile(folder.path() / name, "written");
            ADD_FAILURE() << "wrote " << name;
        } catch (const PosixError& error) {
            EXPECT_EQ(error.code(), EEXIST) << name;
        }
    }
    EXPECT_THROW(FileDiff::detail::writeFile(folder.path() / "link", "written"), PosixError);
    std::ifstream kept(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
}

TEST(LineDiff, CallsOnManyThreadsKeepTheirFilesApart) {
    // Each call names its files by a new identifier, so calls at once never
    // read each other's texts.
    testing::TemporaryRoot root;
    std::vector<std::string> failures(8);
    {
        std::vector<std::jthread> threads;
        for (std::size_t thread = 0; thread < failures.size(); ++thread) {
            // Each thread writes only its own failure slot, so no lock is needed; the jthreads
            // join when the block ends, before the slots are read.
            threads.emplace_back([thread, &failure = failures[thread]] {
                const std::string oldText = fmt::format("thread {}\nsame\n", thread);
                const std::string newText = fmt::format("thread {}\nother {}\n", thread, thread);
                for (int round = 0; round < 5; ++round) {
                    const auto changes = lineDiff(oldText, newText);
                    const auto rebased = FileDiff::rebaseChange(oldText, oldText, newText);
                    if (changes.size() != 3 || changes[2].content() != fmt::format("other {}\n", thread) ||
                        rebased != newText) {
                        failure = fmt::format("round {}: {} changes, rebased {:?}", round, changes.size(), rebased);
                    }
                }
            });
        }
    }
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
    EXPECT_THAT(root.leftovers(), IsEmpty());
}

TEST(FileChange, FromABlockTextFromBlocksAndFromTwoTexts) {
    const std::string file = "let a = 1\nlet b = 2\n";
    const std::string blocks = "<<<<<<< SEARCH\nlet b = 2\n=======\nlet b = 3\n>>>>>>> REPLACE";
    const std::vector<LineChange> expected{unchanged(0, 0, 0, 10, "let a = 1\n"), removed(1, 10, 20, "let b = 2\n"),
                                           added(1, 10, 20, "let b = 3\n")};
    // The same FileChangeDiff comes from block text, from parsed blocks and from the two texts.
    const FileChangeDiff fromText = FileDiff::getFileChangeApplying(blocks, file);
    EXPECT_EQ(fromText, FileChangeDiff(file, "let a = 1\nlet b = 3\n", expected));
    EXPECT_EQ(FileDiff::getFileChangeApplying(FileDiff::parse(blocks, file), file), fromText);
    EXPECT_EQ(FileDiff::getFileChangeChanging(file, "let a = 1\nlet b = 3\n"), fromText);

    // No blocks: the new text is the old one, every line unchanged.
    EXPECT_EQ(FileDiff::getFileChangeApplying("", file).diff(),
              (std::vector<LineChange>{unchanged(0, 0, 0, 10, "let a = 1\n"), unchanged(1, 1, 10, 20, "let b = 2\n")}));
    // Errors of the blocks pass through.
    EXPECT_THROW(FileDiff::getFileChangeApplying("Here you go:\n" + blocks, file), DiffError);
}

TEST(ShellCommand, ReturnsWhatZshWroteTrimmed) {
    // runShellCommand runs zsh and returns its standard output with surrounding white space
    // trimmed; standard error is dropped.
    EXPECT_EQ(FileDiff::runShellCommand("print -n \"  $ZSH_NAME\\n\\n\"; echo dropped >&2"), "zsh");
    // The command's status plays no part, nor a child that outlives its output.
    EXPECT_EQ(FileDiff::runShellCommand("echo done; exec >&-; sleep 1; exit 3"), "done");
    // Output that is not UTF-8 comes back as an empty string.
    EXPECT_EQ(FileDiff::runShellCommand("printf 'caf\\351'"), "");
    // A command substitution inside the command still works, so the command reaches zsh as it is
    // written.
    EXPECT_EQ(FileDiff::runShellCommand("a=\"$(printf 'two words')\"; print -r -- \"$a\""), "two words");
}

}  // namespace
}  // namespace tolvane
