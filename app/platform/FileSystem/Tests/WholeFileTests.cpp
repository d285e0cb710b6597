/*
 * Checks readRegularFile, replaceFile and replaceFiles against real files in temporary folders:
 * each test builds a folder, makes the call, then compares contents, permission bits and the
 * sorted list of entries, the last showing that no temporary was left behind. failureOf turns a
 * thrown PosixError into a value, so its code, path and message can be checked after the call.
 * ScopedUmask clears the umask where a test must show a mode is set by the replace rather than
 * inherited. The stale-temporary tests read the kernel's pid_max to get a process id no process
 * can have.
 */
#include "FileSystem.h"

#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;
using ::testing::HasSubstr;

// Binary mode and rdbuf copy every byte unchanged; a file that cannot be opened yields an empty
// string.
std::string contentOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Sorted so comparisons do not depend on directory order; names starting with a dot are listed
// too, which is how a leftover temporary would show.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// symlink_status looks at a link itself, not at what it points to; the mask keeps only the
// permission bits.
fs::perms modeOf(const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::mask; }

// The error a call throws, or none.
template <typename Call>
std::optional<PosixError> failureOf(Call call) {
    try {
        call();
    } catch (const PosixError& error) {
        return error;
    }
    return std::nullopt;
}

// Sets the process's umask for the scope of a test.
class ScopedUmask {
public:
    // umask installs the new mask and returns the old one, which the destructor puts back.
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};

TEST(WholeFile, ReadRefusesWhatIsNotARegularFileOfAtMostTheCapNamingThePath) {
    TemporaryFolder folder;
    const fs::path fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zeroLink = folder.path() / "zero";
    fs::create_symlink("/dev/zero", zeroLink);
    const fs::path big = folder.path() / "big";
    // 1025 bytes is one over the cap of 1024 used below, so the read must fail with EFBIG; the
    // 1024-byte file later shows the cap itself is allowed.
    testing::writeFile(big, std::string(1025, 'x'));
    const struct {
        const char* name;
        fs::path path;
        int code;
        const char* reason;
    } cases[] = {
        {"missing", folder.path() / "missing", ENOENT, "No such file"},
        {"a folder", folder.path(), EISDIR, "it is a folder"},
        {"a FIFO, which would block the reader", fifo, EINVAL, "it is a FIFO"},
        {"a link to a device that never ends", zeroLink, EINVAL, "it is a character device"},
        {"larger than the cap", big, EFBIG, "it is larger than 1024 bytes"},
    };
    // Each case's message must name both the path and the reason; SCOPED_TRACE tags any failure
    // with the case's name.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto error = failureOf([&] { readRegularFile(testCase.path, 1024); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), testCase.code);
        EXPECT_THAT(error->localizedDescription(), HasSubstr(testCase.path.string()));
        EXPECT_THAT(error->localizedDescription(), HasSubstr(testCase.reason));
    }

    testing::writeFile(big, std::string(1024, 'y'));
    const fs::path link = folder.path() / "link";
    fs::create_symlink(big, link);
    EXPECT_EQ(readRegularFile(link, 1024), std::string(1024, 'y')) << "a link to a file of exactly the cap";
    testing::writeFile(big, "");
    // An empty file reads as an empty string, not as an error.
    EXPECT_EQ(readRegularFile(big, 1024), "");
}

