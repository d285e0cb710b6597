/*
 * Tests `MockXcodeObserver`: its default handlers, how its state subject is shared, and how it
 * passes arguments through. Also tests its content lookup over a real `FileManager` and its thread
 * behaviour when handlers are replaced during calls. Errors are checked through one helper, which
 * also fixes the shape of the `AppError` the mock throws.
 */
#include "AppFoundation.h"
#include "FoundationInterfaces.h"
#include "TestSupport.h"
#include "XcodeObserverServiceInterface.h"
#include "XcodeStateFixtures.h"

#include <gtest/gtest.h>

#include <thread>

namespace tolvane {
namespace {

using namespace testing;
using std::filesystem::path;

// Returns the message of a thrown `AppError`, or "no AppError" if the call returned. It also
// requires the LLM message to equal the plain message and no underlying error to be present. Any
// other exception type escapes and fails the test.
std::string appErrorMessage(const std::function<void()>& call) {
    try {
        call();
    } catch (const AppError& error) {
        EXPECT_EQ(error.llmMessage(), error.message());
        EXPECT_FALSE(error.underlyingError().has_value());
        return error.message();
    }
    return "no AppError";
}

TEST(MockXcodeObserver, DefaultsRefuseContentAndListingAndKeepEveryFile) {
    auto mock = MockXcodeObserver::create(AXState<XcodeState>::unknown());
    EXPECT_EQ(mock->state(), AXState<XcodeState>::unknown());
    EXPECT_EQ(appErrorMessage([&] { (void)mock->getContent("/p/A.swift"); }), "Could not read content of file");
    EXPECT_EQ(appErrorMessage([&] { (void)mock->listFiles("/p"); }), "Could not list files in workspace");
    std::vector<path> files{"/p/b", "/p/a", "/p/b"};
    // The default filter returns its input unchanged, keeping order and duplicates.
    EXPECT_EQ(mock->filterIgnoredFiles(files, "/p"), files);
}

TEST(MockXcodeObserver, StateFollowsTheSubjectInEveryView) {
    auto mock = MockXcodeObserver::create(AXState<XcodeState>::unknown());
    auto earlierView = mock->statePublisher();
    // The view taken before the send sees the new state too, so all views share one subject. A
    // subscriber first gets the current value, then each sent one.
    ReceivedValues<AXState<XcodeState>> received(*earlierView);
    auto next = observedWorkspace(workspaceState("/w", true));
    mock->mutableStatePublisher().send(next);
    EXPECT_EQ(mock->state(), next);
    EXPECT_EQ(earlierView->value(), next);
    EXPECT_EQ(received.values(), (std::vector{AXState<XcodeState>::unknown(), next}));
}

TEST(MockXcodeObserver, HandsTheDebounceThroughUnchanged) {
    auto mock = MockXcodeObserver::create(AXState<XcodeState>::unknown());
    std::vector<std::optional<double>> seen;
    mock->setOnListFiles([&](const path& url, std::optional<double> debounce) {
        seen.push_back(debounce);
        return ListFilesResult{{url / "A.swift"}, WorkspaceType::swiftPackage, url};
    });
    // The explicit debounce 0.5 reaches the handler as is. `listFiles(url)` reaches it as none.
    EXPECT_EQ(mock->listFiles("/p", 0.5).files, std::vector<path>{"/p/A.swift"});
    (void)mock->listFiles("/p");
    EXPECT_EQ(seen, (std::vector<std::optional<double>>{0.5, std::nullopt}));
}

TEST(MockXcodeObserver, AxNotificationsGiveApplicationActivatedThenEnd) {
    auto mock = MockXcodeObserver::create(AXState<XcodeState>::unknown());
    for (int subscriber = 0; subscriber < 2; ++subscriber) {
        std::vector<AXNotification> received;
        bool finished = false;
        // Each new subscriber gets `applicationActivated` and completion during `sink`, so both
        // are seen before the next line.
        auto subscription = mock->axNotifications().sink([&](AXNotification n) { received.push_back(n); },
                                                          [&](const auto&) { finished = true; });
        EXPECT_EQ(received, std::vector<AXNotification>{AXNotification::applicationActivated});
        EXPECT_TRUE(finished);
    }
}

TEST(MockXcodeObserver, OverAFileManagerKnownContentComesFirstThenTheFile) {
    TemporaryFolder folder;
    path known = folder.path() / "Known.swift";
    path onDisk = folder.path() / "OnDisk.swift";
    path missing = folder.path() / "a.txt";
    writeFile(known, "on disk, not read");
    writeFile(onDisk, "let x = \"é\"\n");
    auto state = observedWorkspace(workspaceState("/w", true, {}, {tabState("Known.swift", true, known, "from the tab")}));
    auto mock = MockXcodeObserver::create(state, FileManager::create());

    // The tab's last known content wins over the different text on disk.
    EXPECT_EQ(mock->getContent(known), "from the tab");
    EXPECT_EQ(mock->getContent(onDisk), "let x = \"é\"\n");
    // For a missing file, the error message names the path.
    EXPECT_EQ(appErrorMessage([&] { (void)mock->getContent(missing); }), "Could not read content of " + missing.string());

    auto handler = mock->onGetContent();
    std::weak_ptr<MockXcodeObserver> weakMock = mock;
    mock.reset();
    EXPECT_TRUE(weakMock.expired()) << "its own handler does not keep the mock alive";
    // Once the mock is gone, the copied handler skips the tab lookup and reads the file from disk.
    EXPECT_EQ(handler(known), "on disk, not read") << "without the mock the file is read";
}

TEST(MockXcodeObserver, HandlersRunOutsideTheLock) {
    auto mock = MockXcodeObserver::create(AXState<XcodeState>::unknown());
    // The handler replaces itself through the mock. This could only return if the mock calls
    // handlers without holding its lock. The replacement serves the next call.
    mock->setOnGetContent([weak = std::weak_ptr<MockXcodeObserver>(mock)](const path&) {
        auto self = weak.lock();
        self->setOnGetContent([](const path&) { return std::string("replaced"); });
        return std::string("first");
    });
    EXPECT_EQ(mock->getContent("/x"), "first");
    EXPECT_EQ(mock->getContent("/x"), "replaced");
}

TEST(MockXcodeObserver, HandlersCanBeReplacedWhileOthersCallThem) {
    auto mock = MockXcodeObserver::create(AXState<XcodeState>::unknown());
    mock->setOnFilterIgnoredFiles([](const std::vector<path>&, const path&) { return std::vector<path>{}; });
    std::atomic<bool> done = false;
    // Replaces the filter and sends states while the main thread keeps calling. Each result must
    // come from one whole handler, so it holds zero or one file. `std::jthread` joins when the
    // test ends.
    std::jthread replacer([&] {
        for (int i = 0; i < 500; ++i) {
            mock->setOnFilterIgnoredFiles([i](const std::vector<path>&, const path&) {
                return std::vector<path>{path(std::to_string(i))};
            });
            mock->mutableStatePublisher().send(AXState<XcodeState>::missingAXPermission());
        }
        done = true;
    });
    while (!done) {
        auto files = mock->filterIgnoredFiles({}, "/");
        EXPECT_LE(files.size(), 1u);
        (void)mock->state();
    }
}

}  // namespace
}  // namespace tolvane
