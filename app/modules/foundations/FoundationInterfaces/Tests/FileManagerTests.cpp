/*
 * Exercises the manager from FileManager::create against a fresh temporary folder in each test:
 * making folders with a mode, copying and removing trees, plain and atomic writes, decoding text,
 * writing handles, well-known home folders, symlinks, listings and walks. Failures are checked by
 * the errno each PosixError carries. posixCode turns that errno into a plain int, so a table of
 * cases can be compared in one loop. Results are read back through std::filesystem and the
 * kernel's inotify interface rather than only through the manager, so what the manager reports is
 * checked against what is on disk.
 */
#include "FoundationInterfaces.h"

#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::TemporaryFolder;
using testing::writeFile;
using testing::TemporaryHome;


std::string contents(const fs::path& path) {
    std::ostringstream text;
    // Binary mode keeps the bytes unchanged. A path that cannot be opened yields an empty string
    // rather than an exception, since copying from an empty stream buffer only sets the failbit of
    // text.
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// Runs `operation` and returns the errno of the PosixError it throws (0 when
// it throws none).
template <typename Operation>
int posixCode(Operation&& operation) {
    // Only PosixError is caught; any other exception escapes and fails the test that called this.
    try {
        operation();
    } catch (const PosixError& error) {
        return error.code();
    }
    return 0;
}

class FileManagerTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    // Google Test builds a new fixture for every test, so each test has its own empty folder and
    // its own manager.
    std::shared_ptr<FileManagerI> manager = FileManager::create();
    // at("") names the folder itself, which the listing check in the write test relies on.
    fs::path at(const std::string& relative) const { return folder.path() / relative; }
};

TEST_F(FileManagerTest, CreateDirectoriesRequiredForAFile) {
    // Three missing folders deep: all are made.
    manager->createDirectories(at("a/b/c/settings.json"));
    // Only the parent of the given path is made; the last component is taken as a file name and
    // left alone.
    EXPECT_TRUE(fs::is_directory(at("a/b/c")));
    EXPECT_FALSE(fs::exists(at("a/b/c/settings.json")));

    // Something exists where the folder should be: nothing is done, even when
    // it is a file (the write that follows reports the problem).
    writeFile(at("plain"), "x");
    EXPECT_NO_THROW(manager->createDirectories(at("plain/settings.json")));
    EXPECT_TRUE(fs::is_regular_file(at("plain")));
    // Folders that already exist are not an error either.
    EXPECT_NO_THROW(manager->createDirectories(at("a/b/c/other.json")));

    // A bare file name lives in the current folder, which exists (this threw EEXIST).
    EXPECT_NO_THROW(manager->createDirectories("settings.json"));
}