// A replace used to leave the new file at 0666 less the umask for a moment.
TEST(WholeFile, ReplaceWritesANewOwnerOnlyFileAndLeavesNoTemporary) {
    // With a zero umask, a mode derived from 0666 would come through unchanged, so the 0600
    // expected below must come from the replace itself.
    ScopedUmask openUmask(0);
    TemporaryFolder folder;
    const fs::path target = folder.path() / "settings.json";
    testing::writeFile(target, "old");
    ::chmod(target.c_str(), 0644);
    const fs::path hardLink = folder.path() / "old-copy";
    // Shares the old file's inode, so it shows what that inode holds after the replace.
    fs::create_hard_link(target, hardLink);

    replaceFile(target, "new");

    EXPECT_EQ(contentOf(target), "new");
    EXPECT_EQ(modeOf(target), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(contentOf(hardLink), "old") << "replaced through a new entry, never rewritten in place";
    // Only these two names remain, so the temporary beginning ".settings.json.tmp-" was renamed
    // and not left behind.
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"old-copy", "settings.json"}));

    // A target that did not exist is created, with empty data and still 0600.
    replaceFile(folder.path() / "fresh", "");
    EXPECT_EQ(contentOf(folder.path() / "fresh"), "");
    EXPECT_EQ(modeOf(folder.path() / "fresh"), fs::perms::owner_read | fs::perms::owner_write);

    // A file that keeps its own mode, as an edited source file does.
    replaceFile(target, "kept", {.mode = 0751});
    EXPECT_EQ(contentOf(target), "kept");
    EXPECT_EQ(modeOf(target), static_cast<fs::perms>(0751));

    // What stood at the name is held (not opened for reading) across the
    // rename, so a FIFO there is replaced without waiting for a writer.
    const fs::path fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    replaceFile(fifo, "plain now");
    EXPECT_EQ(contentOf(fifo), "plain now");
}

// A symbolic link used to be replaced by a plain file, so its target (say in
// a dotfiles folder) silently stopped changing.
TEST(WholeFile, ReplaceThroughASymbolicLinkReplacesItsTargetInTheTargetsFolder) {
    TemporaryFolder folder;
    fs::create_directories(folder.path() / "dotfiles" / "kiv");
    fs::create_directories(folder.path() / ".kiv");
    const fs::path real = folder.path() / "dotfiles" / "kiv" / "settings.json";
    testing::writeFile(real, "old");
    const fs::path middle = folder.path() / "dotfiles" / "current.json";
    fs::create_symlink("kiv/settings.json", middle);  // relative to the link's folder
    const fs::path link = folder.path() / ".kiv" / "settings.json";
    // The chain is link to middle (absolute) to kiv/settings.json (relative to dotfiles), so two
    // hops end at real.
    fs::create_symlink(middle, link);

    replaceFile(link, "new");

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(middle));
    EXPECT_EQ(contentOf(real), "new");
    // Each folder keeps its one entry: the temporary was made beside real and renamed there, and
    // the link's folder gained nothing.
    EXPECT_EQ(entriesOf(folder.path() / "dotfiles" / "kiv"), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(entriesOf(folder.path() / ".kiv"), std::vector<std::string>{"settings.json"});

    const fs::path dangling = folder.path() / "dangling";
    // A link to a name that does not exist yet: the replace creates the file at the link's end.
    fs::create_symlink(folder.path() / "created-through-link", dangling);
    replaceFile(dangling, "made");
    EXPECT_EQ(contentOf(folder.path() / "created-through-link"), "made");

    const fs::path loop = folder.path() / "loop";
    // A link to itself never ends, so following it runs past the hop limit and ELOOP is thrown.
    fs::create_symlink(loop, loop);
    auto error = failureOf([&] { replaceFile(loop, "x"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ELOOP);
}

// A writer killed mid-write left its temporary for good.
TEST(WholeFile, ReplaceRemovesTheTemporariesOfWritersThatAreGone) {
    TemporaryFolder folder;
    const fs::path target = folder.path() / "suite.plist";
    long pidMax = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    ASSERT_GT(pidMax, 1);
    // pid_max is one more than the largest process id the kernel hands out, so this writer cannot
    // be running.
    const std::string gone = ".suite.plist.tmp-" + std::to_string(pidMax) + "-00000000deadbeef";  // never a live pid
    // kill on process 1 from an ordinary user fails with EPERM, not ESRCH, which the sweep also
    // counts as running.
    const std::string running = ".suite.plist.tmp-1-00000000feedf00d";  // init outlives every test
    // A stale writer, but another file's prefix, so sweeping for suite.plist leaves it.
    const std::string otherFile = ".other.plist.tmp-" + std::to_string(pidMax) + "-0000000000000001";
    // Matches the prefix, but from_chars finds no number, so writerOf gives none and the file
    // stays.
    const std::string lookalike = ".suite.plist.tmp-notapid";
    for (const auto& name : {gone, running, otherFile, lookalike}) testing::writeFile(folder.path() / name, "partial");

    replaceFile(target, "whole");

    // Sorted order puts the dotted names first; of the four planted files only gone is removed.
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{otherFile, running, lookalike, "suite.plist"}));
}

