/*
 * Tests the derived queries of `XcodeObserver` through `MockXcodeObserver`: state reads, known
 * editor content and both forms of `focusedTabURL`. Log output is captured to check which failures
 * are logged. Also tests that the two dependency entries stop a test that reads them without
 * overriding them, and return the override when one is set.
 */
#include "AppFoundation.h"
#include "SystemLog.h"
#include "XcodeObserverServiceInterface.h"
#include "XcodeStateFixtures.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tolvane {
namespace {

using namespace testing;
using std::filesystem::path;

TEST(XcodeObserverQueries, NothingIsKnownOfAnUnknownState) {
    ScopedLogCapture capture;
    auto observer = MockXcodeObserver::create(AXState<XcodeState>::unknown());
    EXPECT_EQ(observer->state(), AXState<XcodeState>::unknown());
    EXPECT_EQ(observer->knownEditorContent("/p/A.swift"), std::nullopt);
    EXPECT_EQ(observer->focusedTabURL(), std::nullopt);
    // Nothing is logged, because `focusedTabURL` stops at the missing workspace.
    EXPECT_TRUE(capture.texts().empty());
}

TEST(XcodeObserverQueries, KnownEditorContentIsTheFirstTabThatKnowsIt) {
    auto first = workspaceState("/w1", true, {}, {tabState("A.swift", true, "/p/A.swift")});
    auto second = workspaceState("/w2", false, {},
                                 {tabState("B.swift", false, "/p/B.swift", "b"),
                                  tabState("A.swift", false, "/p/A.swift", "second"),
                                  tabState("A.swift", false, "/p/A.swift", "third")});
    auto observer = MockXcodeObserver::create(observed({xcodeState(1, true, {first, second})}));
    // The first tab, in "/w1", has the path but no content, so it is skipped. The second
    // workspace's first matching tab wins over the later "third".
    EXPECT_EQ(observer->knownEditorContent("/p/A.swift"), "second");
    EXPECT_EQ(observer->knownEditorContent("/p/C.swift"), std::nullopt);
}

// `focusedTabURL(in:)` over a workspace at /a, with the mock listing files.
struct TabURLCase {
    const char* label;
    std::vector<XcodeWorkspaceState::Tab> tabs;
    std::vector<XcodeEditorState> editors;
    std::optional<std::vector<path>> listing;  // none: the listing throws
    std::optional<path> expected;
    int listings;
    std::vector<std::string> logged;
};

TEST(XcodeObserverQueries, FocusedTabURLFromTheTabElseFromTheListing) {
    // The line logged when a focused editor named "Foo.swift" finds no unique listed file.
    const std::string noMatchLine = "[Log] Could not find url for Foo.swift editor is nil? false";
    const TabURLCase cases[] = {
        {"a focused tab's path, even beside a focused editor of another file",
         {tabState("Other.swift", false, "/p/Other.swift"), tabState("A.swift", true, "/p/A.swift")},
         {editorState("Foo.swift", true)},
         std::vector<path>{"/a/Foo.swift"},
         path("/p/A.swift"),
         0,
         {}},
        {"one listed file named as the focused editor",
         {},
         {editorState("Bar.swift", false), editorState("Foo.swift", true)},
         std::vector<path>{"/a/Foo.swift", "/a/Bar.swift"},
         path("/a/Foo.swift"),
         1,
         {}},
        {"two listed files of that name",
         {},
         {editorState("Foo.swift", true)},
         std::vector<path>{"/a/Foo.swift", "/b/Foo.swift"},
         std::nullopt,
         1,
         {noMatchLine}},
        {"a name in another case",
         {},
         {editorState("Foo.swift", true)},
         std::vector<path>{"/a/foo.swift"},
         std::nullopt,
         1,
         {noMatchLine}},
        {"a listing that throws", {}, {editorState("Foo.swift", true)}, std::nullopt, std::nullopt, 1, {noMatchLine}},
        {"no focused tab and no focused editor",
         {tabState("A.swift", false, "/p/A.swift")},
         {editorState("Foo.swift", false)},
         std::vector<path>{"/a/Foo.swift"},
         std::nullopt,
         0,
         {"[Log] Could not find url for nil editor is nil? true"}},
        {"only the first focused tab counts",
         {tabState("A.swift", true), tabState("B.swift", true, "/p/B.swift")},
         {editorState("Foo.swift", true)},
         std::vector<path>{"/a/Foo.swift"},
         path("/a/Foo.swift"),
         1,
         {}},
    };
    // Both query forms run on a state whose only workspace is the case's. Each asks for the
    // listing and logs once, so counts and log lines are doubled.
    for (const auto& c : cases) {
        auto workspace = workspaceState("/a", true, c.editors, c.tabs);
        auto observer = MockXcodeObserver::create(observedWorkspace(workspace));
        std::atomic<int> listings = 0;
        // The handler also checks that the workspace URL is passed, and that no debounce is
        // passed.
        observer->setOnListFiles([&](const path& url, std::optional<double> debounce) {
            ++listings;
            EXPECT_EQ(url, "/a") << c.label;
            EXPECT_EQ(debounce, std::nullopt) << c.label;
            // A case without a listing makes the handler throw, which the query swallows.
            if (!c.listing) throw AppError("listing failed");
            return ListFilesResult{*c.listing, WorkspaceType::directory, "/a"};
        });
        ScopedLogCapture capture;
        EXPECT_EQ(observer->focusedTabURL(workspace), c.expected) << c.label;
        EXPECT_EQ(observer->focusedTabURL(), c.expected) << c.label;
        EXPECT_EQ(listings, 2 * c.listings) << c.label;
        auto logged = c.logged;
        // Appends the case's lines a second time, for the second query form.
        logged.insert(logged.end(), c.logged.begin(), c.logged.end());
        EXPECT_EQ(capture.texts(), logged) << c.label;
    }
}

TEST(XcodeObserverQueries, FocusedTabURLTakesTheFocusedWorkspace) {
    auto unfocused = workspaceState("/w1", false, {}, {tabState("A.swift", true, "/p/A.swift")});
    auto focused = workspaceState("/w2", true, {}, {tabState("B.swift", true, "/p/B.swift")});
    auto observer = MockXcodeObserver::create(observed({xcodeState(1, true, {unfocused, focused})}));
    // The workspace marked focused, "/w2", wins over the first one, "/w1".
    EXPECT_EQ(observer->focusedTabURL(), path("/p/B.swift"));

    ScopedLogCapture capture;
    observer->mutableStatePublisher().send(observed({xcodeState(1, true, {})}));
    EXPECT_EQ(observer->focusedTabURL(), std::nullopt);
    EXPECT_TRUE(capture.texts().empty()) << "no focused workspace: nothing logged";
}

TEST(XcodeObserverDependencyKeysDeathTest, ReadingThemInATestWithoutOverrideStops) {
    // The "threadsafe" style re-runs the test binary for each death check, so the child starts
    // from a clean state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)dependency<XcodeObserverDependencyKey>(),
                 "Dependency \"xcodeObserver\" has no test value: override it in the test before it is used");
    EXPECT_DEATH((void)dependency<AppsActivationStateDependencyKey>(),
                 "Dependency \"appsActivationState\" has no test value: override it in the test before it is used");
}

TEST(XcodeObserverDependencyKeys, AnOverrideIsWhatTheEntriesGive) {
    auto observer = MockXcodeObserver::create(AXState<XcodeState>::unknown());
    auto activation = AppsActivationState::mockPublisher();
    // The first lambda sets the entries; the second reads them while the overrides are in force.
    withDependencies(
        [&](DependencyValues& values) {
            values.set<XcodeObserverDependencyKey>(observer);
            values.set<AppsActivationStateDependencyKey>(activation);
        },
        [&] {
            // The observer entry gives back the very pointer that was set.
            EXPECT_EQ(dependency<XcodeObserverDependencyKey>(), observer);
            EXPECT_EQ(dependency<AppsActivationStateDependencyKey>()->value(), AppsActivationState::inactive);
        });
}

}  // namespace
}  // namespace tolvane
