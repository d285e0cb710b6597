// The editor host against a small extension of its own (Support/): the
// command list, what a command is handed, the file written back or left,
// and an extension that ends, goes silent or is left behind.
#include "EditorHost.h"

#include "FileSystem.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Reads in binary mode so that carriage returns survive and CR LF endings can be compared exactly.
std::string contentOf(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// A child that has ended but was never waited for still has a /proc entry, so a false result also
// shows that the host reaped it.
bool processExists(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

class EditorHostTests : public ::testing::Test {
protected:
    // The extension log goes into the temporary folder, which is why the folder listing in the
    // write-back test expects "extension.log".
    EditorHost::Options options(std::chrono::milliseconds replyTimeout = std::chrono::seconds(30)) const {
        return {.extension = KIV_TEST_EXTENSION_BUNDLE, .extensionLog = folder.path() / "extension.log",
                .replyTimeout = replyTimeout};
    }

    fs::path file(const std::string& name, std::string_view content) const {
        const fs::path path = folder.path() / name;
        testing::writeFile(path, content);
        return path;
    }

    // Returns the localized description of the exception in flight, or "no error", so that a
    // failed expectation prints readable text on both sides.
    std::string errorOf(const std::function<void()>& call) const {
        try {
            call();
        } catch (const std::exception&) {
            return AnyError::current().localizedDescription();
        }
        return "no error";
    }

    testing::TemporaryFolder folder;
};

// The second entry has the identifier "test.Upcase" but the class of Nothing; the file turning
// upper-case shows the first of the two entries ran.
TEST_F(EditorHostTests, ListsTheCommandsAsTheExtensionGivesThemAndRunsTheFirstOfTwoIdenticalIdentifiers) {
    EditorHost host(options());
    EXPECT_THAT(host.commandDefinitions(),
                ElementsAre(EditorCommand{"Test.Upcase", "test.Upcase", "Upcase"},
                            EditorCommand{"Test.Nothing", "test.Upcase", "Upcase"},
                            EditorCommand{"Test.Report", "test.Report", "Report"},
                            EditorCommand{"Test.Nothing", "test.Nothing", "Nothing"},
                            EditorCommand{"Test.Exit", "test.Exit", "Exit"},
                            EditorCommand{"Test.Silent", "test.Silent", "Silent"},
                            EditorCommand{"Test.NotText", "test.NotText", "NotText"}));

    const fs::path source = file("a.txt", "one\ntwo");
    EXPECT_TRUE(host.runOnFile("test.Upcase", source).changed);
    EXPECT_EQ(contentOf(source), "ONE\nTWO");
}

TEST_F(EditorHostTests, HandsTheCommandItsIdentifierTheFilesTypeTheSettingsAndTheSelections) {
    EditorHost host(options());
    // Report writes back the identifier, then the tab width, indentation width, tabs flag and
    // type, then one line per selection. The second case uses default settings: 4 4 false, plain
    // text, and the single added selection 0:0-0:0.
    const struct {
        std::string name;
        EditorFileSettings settings;
        std::vector<std::string> report;
    } cases[] = {
        {"Main.swift",
         {.tabWidth = 2, .indentationWidth = 3, .usesTabsForIndentation = true, .selections = {{{1, 2}, {3, 4}}, {{5, 0}, {5, 0}}}},
         {"test.Report\n", "2 3 true public.swift-source\n", "1:2-3:4\n", "5:0-5:0\n"}},
        {"notes", {}, {"test.Report\n", "4 4 false public.plain-text\n", "0:0-0:0\n"}},
    };
    for (const auto& c : cases) {
        const fs::path source = file(c.name, "text\n");
        // Asked by its title this time.
        const auto outcome = host.runOnFile("Report", source, c.settings);
        std::vector<std::string> lines;
        for (const auto& line : outcome.buffer.lines) lines.push_back(std::get<std::string>(line));
        EXPECT_EQ(lines, c.report) << c.name;
        // Report replaces every line, so the outcome is always changed, even though the command
        // itself reports no error.
        EXPECT_TRUE(outcome.changed);
        EXPECT_EQ(outcome.error, std::nullopt);
    }
}

TEST_F(EditorHostTests, WritesTheFileBackOnlyWhenItsLinesChangedKeepingItsModeAndItsLink) {
    EditorHost host(options());
    const fs::path source = file("kept.c", "int a;\r\nint b;\n");
    // An unusual mode is set so that a rewrite which recreated the file with a default mode would
    // be caught.
    ASSERT_EQ(::chmod(source.c_str(), 0751), 0);
    struct stat before {};
    ASSERT_EQ(::stat(source.c_str(), &before), 0);

    const auto untouched = host.runOnFile("test.Nothing", source);
    EXPECT_FALSE(untouched.changed);
    struct stat after {};
    ASSERT_EQ(::stat(source.c_str(), &after), 0);
    // An unchanged inode shows that the file was neither replaced nor recreated when its lines did
    // not change.
    EXPECT_EQ(after.st_ino, before.st_ino) << "not rewritten";

    const fs::path link = folder.path() / "link.c";
    // The write goes through a symlink: the target must get the new text while the link stays a
    // link.
    fs::create_symlink(source, link);
    EXPECT_TRUE(host.runOnFile("test.Upcase", link).changed);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contentOf(source), "INT A;\r\nINT B;\n");
    ASSERT_EQ(::stat(source.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0751u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename().string());
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("kept.c", "link.c", "extension.log")) << "no temporary left";
}

TEST_F(EditorHostTests, AFileItCannotTakeIsRefusedAndLeftAsItIs) {
    EditorHost host(options());
    // A lone byte above 0x7F with no continuation byte fails UTF-8 validation, so the host refuses
    // the file before running the command.
    const std::string latin1 = "caf\xE9\n";
    const fs::path notUTF8 = file("latin1.txt", latin1);
    EXPECT_EQ(errorOf([&] { host.runOnFile("test.Upcase", notUTF8); }),
              notUTF8.string() + ": The file is not UTF-8 text. It was left as it is.");
    EXPECT_EQ(contentOf(notUTF8), latin1);

    const fs::path plain = file("plain.txt", "x\n");
    EXPECT_EQ(errorOf([&] { host.runOnFile("test.NotText", plain); }), "Line 0 of the buffer is not text.");
    EXPECT_EQ(contentOf(plain), "x\n");

    EXPECT_EQ(errorOf([&] { host.runOnFile("No such command", plain); }),
              "The extension has no command \"No such command\".");
    // Passing the folder itself as the file must be refused with a message naming it as a folder.
    EXPECT_THAT(errorOf([&] { host.runOnFile("test.Upcase", folder.path()); }),
                HasSubstr("it is a folder, not a file"));
}

TEST_F(EditorHostTests, AnExtensionThatEndsIsStartedAgainAtTheNextCall) {
    EditorHost host(options());
    host.commandDefinitions();
    const auto first = host.extensionProcessIdentifier();
    ASSERT_TRUE(first);

    // Exit ends the extension's process without calling the completion handler, so the host sees
    // the channel close before any reply arrives.
    EXPECT_EQ(errorOf([&] { host.perform("test.Exit", {.lines = {std::string("x\n")}}); }),
              "The extension ended before it answered.");
    EXPECT_EQ(host.extensionProcessIdentifier(), std::nullopt);
    EXPECT_FALSE(processExists(*first)) << "collected";

    EXPECT_EQ(host.perform("test.Upcase", {.lines = {std::string("x\n")}}).buffer.lines,
              std::vector<XCSourceTextLine>{std::string("X\n")});
    const auto second = host.extensionProcessIdentifier();
    ASSERT_TRUE(second);
    // A different process identifier shows that the next call launched a fresh extension process.
    EXPECT_NE(*second, *first);
}

TEST_F(EditorHostTests, AnExtensionThatNeverAnswersIsGivenUpAndReplaced) {
    // Long enough for a sanitized extension on a loaded machine to start and
    // answer the calls that do get answers.
    EditorHost host(options(std::chrono::seconds(3)));
    host.commandDefinitions();
    const pid_t silent = *host.extensionProcessIdentifier();
    // The 3-second timeout shows up in the message in milliseconds, as 3000.
    EXPECT_EQ(errorOf([&] { host.perform("test.Silent", {}); }), "The extension did not answer within 3000 ms.");
    EXPECT_FALSE(processExists(silent)) << "killed and collected";
    EXPECT_EQ(host.perform("test.Nothing", {}).error, std::nullopt);
}

TEST_F(EditorHostTests, ClosingTheHostEndsTheExtension) {
    auto host = std::make_unique<EditorHost>(options());
    host->commandDefinitions();
    const pid_t pid = *host->extensionProcessIdentifier();
    // Destroying the host must end the extension's process and reap it before the destructor
    // returns.
    host.reset();
    EXPECT_FALSE(processExists(pid));
}

}  // namespace
}  // namespace tolvane