// The sweep is the target's own: a file first replaced in a folder swept
// for another file still has its stale temporaries removed.
TEST(WholeFile, EachTargetsStaleTemporariesGoAtItsFirstReplace) {
    TemporaryFolder folder;
    long pidMax = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    ASSERT_GT(pidMax, 1);
    // This replace marks first.plist as swept; the later pair must still sweep for second.plist,
    // because the record is kept per file, not per folder.
    replaceFile(folder.path() / "first.plist", "1");
    const std::string gone = ".second.plist.tmp-" + std::to_string(pidMax) + "-00000000deadbeef";
    testing::writeFile(folder.path() / gone, "partial");

    replaceFiles(std::vector<FileReplacement>{{folder.path() / "first.plist", "2"}, {folder.path() / "second.plist", "3"}});

    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"first.plist", "second.plist"}));
    EXPECT_EQ(contentOf(folder.path() / "first.plist"), "2");
}

// The files a replace lets go of are closed, if on another thread.
TEST(WholeFile, ReplacingKeepsNoDescriptorOpen) {
    TemporaryFolder folder;
    // Counts this process's open descriptors through /proc/self/fd; the iterator's own descriptor
    // is counted alike each time.
    const auto openDescriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    // One round before the count, so descriptors the first replace opens and keeps are part of the
    // baseline.
    replaceFiles(std::vector<FileReplacement>{{folder.path() / "a", "0"}, {folder.path() / "b", "0"}});
    const auto before = openDescriptors();
    for (int round = 1; round <= 20; ++round) {
        const std::string text = std::to_string(round);
        replaceFiles(std::vector<FileReplacement>{{folder.path() / "a", text}, {folder.path() / "b", text}});
        replaceFile(folder.path() / "a", text);
    }
    // Polled, because letGo closes the replaced files on a worker that may finish after
    // replaceFiles returns.
    EXPECT_TRUE(testing::waitUntil([&] { return openDescriptors() <= before; }));
    EXPECT_EQ(contentOf(folder.path() / "a"), "20");
    EXPECT_EQ(contentOf(folder.path() / "b"), "20");
}

TEST(WholeFile, ReplaceWithoutOverwritingAndFailedReplacesLeaveEverythingAsItWas) {
    TemporaryFolder folder;
    const fs::path target = folder.path() / "copy";
    testing::writeFile(target, "first");

    // The no-overwrite rename refuses the existing name and the temporary is unlinked on the way
    // out, so only copy remains.
    auto exists = failureOf([&] { replaceFile(target, "second", {.withoutOverwriting = true}); });
    ASSERT_TRUE(exists);
    EXPECT_EQ(exists->code(), EEXIST);
    EXPECT_EQ(contentOf(target), "first");
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"copy"});

    replaceFile(folder.path() / "new", "made", {.withoutOverwriting = true});
    EXPECT_EQ(contentOf(folder.path() / "new"), "made");

    // Creating the temporary in the missing folder fails with ENOENT, reported under the path the
    // caller gave.
    auto noFolder = failureOf([&] { replaceFile(folder.path() / "missing" / "file", "x"); });
    ASSERT_TRUE(noFolder);
    EXPECT_EQ(noFolder->code(), ENOENT);
    EXPECT_THAT(noFolder->localizedDescription(), HasSubstr((folder.path() / "missing" / "file").string()));

    fs::create_directory(folder.path() / "a-folder");
    testing::writeFile(folder.path() / "a-folder" / "inside", "kept");
    // Renaming a file over a folder fails, and the temporary is removed, so the folder and its
    // content are left as they were.
    auto isFolder = failureOf([&] { replaceFile(folder.path() / "a-folder", "x"); });
    ASSERT_TRUE(isFolder);
    EXPECT_EQ(contentOf(folder.path() / "a-folder" / "inside"), "kept");
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"a-folder", "copy", "new"}));
}

