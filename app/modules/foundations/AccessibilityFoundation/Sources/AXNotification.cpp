#include "AXNotification.h"

#include <array>
#include <utility>

namespace tolvane {

namespace {

constexpr std::array<std::pair<std::string_view, AXNotification::Case>, 16> namedNotifications{{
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
}};

}  // namespace

std::optional<AXNotification> AXNotification::fromRawValue(std::string_view name) {
    for (const auto& [raw, notification] : namedNotifications) {
        if (raw == name) return AXNotification(notification);
    }
    return std::nullopt;
}

std::vector<AXNotification> AXNotification::allCases() {
    std::vector<AXNotification> cases;
    for (int c = titleChanged; c <= applicationTerminated; ++c) cases.emplace_back(static_cast<Case>(c));
    return cases;
}

}  // namespace tolvane
