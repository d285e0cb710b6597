/*
 * Exercises the system workspace against real processes and temporary folders, and checks the fake
 * workspace as well. The system workspace is checked on four points: listing running processes,
 * which default folders it searches, finding bundles by the identifier in their Info.plist, and
 * starting a bundle's program as a detached child. Folder-based cases build bundles on disk and
 * give the workspace an explicit folder list. The launch cases rely on the test application
 * reporting its own pid, session and descriptors back, and log output is captured to check
 * failures that are reported instead of thrown.
 */
#include "Workspace.h"

#include "HostilePropertyLists.h"
#include "SystemLog.h"
#include "TestApplications.h"
#include "TestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// Takes a fresh snapshot and searches it by process identifier; none when that pid is not listed.
std::optional<RunningApplication> runningProcess(const WorkspaceI& workspace, pid_t pid) {
    auto applications = workspace.runningApplications();
    auto found = std::ranges::find(applications, pid, &RunningApplication::processIdentifier);
    if (found == applications.end()) return std::nullopt;
    return *found;
}

TEST(SystemWorkspace, ListsThisProcessInOrderWithoutBundle) {
    // With no application folders nothing can resolve to a bundle, so this test binary must show
    // up with neither bundle path nor identifier.
    SystemWorkspace workspace(std::vector<fs::path>{});
    auto applications = workspace.runningApplications();
    EXPECT_TRUE(std::ranges::is_sorted(applications, {}, &RunningApplication::processIdentifier));

    auto self = runningProcess(workspace, ::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->executablePath, fs::read_symlink("/proc/self/exe"));
    EXPECT_EQ(self->bundlePath, std::nullopt);
    EXPECT_EQ(self->bundleIdentifier, std::nullopt);
}

TEST(SystemWorkspace, DefaultFoldersAreTheUsersApplicationsThenOpt) {
    testing::TemporaryHome home;
    // The first default folder is derived from the home that the fixture provides, followed by
    // /opt.
    EXPECT_EQ(SystemWorkspace::defaultApplicationFolders(),
              (std::vector<fs::path>{home.path() / "Applications", "/opt"}));
}

TEST(SystemWorkspace, LocatesApplicationsByTheIdentifierInTheirInfoPlist) {
    TemporaryFolder root;
    fs::path user = root.path() / "user";
    fs::path shared = root.path() / "shared";
    using testing::infoPlistString;
    // Folders in order; inside one folder, bundles by name.
    testing::writeInfoPlist(user / "Zeta.app", infoPlistString("CFBundleIdentifier", "dev.example.twice"));
    // Zeta, Alpha and Other all claim one identifier; the expected result, Alpha in the user
    // folder, shows that folders are searched in order and that bundles within a folder are
    // searched by name.
    testing::writeInfoPlist(user / "Alpha.app", infoPlistString("CFBundleIdentifier", "dev.example.twice"));
    testing::writeInfoPlist(shared / "Other.app", infoPlistString("CFBundleIdentifier", "dev.example.twice"));
    testing::writeInfoPlist(shared / "Host.app", infoPlistString("CFBundleIdentifier", "dev.example.host"));
    // Not matches: no extension, a number as identifier, another case, nested one level down.
    testing::writeInfoPlist(user / "Plain", infoPlistString("CFBundleIdentifier", "dev.example.plain"));
    // An integer value is not a string identifier, so the lookup for "7" must miss.
    testing::writeInfoPlist(user / "Number.app", "<key>CFBundleIdentifier</key><integer>7</integer>");
    testing::writeInfoPlist(user / "Nested" / "Deep.app", infoPlistString("CFBundleIdentifier", "dev.example.deep"));

    // The first folder does not exist; the lookup must skip it and go on rather than fail.
    SystemWorkspace workspace({root.path() / "missing", user, shared});
    struct Case {
        std::string identifier;
        std::optional<fs::path> expected;
    } cases[] = {
        {"dev.example.twice", user / "Alpha.app"},
        {"dev.example.host", shared / "Host.app"},
        {"dev.example.HOST", std::nullopt},
        {"dev.example.plain", std::nullopt},
        {"7", std::nullopt},
        {"dev.example.deep", std::nullopt},
        {"", std::nullopt},
    };
    // The empty identifier must match nothing, including bundles that have no identifier at all.
    for (const auto& c : cases) {
        EXPECT_EQ(workspace.applicationLocation(c.identifier), c.expected) << c.identifier;
    }
}