// Files replaced together: each lands whole and owner-only, in the order
// given, through links as alone, and a failure at any step leaves each target
// as it was or whole-new, no temporary behind, and is thrown.
TEST(WholeFile, ReplacingSeveralFilesKeepsEachFilesGuaranteeAtEveryFailure) {
    TemporaryFolder folder;
    fs::create_directories(folder.path() / "one");
    fs::create_directories(folder.path() / "two");
    const fs::path first = folder.path() / "one" / "settings.json";
    const fs::path second = folder.path() / "two" / "suite.plist";
    const fs::path third = folder.path() / "two" / "other.plist";
    // A dangling link into two; the replace creates real.plist through it.
    fs::create_symlink(folder.path() / "two" / "real.plist", third);
    replaceFiles(std::vector<FileReplacement>{{first, "1"}, {second, "2"}, {third, "3", {.mode = 0640}}});
    EXPECT_EQ(contentOf(first), "1");
    EXPECT_EQ(contentOf(second), "2");
    EXPECT_TRUE(fs::is_symlink(third));
    EXPECT_EQ(contentOf(third), "3");
    EXPECT_EQ(modeOf(second), fs::perms::owner_read | fs::perms::owner_write);
    // The 0640 asked for on third lands on real.plist, the file at the link's end.
    EXPECT_EQ(modeOf(folder.path() / "two" / "real.plist"), static_cast<fs::perms>(0640));
    // An empty span does nothing and must not throw.
    replaceFiles({});

    fs::create_directory(folder.path() / "two" / "a-folder");
    testing::writeFile(folder.path() / "two" / "a-folder" / "inside", "kept");
    const struct {
        const char* failure;
        std::vector<FileReplacement> files;
        fs::path failing;
        int code;
        std::string firstAfter;  // the first file's content afterwards
    } cases[] = {
        {"the second file's folder is missing: nothing is renamed",
         {{first, "new"}, {folder.path() / "missing" / "file", "x"}}, folder.path() / "missing" / "file", ENOENT, "1"},
        {"the first rename fails: the later file is not renamed either",
         {{first, "new", {.withoutOverwriting = true}}, {second, "new"}}, first, EEXIST, "1"},
        {"the second rename fails: the first file is whole-new",
         {{first, "new"}, {folder.path() / "two" / "a-folder", "x"}}, folder.path() / "two" / "a-folder", EISDIR,
         "new"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.failure);
        // Reset for each case, because the third case leaves first holding new.
        testing::writeFile(first, "1");
        auto error = failureOf([&] { replaceFiles(testCase.files); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), testCase.code);
        // The error names the path as given in the request, not the end of a link chain.
        EXPECT_EQ(error->path(), testCase.failing);
        EXPECT_EQ(contentOf(first), testCase.firstAfter);
        EXPECT_EQ(contentOf(second), "2");
        EXPECT_EQ(contentOf(folder.path() / "two" / "a-folder" / "inside"), "kept");
        EXPECT_EQ(entriesOf(folder.path() / "one"), std::vector<std::string>{"settings.json"});
        EXPECT_EQ(entriesOf(folder.path() / "two"),
                  (std::vector<std::string>{"a-folder", "other.plist", "real.plist", "suite.plist"}));
    }
}

}  // namespace
}  // namespace tolvane
