#pragma once
// The accessibility events an Xcode observer publishes. Sixteen of them are
// made from the platform's notification names; `xcodeCompletionPanelChanged`
// and `applicationTerminated` have no name and are emitted directly by the
// observer. There is no mapping back from an event to a name. A plain value.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace tolvane {

class AXNotification {
public:
    enum Case {
        titleChanged,
        applicationActivated,
        applicationDeactivated,
        moved,
        resized,
        mainWindowChanged,
        focusedWindowChanged,
        focusedUIElementChanged,
        windowMoved,
        windowResized,
        windowMiniaturized,
        windowDeminiaturized,
        created,
        uiElementDestroyed,
        xcodeCompletionPanelChanged,
        valueChanged,
        selectedTextChanged,
        applicationTerminated,
    };

    constexpr AXNotification(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // The event of a notification name ("AXValueChanged"): exact and
    // case-sensitive; none for any other text.
    static std::optional<AXNotification> fromRawValue(std::string_view name);
    // In declaration order.
    static std::span<const AXNotification> allCases();

private:
    Case value_;
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::AXNotification> {
    std::size_t operator()(tolvane::AXNotification notification) const noexcept {
        return std::hash<int>{}(static_cast<int>(static_cast<tolvane::AXNotification::Case>(notification)));
    }
};
