#pragma once
// A small, failure-tolerant vocabulary over accessibility elements: a typed
// attribute reader, named getters, frames in the two coordinate spaces,
// moving and resizing, the raise action, messaging time-outs, a validity test
// and a tree-shaped dump.
//
// Coordinates: the accessibility space has its origin at the top-left corner
// of the primary screen, y growing downward (what elements report: `rect`,
// `cgFrame`); the AppKit space has it at the bottom-left corner of the
// primary screen, y growing upward (`appKitFrame`). The primary screen is the
// first screen, in the system's order, whose frame origin is exactly (0, 0).
//
// Only `copyValue` and `copyParameterizedValue` throw (an `AXError`); every
// other operation turns a failure into the empty result named beside it.
// Every `copyValue` is timed by a timing monitor (the process's, unless one is
// given). Calls block until the element's application answers; they take no
// locks of their own and may run on any thread.
#include "AXError.h"
#include "AXTimingMonitor.h"
#include "Accessibility.h"
#include "IntRange.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The attribute `key` as a T. Throws the call's status as an `AXError`, or
// the status `success` when the value is not a T. The read's time, failed or
// not, goes to `monitor`.
template <AXAttributeType T>
T copyValue(const AXUIElement& element, std::string_view key, AXTimingMonitor& monitor = AXTimingMonitor::shared()) {
    struct TimedRead {
        AXTimingMonitor& monitor;
        AXTimingMonitor::TimePoint start = monitor.readWillStart();
        ~TimedRead() { monitor.readDidEnd(start); }
    } timed{monitor};
    auto value = element.copyAttributeValue(key);
    if (!value) throw AXError(value.error());
    if (auto typed = value->as<T>()) return *std::move(typed);
    throw AXError(AXStatus::success);
}

// The parameterised attribute `key` for `parameter` as a T; throws as
// `copyValue` does. Not timed.
template <AXAttributeType T>
T copyParameterizedValue(const AXUIElement& element, std::string_view key, const AXAttributeValue& parameter) {
    auto value = element.copyParameterizedAttributeValue(key, parameter);
    if (!value) throw AXError(value.error());
    if (auto typed = value->as<T>()) return *std::move(typed);
    throw AXError(AXStatus::success);
}

// Named getters, each one read of the attribute in its comment.
std::optional<AXUIElement> parent(const AXUIElement& element);             // AXParent
std::vector<AXUIElement> children(const AXUIElement& element);             // AXChildren
std::vector<AXUIElement> sharedFocusElements(const AXUIElement& element);  // AXSharedFocusElements
std::vector<AXUIElement> visibleChildren(const AXUIElement& element);      // AXVisibleChildren
std::vector<AXUIElement> rows(const AXUIElement& element);                 // AXRows
std::vector<AXUIElement> windows(const AXUIElement& element);              // AXWindows
std::optional<AXUIElement> window(const AXUIElement& element);             // AXWindow
std::optional<AXUIElement> focusedWindow(const AXUIElement& element);      // AXFocusedWindow
std::optional<AXUIElement> focusedElement(const AXUIElement& element);     // AXFocusedUIElement
std::optional<AXUIElement> topLevelElement(const AXUIElement& element);    // AXTopLevelUIElement
std::optional<AXUIElement> menuBar(const AXUIElement& element);            // AXMenuBar
std::optional<AXUIElement> verticalScrollBar(const AXUIElement& element);  // AXVerticalScrollBar
std::optional<std::string> identifier(const AXUIElement& element);         // AXIdentifier
std::optional<std::string> title(const AXUIElement& element);              // AXTitle
std::optional<std::string> role(const AXUIElement& element);               // AXRole
std::optional<std::string> roleDescription(const AXUIElement& element);    // AXRoleDescription
std::optional<std::string> description(const AXUIElement& element);        // AXDescription
std::optional<std::string> label(const AXUIElement& element);              // AXLabelValue
std::optional<std::string> document(const AXUIElement& element);           // AXDocument
std::optional<std::string> value(const AXUIElement& element);              // AXValue
std::optional<std::int64_t> intValue(const AXUIElement& element);          // AXValue
std::optional<double> doubleValue(const AXUIElement& element);             // AXValue
bool isFocused(const AXUIElement& element);                                // AXFocused
bool isEnabled(const AXUIElement& element);                                // AXEnabled
bool isHidden(const AXUIElement& element);                                 // AXHidden
bool isFullScreen(const AXUIElement& element);                             // AXFullScreen
// AXDescription is exactly "Source Editor".
bool isSourceEditor(const AXUIElement& element);
// AXSelectedTextRange as location ..< location + length; none also for a
// negative length or an end beyond the 64-bit range.
std::optional<IntRange> selectedTextRange(const AXUIElement& element);
std::optional<Point> position(const AXUIElement& element);  // AXPosition
std::optional<Size> size(const AXUIElement& element);       // AXSize

// AXPosition, then AXSize, in accessibility coordinates.
std::optional<Rect> rect(const AXUIElement& element);
// The same rectangle, read AXSize first.
std::optional<Rect> cgFrame(const AXUIElement& element);
// `cgFrame` in AppKit coordinates; none also without a primary screen.
std::optional<Rect> appKitFrame(const AXUIElement& element);

// Converts a rectangle between the two coordinate spaces (the conversion is
// its own inverse); none without a primary screen.
std::optional<Rect> invertedFrame(const Rect& frame);

// Moves and resizes the element to an AppKit frame: sets AXPosition, then
// AXSize. Does nothing without a primary screen; failed writes are ignored.
void setAppKitFrame(const AXUIElement& element, const Rect& appKitFrame);

// Performs "AXRaise"; its status is ignored.
void raise(const AXUIElement& element);

// How long calls to the element (or, globally, to every element without a
// time-out of its own) wait for an answer. Nothing here sets one.
void setMessagingTimeout(const AXUIElement& element, float seconds);
void setGlobalMessagingTimeout(float seconds);

// Whether the element still answers: reads AXDescription. Unsupported counts
// as valid; no value and an invalid element count as invalid; any other
// failure counts as invalid after the line "Unexpected AX error: <text>" on
// standard output.
bool isValid(const AXUIElement& element);

// The dump of the element and its descendants, one line each:
//   ╰─AXWindow - title: Main / enabled: true
//     ├─AXButton - id: close / description: Close / enabled: true
// A value is cut after 100 characters ("[...]") and shown on one line (line
// feeds as "\n", carriage returns dropped). The dump goes at most 100 levels
// deep and shows at most 10,000 elements; a line "[...]" stands for what it
// leaves out, so a tree with cycles still ends.
std::string debugDescription(const AXUIElement& element);

// The first ancestor (the element itself excluded) for which `predicate`
// holds; none when the chain of parents ends first, or after 10,000 ancestors.
std::optional<AXUIElement> firstParent(const AXUIElement& element,
                                       const std::function<bool(const AXUIElement&)>& predicate);

}  // namespace tolvane