TEST(SystemWorkspace, AnInfoPlistThatOnceStoppedTheLookupIsPassedOver) {
    TemporaryFolder folder;
    // Bundles are looked at by name: these come before the host app.
    testing::writeFile(folder.path() / "A.app" / "Contents" / "Info.plist", testing::binaryKeyHoldingNUL());
    // Fifty thousand nested arrays in one plist.
    testing::writeFile(folder.path() / "B.app" / "Contents" / "Info.plist", testing::nestedXMLArrays(50'000));
    testing::writeInfoPlist(folder.path() / "Host.app", testing::infoPlistString("CFBundleIdentifier", "dev.example.host"));

    SystemWorkspace workspace({folder.path()});
    EXPECT_EQ(workspace.applicationLocation("dev.example.host"), folder.path() / "Host.app");
    // The absent identifier forces a scan past all three bundles, showing that the unreadable ones
    // do not end the lookup early.
    EXPECT_EQ(workspace.applicationLocation("dev.example.absent"), std::nullopt);
}

TEST(SystemWorkspace, OpensARealApplicationInItsOwnSessionAndReapsIt) {
    TemporaryFolder folder;
    fs::path bundle = testing::installTestApplication(folder.path(), "Sample", "dev.example.sample");
    SystemWorkspace workspace({folder.path()});
    ASSERT_EQ(workspace.applicationLocation("dev.example.sample"), bundle);

    // The call does not wait for the program, so the launch is awaited separately through what the
    // test application writes.
    workspace.openApplicationInBackground(bundle);
    auto launch = testing::awaitTestApplicationLaunch(bundle);
    ASSERT_TRUE(launch);
    const pid_t pid = launch->processIdentifier;

    // A session identifier equal to the pid means the child started a new session; together with
    // stdin on /dev/null and the working directory at /, it is detached from this process.
    EXPECT_EQ(launch->sessionIdentifier, pid) << "leads a session of its own";
    EXPECT_EQ(launch->openDescriptors, (std::vector<int>{0, 1, 2})) << "inherits no other descriptor";
    EXPECT_EQ(fs::read_symlink(fmt::format("/proc/{}/fd/0", pid)), "/dev/null");
    EXPECT_EQ(fs::read_symlink(fmt::format("/proc/{}/cwd", pid)), "/");

    auto running = runningProcess(workspace, pid);
    ASSERT_TRUE(running);
    // The executable is expected at Contents/MacOS/<name> inside the bundle.
    EXPECT_EQ(*running, (RunningApplication{pid, "dev.example.sample", bundle, bundle / "Contents/MacOS/Sample"}));

    // After the kill the workspace must reap the child, or it would stay behind as a zombie.
    EXPECT_TRUE(testing::killAndAwaitReaping(pid)) << "left a zombie";
}

// Three failures are expected to be logged, in the order they were tried.
TEST(SystemWorkspace, AnApplicationThatCannotStartIsLoggedNotThrown) {
    TemporaryFolder folder;
    fs::path noProgram = folder.path() / "NoProgram.app";
    testing::writeInfoPlist(noProgram, testing::infoPlistString("CFBundleIdentifier", "dev.example.none"));
    fs::path missingProgram = folder.path() / "Missing.app";
    testing::writeInfoPlist(missingProgram, testing::infoPlistString("CFBundleExecutable", "Missing"));

    ScopedLogCapture capture;
    SystemWorkspace workspace({folder.path()});
    workspace.openApplicationInBackground(noProgram);
    workspace.openApplicationInBackground(missingProgram);
    workspace.openApplicationInBackground(folder.path() / "Absent.app");
    auto texts = capture.texts("Workspace");
    ASSERT_EQ(texts.size(), 3u);
    // A bundle without a CFBundleExecutable and a path with no bundle at all both produce the same
    // message, while a named but missing program produces the system's error text.
    EXPECT_EQ(texts[0], "Could not open " + noProgram.string() + ": it names no program to run");
    EXPECT_EQ(texts[1], "Could not open " + missingProgram.string() + ": No such file or directory");
    EXPECT_EQ(texts[2], "Could not open " + (folder.path() / "Absent.app").string() + ": it names no program to run");
}

TEST(FakeWorkspace, ReportsWhatItIsGivenAndRecordsRequests) {
    FakeWorkspace workspace;
    // The fake returns only what was set and records every lookup, hits and misses alike, along
    // with each open request.
    workspace.setRunningApplications({{12, "dev.example.a", std::nullopt, "/bin/a"}});
    workspace.setApplicationLocation("dev.example.a", "/Apps/A.app");
    EXPECT_EQ(workspace.runningApplications().size(), 1u);
    EXPECT_EQ(workspace.applicationLocation("dev.example.a"), fs::path("/Apps/A.app"));
    EXPECT_EQ(workspace.applicationLocation("dev.example.b"), std::nullopt);
    workspace.openApplicationInBackground("/Apps/A.app");
    EXPECT_EQ(workspace.locationRequests(), (std::vector<std::string>{"dev.example.a", "dev.example.b"}));
    EXPECT_EQ(workspace.openedInBackground(), std::vector<fs::path>{"/Apps/A.app"});
}

}  // namespace
}  // namespace tolvane
