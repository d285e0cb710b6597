// The extension's file manager logs every operation as an error, once, and
// then does what the default file manager does, failures included.
#include "ExtensionScopeTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// One row of the table: the selector text expected in the log, the call to make, and whether that
// call must throw.
struct FileOperation {
    std::string line;  // after "[Error] Accessing FileManager."
    std::function<void(FileManagerI& files, const fs::path& folder)> call;
    // Marks rows whose call must throw `PosixError` or `TextDecodingError`.
    bool fails = false;
};

using SandboxedFileManagerTest = testing::ExtensionScopeTest;

TEST_F(SandboxedFileManagerTest, EveryOperationLogsOneLineThenActsLikeTheDefaultManager) {
    SandboxedFileManager files;
    // Work happens inside the test's private home, prepared with a subfolder and "a.txt" holding
    // "hello".
    const fs::path folder = environment.home() / "work";
    fs::create_directories(folder / "sub");
    testing::writeFile(folder / "a.txt", "hello");
    auto noEvents = [](const std::vector<FileSystemEvent>&) {};

    // Row order matters. "x/y" gives "x" one entry, `copyItem` makes "b.txt" for `fileExists` and
    // `readData`, and the write replaces "hello" with "bye". Making the existing "sub" without
    // intermediates fails, as do removing "missing", reading "missing.txt" and observing a folder
    // that does not exist.
    const std::vector<FileOperation> operations{
        {"urls(for:in:)",
         [](auto& f, auto&) {
             EXPECT_FALSE(f.urls(SearchPathDirectory::applicationSupportDirectory, SearchPathDomainMask::userDomainMask)
                              .empty());
         }},
        {"createDirectory(at:withIntermediateDirectories:attributes:)",
         [](auto& f, auto& d) { f.createDirectory(d / "x" / "y", true, std::nullopt); }},
        {"createDirectory(atPath:withIntermediateDirectories:attributes:)",
         [](auto& f, auto& d) { f.createDirectory((d / "sub").string(), false, std::nullopt); }, true},
        {"setAttributes(_:ofItemAtPath:)",
         [](auto& f, auto& d) { f.setAttributes({.posixPermissions = fs::perms::owner_read | fs::perms::owner_write},
                                               (d / "a.txt").string()); }},
        {"copyItem(atPath:toPath:)", [](auto& f, auto& d) { f.copyItem((d / "a.txt").string(), (d / "b.txt").string()); }},
        {"removeItem(atPath:)", [](auto& f, auto& d) { f.removeItem((d / "missing").string()); }, true},
        {"fileExists(atPath:)", [](auto& f, auto& d) { EXPECT_TRUE(f.fileExists((d / "b.txt").string())); }},
        {"contentsOfDirectory(at:includingPropertiesForKeys:options:)",
         [](auto& f, auto& d) { EXPECT_EQ(f.contentsOfDirectory(d / "x", std::nullopt).size(), 1u); }},
        {"read(dataFrom:)", [](auto& f, auto& d) { EXPECT_EQ(f.readData(d / "b.txt"), "hello"); }},
        {"read(contentsOf:encoding:)", [](auto& f, auto& d) { f.readContents(d / "missing.txt", TextEncoding::utf8); },
         true},
        {"write(data:to:options:)", [](auto& f, auto& d) { f.write("bye", d / "a.txt", WritingOptions::atomic); }},
        {"isDirectory(at:)", [](auto& f, auto& d) { EXPECT_TRUE(f.isDirectory(d / "sub")); }},
        {"observeChangesToContent(of:onChange:)",
         [](auto& f, auto& d) { f.observeChangesToContent(d / "a.txt", [](const auto&) {}); }},
        {"observeDirectory(at:onChange:)",
         [&](auto& f, auto& d) { f.observeDirectory(d / "does-not-exist", noEvents); }, true},
        {"enumerator(at:includingPropertiesForKeys:options:errorHandler:)",
         [](auto& f, auto& d) { EXPECT_NE(f.enumerator(d, std::nullopt, DirectoryEnumerationOptions::none), nullptr); }},
        {"fileHandle(forWritingTo:)", [](auto& f, auto& d) { f.fileHandleForWriting(d / "a.txt")->close(); }},
        {"homeDirectoryForCurrentUser", [&](auto& f, auto&) { EXPECT_EQ(f.homeDirectoryForCurrentUser(), environment.home()); }},
    };
    // Seventeen is the number of operations `SandboxedFileManager` overrides, so every override
    // has a row.
    ASSERT_EQ(operations.size(), 17u);

    for (const auto& operation : operations) {
        // Emptying the capture leaves only this operation's lines to count.
        capture.sink().clear();
        bool failed = false;
        // Only these two error types count as the expected failure. Any other exception escapes
        // and fails the test.
        try {
            operation.call(files, folder);
        } catch (const PosixError&) {
            failed = true;
        } catch (const TextDecodingError&) {
            failed = true;
        }
        EXPECT_EQ(failed, operation.fails) << operation.line;
        const auto entries = capture.entries();
        // Exactly one entry, whether or not the call threw.
        ASSERT_EQ(entries.size(), 1u) << operation.line;
        EXPECT_EQ(entries[0].type, LogEntryType::error) << operation.line;
        EXPECT_EQ(entries[0].text, "[Error] Accessing FileManager." + operation.line + " from sandboxed process");
    }
    // Reads through the default manager directly, so this check adds no line of its own.
    EXPECT_EQ(FileManager::defaultManager()->readData(folder / "a.txt"), "bye") << "the write reached the file";
}

}  // namespace
}  // namespace tolvane
