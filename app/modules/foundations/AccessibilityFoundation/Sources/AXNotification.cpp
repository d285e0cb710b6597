/*
 * Backs the name lookups and the list of all events with one table whose rows follow the order of
 * the enum's cases. Two rows carry an empty name for the events that have no notification name.
 */
#include "AXNotification.h"

#include "Coding.h"

namespace tolvane {

namespace {

// The events without a name are emitted by the observer itself.
constexpr auto notifications = enumerationTable<RawValueRow<AXNotification>>("AXNotification", {
    {AXNotification::titleChanged, "AXTitleChanged"},
    {AXNotification::applicationActivated, "AXApplicationActivated"},
    {AXNotification::applicationDeactivated, "AXApplicationDeactivated"},
    {AXNotification::moved, "AXMoved"},
    {AXNotification::resized, "AXResized"},
    {AXNotification::mainWindowChanged, "AXMainWindowChanged"},
    {AXNotification::focusedWindowChanged, "AXFocusedWindowChanged"},
    {AXNotification::focusedUIElementChanged, "AXFocusedUIElementChanged"},
    {AXNotification::windowMoved, "AXWindowMoved"},
    {AXNotification::windowResized, "AXWindowResized"},
    {AXNotification::windowMiniaturized, "AXWindowMiniaturized"},
    {AXNotification::windowDeminiaturized, "AXWindowDeminiaturized"},
    {AXNotification::created, "AXCreated"},
    {AXNotification::uiElementDestroyed, "AXUIElementDestroyed"},
    {AXNotification::xcodeCompletionPanelChanged, ""},
    {AXNotification::valueChanged, "AXValueChanged"},
    {AXNotification::selectedTextChanged, "AXSelectedTextChanged"},
    {AXNotification::applicationTerminated, ""},
});

}  // namespace

// Looks the name up in the table; a name that is not there gives none.
std::optional<AXNotification> AXNotification::fromRawValue(std::string_view name) {
    return notifications.fromRawValue(name);
}

// Every row, including the two without a name, in table order.
std::span<const AXNotification> AXNotification::allCases() { return notifications.allCases(); }

}  // namespace tolvane
