/*
 * Checks that `AXNotification` maps raw names to cases exactly and that its case list has a fixed
 * size, order and no duplicates. The first test maps sixteen "AX" names to their cases, then
 * checks that lookalikes map to none. The second test checks the count of 18, three fixed
 * positions and distinctness.
 */
#include "AccessibilityFoundation.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tolvane {
namespace {

TEST(AXNotification, NamesMapToTheirEventsExactly) {
    // Sixteen names are listed; `xcodeCompletionPanelChanged` and `applicationTerminated` have no
    // entry, and their bare case names appear below among the inputs that give none.
    const std::pair<const char*, AXNotification::Case> named[] = {
        {"AXTitleChanged", AXNotification::titleChanged},
        {"AXApplicationActivated", AXNotification::applicationActivated},
        {"AXApplicationDeactivated", AXNotification::applicationDeactivated},
        {"AXMoved", AXNotification::moved},
        {"AXResized", AXNotification::resized},
        {"AXMainWindowChanged", AXNotification::mainWindowChanged},
        {"AXFocusedWindowChanged", AXNotification::focusedWindowChanged},
        {"AXFocusedUIElementChanged", AXNotification::focusedUIElementChanged},
        {"AXWindowMoved", AXNotification::windowMoved},
        {"AXWindowResized", AXNotification::windowResized},
        {"AXWindowMiniaturized", AXNotification::windowMiniaturized},
        {"AXWindowDeminiaturized", AXNotification::windowDeminiaturized},
        {"AXCreated", AXNotification::created},
        {"AXUIElementDestroyed", AXNotification::uiElementDestroyed},
        {"AXValueChanged", AXNotification::valueChanged},
        {"AXSelectedTextChanged", AXNotification::selectedTextChanged},
    };
    for (const auto& [name, notification] : named) {
        EXPECT_EQ(AXNotification::fromRawValue(name), AXNotification(notification)) << name;
    }
    // The inputs differ from a real name only in letter case or a trailing space, are empty, or
    // are case names without the "AX" form.
    for (const char* unnamed : {"axvaluechanged", "AXValueChanged ", "", "xcodeCompletionPanelChanged",
                                "applicationTerminated", "valueChanged"}) {
        EXPECT_EQ(AXNotification::fromRawValue(unnamed), std::nullopt) << unnamed;
    }
}

TEST(AXNotification, EighteenDistinctCasesInOrder) {
    auto cases = AXNotification::allCases();
    ASSERT_EQ(cases.size(), 18u);
    EXPECT_EQ(cases.front(), AXNotification::titleChanged);
    // Pins `xcodeCompletionPanelChanged` at index 14, between the first and last cases.
    EXPECT_EQ(cases[14], AXNotification::xcodeCompletionPanelChanged);
    EXPECT_EQ(cases.back(), AXNotification::applicationTerminated);
    // A hash set of the cases shrinks on any duplicate, so a size of 18 means every case is
    // distinct.
    std::unordered_set<AXNotification> distinct(cases.begin(), cases.end());
    EXPECT_EQ(distinct.size(), 18u);
}

}  // namespace
}  // namespace tolvane
