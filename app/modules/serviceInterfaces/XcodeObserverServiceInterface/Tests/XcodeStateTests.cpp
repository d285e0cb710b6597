/*
 * Tests the `AXState` cases, the focus rules over Xcode instances, workspaces and editors, and
 * field-by-field equality of the state values. Also tests the predicates and mock publisher of
 * `AppsActivationState`. Fixtures from `XcodeStateFixtures.h` build the values, and `workspaceURL`
 * turns a chosen workspace into text for compact expectations.
 */
#include "XcodeObserverServiceInterface.h"
#include "XcodeStateFixtures.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tolvane {
namespace {

using namespace testing;

std::string workspaceURL(const std::optional<XcodeWorkspaceState>& workspace) {
    // "none" stands for no workspace, so a missing result compares as text.
    return workspace ? workspace->url.string() : "none";
}

TEST(AXState, CasesAreDistinctAndOnlyStateHasAValue) {
    auto unknown = AXState<XcodeState>::unknown();
    auto missing = AXState<XcodeState>::missingAXPermission();
    auto someState = observed({xcodeState(1, true, {workspaceState("/w", true)})});
    // A state holding an empty `XcodeState` still differs from `unknown` and
    // `missingAXPermission`.
    auto empty = AXState<XcodeState>::state(XcodeState{});
    EXPECT_NE(unknown, missing);
    EXPECT_NE(unknown, empty);
    EXPECT_NE(missing, empty);
    EXPECT_EQ(unknown, AXState<XcodeState>::unknown());
    EXPECT_EQ(someState, observed({xcodeState(1, true, {workspaceState("/w", true)})}));
    // Neither non-state case has a value, and every focus rule answers none for both.
    for (const auto& nothing : {unknown, missing}) {
        EXPECT_EQ(nothing.wrapped(), std::nullopt);
        EXPECT_EQ(activeInstance(nothing), std::nullopt);
        EXPECT_EQ(focusedInstance(nothing), std::nullopt);
        EXPECT_EQ(focusedWorkspace(nothing), std::nullopt);
        EXPECT_EQ(focussedEditor(nothing), std::nullopt);
    }
    EXPECT_EQ(someState.kind(), AXState<XcodeState>::Case::state);
    EXPECT_EQ(missing.kind(), AXState<XcodeState>::Case::missingAXPermission);
}

TEST(XcodeStateFocus, TheFirstInstanceIsFocusedWhicheverIsActive) {
    auto a = xcodeState(1, false, {workspaceState("/a", false)});
    auto b = xcodeState(2, true, {workspaceState("/b", true)});
    auto state = observed({a, b});
    EXPECT_EQ(focusedInstance(state), a);
    EXPECT_EQ(activeInstance(state), b);
    // The first instance's only workspace is not marked focused, but it is still chosen as the
    // fall-back. The active second instance is not consulted.
    EXPECT_EQ(workspaceURL(focusedWorkspace(state)), "/a");
    EXPECT_EQ(activeInstance(observed({a})), std::nullopt);
    EXPECT_EQ(focusedInstance(observed({})), std::nullopt);
}

TEST(XcodeStateFocus, FocusedWorkspaceIsTheFirstMarkedElseTheFirst) {
    struct Case {
        std::vector<XcodeAppState> xcodes;
        std::string expected;
    };
    // The cases are: the first of two marked workspaces; no workspace marked, so the first is
    // taken; and a first Xcode without workspaces, which gives none even though a later one has a
    // workspace.
    const Case cases[] = {
        {{xcodeState(1, true, {workspaceState("/w1", false), workspaceState("/w2", true), workspaceState("/w3", true)})},
         "/w2"},
        {{xcodeState(1, true, {workspaceState("/w1", false), workspaceState("/w2", false)})}, "/w1"},
        {{xcodeState(1, true, {}), xcodeState(2, true, {workspaceState("/w", true)})}, "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(workspaceURL(focusedWorkspace(observed(c.xcodes))), c.expected);
}

TEST(XcodeStateFocus, FocussedEditorHasNoFallBack) {
    auto e1 = editorState("E1.swift", false);
    auto e2 = editorState("E2.swift", true);
    auto e3 = editorState("E3.swift", true);
    // The first editor marked focused, e2, is taken over e3. With no editor marked, there is no
    // fall-back to e1.
    EXPECT_EQ(focussedEditor(workspaceState("/w", true, {e1, e2, e3})), e2);
    EXPECT_EQ(focussedEditor(workspaceState("/w", true, {e1})), std::nullopt);
    EXPECT_EQ(focussedEditor(observedWorkspace(workspaceState("/w", true, {e1, e2}))), e2);
    EXPECT_EQ(focussedEditor(observedWorkspace(workspaceState("/w", true, {e1}))), std::nullopt);
}

TEST(XcodeStateEquality, EveryFieldCounts) {
    auto first = CursorRange::cursor(CursorPosition(1, 1));
    auto second = CursorRange({2, 0}, {3, 0});
    // Selections compare in order, so swapping the two gives a different editor.
    EXPECT_NE(editorState("A.swift", true, {first, second}), editorState("A.swift", true, {second, first}))
        << "selections in another order";
    auto editor = editorState("A.swift", true);
    auto elsewhere = editor;
    elsewhere.axElement = elementNamed("another");
    EXPECT_NE(editor, elsewhere);
    auto sameElement = editor;
    // The fixture's editor element for "A.swift" is the one named "editor:A.swift". Naming it
    // again yields an equal editor.
    sameElement.axElement = elementNamed("editor:A.swift");
    EXPECT_EQ(editor, sameElement) << "elements compare by identity";

    XcodeState noActive{std::nullopt, std::nullopt, {}};
    // An identifier of 0 differs from none.
    XcodeState zeroActive{0, std::nullopt, {}};
    EXPECT_NE(noActive, zeroActive);

    auto tab = tabState("A.swift", true, "/p/A.swift");
    auto otherPath = tab;
    otherPath.knownPath = "/p/B.swift";
    EXPECT_NE(tab, otherPath);
    // A tab's path difference also makes the workspaces that hold it differ.
    EXPECT_NE(workspaceState("/w", true, {}, {tab}), workspaceState("/w", true, {}, {otherPath}));
}

TEST(AppsActivationState, TestsByCase) {
    struct Case {
        AppsActivationState state;
        bool xcode;
        bool hostApp;
        bool either;
    };
    // Each case lists what the three predicates should give. "either" is true unless the state is
    // `inactive`.
    const Case cases[] = {
        {AppsActivationState::bothActive, true, true, true},
        {AppsActivationState::xcodeActive, true, false, true},
        {AppsActivationState::hostAppActive, false, true, true},
        {AppsActivationState::inactive, false, false, false},
    };
    std::unordered_set<AppsActivationState> distinct;
    for (const auto& c : cases) {
        EXPECT_EQ(c.state.isXcodeActive(), c.xcode);
        EXPECT_EQ(c.state.isHostAppActive(), c.hostApp);
        EXPECT_EQ(c.state.isEitherXcodeOrHostAppActive(), c.either);
        distinct.insert(c.state);
    }
    // All four states hash apart, so the set keeps four.
    EXPECT_EQ(distinct.size(), 4u);
}

TEST(AppsActivationState, MockPublisherIsInactiveOnceThenFinished) {
    auto subject = AppsActivationState::mockPublisher();
    EXPECT_EQ(subject->value(), AppsActivationState::inactive);
    // Each subscriber gets `inactive`, then completion, during `sink`.
    for (int subscriber = 0; subscriber < 2; ++subscriber) {
        std::vector<AppsActivationState> values;
        bool finished = false;
        auto subscription = subject->sink([&](AppsActivationState value) { values.push_back(value); },
                                          [&](const auto&) { finished = true; });
        EXPECT_EQ(values, std::vector<AppsActivationState>{AppsActivationState::inactive});
        EXPECT_TRUE(finished);
    }
    // Compares the pointers, so each call must build a new subject.
    EXPECT_NE(AppsActivationState::mockPublisher(), subject) << "a fresh subject each time";
}

}  // namespace
}  // namespace tolvane