// Folders were made 0777 less the umask and only then set to their mode, so a
// folder meant to be private was open to others for a moment.
TEST_F(FileManagerTest, FoldersAreMadeWithTheirModeNotChangedToItAfterwards) {
    // With a zero umask, the final mode depends only on what the manager asks for, not on the
    // umask this process inherited.
    const mode_t previousUmask = ::umask(0);
    FileDescriptor events(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(events.isOpen());
    // Only the temporary folder is watched, so just the making of "private" and any later change
    // of its mode are seen; "inner" lies inside "private" and produces no event here.
    ASSERT_GE(::inotify_add_watch(events.get(), folder.path().c_str(), IN_CREATE | IN_ATTRIB), 0);

    manager->createDirectory(at("private/inner"), true, FileAttributes{.posixPermissions = fs::perms::owner_all});
    ::umask(previousUmask);

    EXPECT_EQ(fs::status(at("private")).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(at("private/inner")).permissions(), fs::perms::owner_all);
    alignas(inotify_event) char buffer[4096];
    std::vector<std::uint32_t> masks;
    // The descriptor is non-blocking, so once the queued events are drained, read fails with
    // EAGAIN and the loop ends; the events are already queued because createDirectory has
    // returned.
    for (ssize_t length = ::read(events.get(), buffer, sizeof buffer); length > 0;) {
        for (char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // IN_ISDIR is cleared because every event about a folder carries it, leaving the bare
            // IN_CREATE to compare.
            masks.push_back(event->mask & ~IN_ISDIR);
            // Each record is a fixed header followed by len bytes of name, so the next record
            // starts after both.
            at += sizeof(inotify_event) + event->len;
        }
        length = ::read(events.get(), buffer, sizeof buffer);
    }
    EXPECT_EQ(masks, std::vector<std::uint32_t>{IN_CREATE}) << "created once, with no change of mode after";
}

// Each row names a call and the errno expected from it, with 0 meaning it must not throw; a row
// that throws something other than PosixError fails the whole test.
TEST_F(FileManagerTest, FailuresOfThePlatformOperationsCarryTheirErrno) {
    writeFile(at("file"), "x");
    fs::create_directory(at("folder"));
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::function<void()> operation;
        int code;
    } cases[] = {
        {"folder without its parent", [&] { manager->createDirectory(at("missing/child"), false); }, ENOENT},
        {"folder that exists", [&] { manager->createDirectory(at("folder"), false); }, EEXIST},
        {"existing folder, intermediates allowed", [&] { manager->createDirectory(at("folder"), true); }, 0},
        {"folder over a file", [&] { manager->createDirectory(at("file/sub").string(), true); }, ENOTDIR},
        {"remove a missing item", [&] { manager->removeItem(at("missing").string()); }, ENOENT},
        {"copy onto an existing item", [&] { manager->copyItem(at("file").string(), at("folder").string()); }, EEXIST},
        {"copy a missing item", [&] { manager->copyItem(at("missing").string(), at("copy").string()); }, ENOENT},
        {"read a missing file", [&] { manager->readData(at("missing")); }, ENOENT},
        {"read a folder", [&] { manager->readData(at("folder")); }, EISDIR},
        {"read a FIFO, which used to block for ever", [&] { manager->readData(at("fifo")); }, EINVAL},
        {"read a device that never ends", [&] { manager->readData("/dev/zero"); }, EINVAL},
        {"write into a missing folder", [&] { manager->write("x", at("missing/file")); }, ENOENT},
        {"write without overwriting", [&] { manager->write("x", at("file"), WritingOptions::withoutOverwriting); },
         EEXIST},
        {"atomic write without overwriting",
         [&] { manager->write("x", at("file"), WritingOptions::atomic | WritingOptions::withoutOverwriting); },
         EEXIST},
        {"attributes of a missing item",
         [&] { manager->setAttributes({.posixPermissions = fs::perms::owner_read}, at("missing").string()); }, ENOENT},
        {"list a missing folder", [&] { manager->contentsOfDirectory(at("missing"), std::nullopt); }, ENOENT},
    };
    for (const auto& test : cases) EXPECT_EQ(posixCode(test.operation), test.code) << test.what;
    // The two without-overwriting rows must have left the original byte in place.
    EXPECT_EQ(contents(at("file")), "x");  // nothing overwritten
}

TEST_F(FileManagerTest, ItemsAreCopiedAndRemovedWithEverythingInThem) {
    manager->createDirectory(at("tree/sub").string(), true, FileAttributes{.posixPermissions = fs::perms::owner_all});
    EXPECT_EQ(fs::status(at("tree")).permissions(), fs::perms::owner_all);  // every folder it made
    writeFile(at("tree/sub/leaf"), "leaf");
    // The whole tree is copied, down to the file two levels in.
    manager->copyItem(at("tree").string(), at("copy").string());
    EXPECT_EQ(contents(at("copy/sub/leaf")), "leaf");
    // Removal takes the folder with everything inside it, while the copy stays.
    manager->removeItem(at("tree").string());
    EXPECT_FALSE(manager->fileExists(at("tree").string()));
    EXPECT_TRUE(manager->fileExists(at("copy/sub/leaf").string()));
}

TEST_F(FileManagerTest, WritesCreateOrReplaceAndReadsGiveTheBytesBack) {
    // The length is given because the string starts with a NUL byte, where the C-string
    // constructor would stop; 1 + 1 + 1 + 6 + 1 = 10 bytes.
    const std::string bytes("\x00\xff binary\n", 10);
    for (auto options : {WritingOptions::none, WritingOptions::atomic}) {
        // The old content is longer than the new, so a write that did not truncate would leave its
        // tail behind and fail the read below.
        writeFile(at("target"), "a much longer old content");
        manager->write(bytes, at("target"), options);
        EXPECT_EQ(manager->readData(at("target")), bytes);
        // An empty write still creates the file, and reading it back gives an empty string, not an
        // error.
        manager->write("", at("fresh"), options);
        EXPECT_EQ(manager->readData(at("fresh")), "");
        // Removed so that the listing after the loop sees only "target".
        fs::remove(at("fresh"));
    }
    // An atomic write leaves no temporary file and makes an owner-only file.
    EXPECT_EQ(manager->contentsOfDirectory(at(""), std::nullopt).size(), 1u);
    // The last round wrote "target" atomically over the file made by writeFile, so this mode is
    // the one the atomic write gave it.
    EXPECT_EQ(fs::status(at("target")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// Each case writes bytes and reads them in the given encoding. It then either compares the text or
// requires a TextDecodingError whose message quotes the file's name.
TEST_F(FileManagerTest, TextIsReadInTheEncodingAskedFor) {
    struct Case {
        std::string bytes;
        TextEncoding encoding;
        std::optional<std::string> text;  // none: a decoding error
    } cases[] = {
        {"plain", TextEncoding::utf8, "plain"},
        {"gr\xc3\xbc\xc3\x9f \xf0\x9f\x99\x82", TextEncoding::utf8, "gr\xc3\xbc\xc3\x9f \xf0\x9f\x99\x82"},
        {"bad \xff", TextEncoding::utf8, std::nullopt},
        {"overlong \xc0\xaf", TextEncoding::utf8, std::nullopt},
        {"surrogate \xed\xa0\x80", TextEncoding::utf8, std::nullopt},
        {"cut \xe2\x82", TextEncoding::utf8, std::nullopt},
        {"ascii", TextEncoding::ascii, "ascii"},
        {"caf\xc3\xa9", TextEncoding::ascii, std::nullopt},
        {"caf\xe9", TextEncoding::isoLatin1, "caf\xc3\xa9"},
    };
    // Latin-1 input comes back as UTF-8, so its single byte becomes two in the expected text;
    // ASCII rejects bytes above 0x7f even when they form valid UTF-8.
    for (const auto& test : cases) {
        writeFile(at("text"), test.bytes);
        if (test.text) {
            EXPECT_EQ(manager->readContents(at("text"), test.encoding), *test.text);
        } else {
            try {
                manager->readContents(at("text"), test.encoding);
                // Reached only if nothing was thrown; ADD_FAILURE records it and the loop goes on
                // to the next case.
                ADD_FAILURE() << "no error for " << test.bytes;
            } catch (const TextDecodingError& error) {
                // The message names the file, set in curly quotes.
                EXPECT_THAT(error.localizedDescription(), HasSubstr("“text”"));
            }
        }
    }
    writeFile(at("text"), "utf8 \xc3\xa9");
    EXPECT_EQ(manager->readContents(at("text")), "utf8 \xc3\xa9");  // UTF-8 by default
}

TEST_F(FileManagerTest, AWritingHandleNeitherCreatesNorTruncates) {
    // No handle is returned for a missing file, and the failed call must not create the file.
    EXPECT_EQ(posixCode([&] { manager->fileHandleForWriting(at("missing")); }), ENOENT);
    EXPECT_FALSE(fs::exists(at("missing")));

    writeFile(at("log"), "hello world");
    auto handle = manager->fileHandleForWriting(at("log"));
    // The handle starts at offset 0 and does not append, so the five bytes written replace the
    // first five: "hello world" becomes "HELLO world", with the rest kept because nothing was
    // truncated.
    EXPECT_EQ(handle->offset(), 0u);
    handle->write("HELLO");
    handle->close();
    EXPECT_EQ(contents(at("log")), "HELLO world");
}

TEST_F(FileManagerTest, WellKnownFoldersFollowTheHomeAndTheXDGFolders) {
    // While home lives, the manager resolves its home folder to home.path(). Both user-domain
    // locations below are expected beneath it as one-element lists: ".local/share" for application
    // support and ".cache" for caches.
    TemporaryHome home;
    EXPECT_EQ(manager->homeDirectoryForCurrentUser(), home.path());
    EXPECT_EQ(manager->urls(SearchPathDirectory::applicationSupportDirectory, SearchPathDomainMask::userDomainMask),
              std::vector<fs::path>{home.path() / ".local/share"});
    EXPECT_EQ(manager->urls(SearchPathDirectory::cachesDirectory, SearchPathDomainMask::userDomainMask),
              std::vector<fs::path>{home.path() / ".cache"});
}

TEST_F(FileManagerTest, OnlyARealFolderIsADirectory) {
    fs::create_directory(at("folder"));
    writeFile(at("file"), "x");
    // A symlink to a folder tells isDirectory apart from fileExists.
    fs::create_directory_symlink(at("folder"), at("link"));
    EXPECT_TRUE(manager->isDirectory(at("folder")));
    EXPECT_FALSE(manager->isDirectory(at("file")));
    // isDirectory does not follow the link, so only a real folder counts; a missing path gives
    // false rather than an error.
    EXPECT_FALSE(manager->isDirectory(at("link")));
    EXPECT_FALSE(manager->isDirectory(at("missing")));
    EXPECT_TRUE(manager->fileExists(at("link").string()));  // links are followed here
}

TEST_F(FileManagerTest, ListingsAndWalksHonourTheirOptions) {
    fs::create_directories(at("root/a/deep"));
    fs::create_directories(at("root/b"));
    writeFile(at("root/.hidden"), "x");
    writeFile(at("root/a/deep/file"), "x");
    writeFile(at("root/b/file"), "x");
    // Paths are made relative to root and sorted, since the listing order is not fixed.
    auto names = [&](std::vector<fs::path> paths) {
        std::vector<std::string> relative;
        for (const auto& path : paths) relative.push_back(path.lexically_relative(at("root")).string());
        std::sort(relative.begin(), relative.end());
        return relative;
    };
    // The plain listing is shallow, so "a/deep" is not in it; the hidden file is, until
    // skipsHiddenFiles drops it below.
    EXPECT_EQ(names(manager->contentsOfDirectory(at("root"), std::nullopt)),
              (std::vector<std::string>{".hidden", "a", "b"}));
    EXPECT_EQ(names(manager->contentsOfDirectory(at("root"), std::nullopt, DirectoryEnumerationOptions::skipsHiddenFiles)),
              (std::vector<std::string>{"a", "b"}));

    // The walk goes into subfolders. Calling skipDescendants just after "a" is returned keeps
    // "a/deep" and its file out, so only "b/file" is seen below the top level.
    auto walk = manager->enumerator(at("root"), std::nullopt, DirectoryEnumerationOptions::skipsHiddenFiles);
    std::vector<fs::path> seen;
    while (auto next = walk->nextObject()) {
        seen.push_back(*next);
        if (next->filename() == "a") {
            // Items directly in the root are at level 1.
            EXPECT_EQ(walk->level(), 1u);
            walk->skipDescendants();
        }
    }
    EXPECT_EQ(names(seen), (std::vector<std::string>{"a", "b", "b/file"}));

    std::vector<fs::path> failed;
    // For a missing root, the handler is called once with the root's own path; returning true
    // still leaves nothing to walk.
    auto missing = manager->enumerator(at("missing"), std::nullopt, DirectoryEnumerationOptions::none,
                                       [&](const fs::path& url, const Error&) {
                                           failed.push_back(url);
                                           return true;
                                       });
    EXPECT_FALSE(missing->nextObject());
    EXPECT_EQ(failed, std::vector<fs::path>{at("missing")});
}

}  // namespace
}  // namespace tolvane
