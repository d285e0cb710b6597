/*
 * Builds the element vocabulary on one typed reader: every getter goes through `read`, which calls
 * the timed `copyValue` and turns an `AXError` into an empty optional, so list getters fall back
 * to an empty vector and flag getters to false. Frames are put together from separate AXPosition
 * and AXSize reads and flipped between coordinate spaces with the primary screen's height.
 * `isValid` probes AXDescription and sorts the failure by status. `debugDescription` walks
 * AXChildren recursively under a depth cap and an element cap, and `firstParent` climbs AXParent
 * under a step cap.
 */
#include "AXUIElementHelpers.h"

#include "Unicode.h"

#include <cstdio>
#include <exception>
#include <limits>

namespace tolvane {

namespace {

// Only `AXError` is caught; any other exception from the read reaches the caller.
template <AXAttributeType T>
std::optional<T> read(const AXUIElement& element, std::string_view key) {
    try {
        return copyValue<T>(element, key);
    } catch (const AXError&) {
        return std::nullopt;
    }
}

std::vector<AXUIElement> readList(const AXUIElement& element, std::string_view key) {
    // A failed read and an element with no children both give an empty vector, so callers cannot
    // tell the two apart.
    return read<std::vector<AXUIElement>>(element, key).value_or(std::vector<AXUIElement>());
}

// A failed read, or a value that is not a bool, counts as false.
bool readFlag(const AXUIElement& element, std::string_view key) { return read<bool>(element, key).value_or(false); }

}  // namespace

std::optional<AXUIElement> parent(const AXUIElement& element) { return read<AXUIElement>(element, "AXParent"); }
std::vector<AXUIElement> children(const AXUIElement& element) { return readList(element, "AXChildren"); }
std::vector<AXUIElement> sharedFocusElements(const AXUIElement& element) {
    return readList(element, "AXSharedFocusElements");
}
std::vector<AXUIElement> visibleChildren(const AXUIElement& element) {
    return readList(element, "AXVisibleChildren");
}
std::vector<AXUIElement> rows(const AXUIElement& element) { return readList(element, "AXRows"); }
std::vector<AXUIElement> windows(const AXUIElement& element) { return readList(element, "AXWindows"); }
std::optional<AXUIElement> window(const AXUIElement& element) { return read<AXUIElement>(element, "AXWindow"); }
std::optional<AXUIElement> focusedWindow(const AXUIElement& element) {
    return read<AXUIElement>(element, "AXFocusedWindow");
}
std::optional<AXUIElement> focusedElement(const AXUIElement& element) {
    return read<AXUIElement>(element, "AXFocusedUIElement");
}
std::optional<AXUIElement> topLevelElement(const AXUIElement& element) {
    return read<AXUIElement>(element, "AXTopLevelUIElement");
}
std::optional<AXUIElement> menuBar(const AXUIElement& element) { return read<AXUIElement>(element, "AXMenuBar"); }
std::optional<AXUIElement> verticalScrollBar(const AXUIElement& element) {
    return read<AXUIElement>(element, "AXVerticalScrollBar");
}
std::optional<std::string> identifier(const AXUIElement& element) { return read<std::string>(element, "AXIdentifier"); }
std::optional<std::string> title(const AXUIElement& element) { return read<std::string>(element, "AXTitle"); }
std::optional<std::string> role(const AXUIElement& element) { return read<std::string>(element, "AXRole"); }
std::optional<std::string> roleDescription(const AXUIElement& element) {
    return read<std::string>(element, "AXRoleDescription");
}
std::optional<std::string> description(const AXUIElement& element) {
    return read<std::string>(element, "AXDescription");
}
std::optional<std::string> label(const AXUIElement& element) { return read<std::string>(element, "AXLabelValue"); }
std::optional<std::string> document(const AXUIElement& element) { return read<std::string>(element, "AXDocument"); }
std::optional<std::string> value(const AXUIElement& element) { return read<std::string>(element, "AXValue"); }
std::optional<std::int64_t> intValue(const AXUIElement& element) { return read<std::int64_t>(element, "AXValue"); }
std::optional<double> doubleValue(const AXUIElement& element) { return read<double>(element, "AXValue"); }
bool isFocused(const AXUIElement& element) { return readFlag(element, "AXFocused"); }
bool isEnabled(const AXUIElement& element) { return readFlag(element, "AXEnabled"); }
bool isHidden(const AXUIElement& element) { return readFlag(element, "AXHidden"); }
bool isFullScreen(const AXUIElement& element) { return readFlag(element, "AXFullScreen"); }

// A missing description compares unequal to the text, so it gives false.
bool isSourceEditor(const AXUIElement& element) { return description(element) == "Source Editor"; }

std::optional<IntRange> selectedTextRange(const AXUIElement& element) {
    auto range = read<AXRange>(element, "AXSelectedTextRange");
    // A negative length is rejected first, so the overflow test below only has to guard the upper
    // end.
    if (!range || range->length < 0) return std::nullopt;
    // Tests for overflow before adding: with location = max - 1 and length 2 the sum would
    // overflow, so none is returned instead.
    if (range->location > std::numeric_limits<std::int64_t>::max() - range->length) return std::nullopt;
    return IntRange{range->location, range->location + range->length};
}

std::optional<Point> position(const AXUIElement& element) { return read<Point>(element, "AXPosition"); }
std::optional<Size> size(const AXUIElement& element) { return read<Size>(element, "AXSize"); }

namespace {

// Position and size read in the order asked; none as soon as one is missing.
std::optional<Rect> readFrame(const AXUIElement& element, bool sizeFirst) {
    std::optional<Size> extent;
    // With `sizeFirst`, a missing AXSize returns before AXPosition is read; each order stops at
    // the first missing attribute.
    if (sizeFirst && !(extent = size(element))) return std::nullopt;
    auto origin = position(element);
    if (!origin) return std::nullopt;
    if (!sizeFirst && !(extent = size(element))) return std::nullopt;
    return Rect{*origin, *extent};
}

}  // namespace

// `rect` and `cgFrame` give the same rectangle and differ only in which attribute is read first.
std::optional<Rect> rect(const AXUIElement& element) { return readFrame(element, false); }

std::optional<Rect> cgFrame(const AXUIElement& element) { return readFrame(element, true); }

std::optional<Rect> appKitFrame(const AXUIElement& element) {
    auto frame = cgFrame(element);
    if (!frame) return std::nullopt;
    return invertedFrame(*frame);
}

std::optional<Rect> invertedFrame(const Rect& frame) {
    // The first screen whose origin is exactly (0, 0) is used; when no screen has that origin the
    // result is none.
    for (const Rect& screen : screenFrames()) {
        if (screen.origin == Point{0, 0}) {
            // y flips to height - maxY. With a screen height of 1000 and a frame at y 100, height
            // 50: maxY 150 gives y 850. Flipping again gives maxY 900 and y 100, so the conversion
            // undoes itself.
            return Rect{{frame.minX(), screen.size.height - frame.maxY()}, frame.size};
        }
    }
    return std::nullopt;
}

void setAppKitFrame(const AXUIElement& element, const Rect& appKitFrame) {
    // The same flip turns the AppKit frame into accessibility coordinates. Position is set before
    // size, and both statuses are discarded.
    auto frame = invertedFrame(appKitFrame);
    if (!frame) return;
    (void)element.setAttributeValue("AXPosition", frame->origin);
    (void)element.setAttributeValue("AXSize", frame->size);
}

void raise(const AXUIElement& element) { (void)element.performAction("AXRaise"); }

void setMessagingTimeout(const AXUIElement& element, float seconds) {
    (void)element.setMessagingTimeout(seconds);
}

// The time-out is set on the system-wide element.
void setGlobalMessagingTimeout(float seconds) { setMessagingTimeout(AXUIElement::systemWide(), seconds); }

namespace {

void reportUnexpected(const std::string& text) {
    std::string line = "Unexpected AX error: " + text + "\n";
    // The line is flushed at once so it is not held in the stdout buffer.
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

bool isValid(const AXUIElement& element) {
    try {
        (void)copyValue<std::string>(element, "AXDescription");
        return true;
    } catch (const AXError& error) {
        switch (error.status()) {
            case AXStatus::attributeUnsupported:
                return true;
            case AXStatus::noValue:
            case AXStatus::invalidUIElement:
                return false;
            default:
                reportUnexpected(error.description());
                return false;
        }
    } catch (...) {
        // A non-`AXError` exception is described through `AnyError::current()` and counts as
        // invalid.
        reportUnexpected(AnyError::current().localizedDescription());
        return false;
    }
}

namespace {

// The root has depth 1, so at most 100 levels are shown.
constexpr int maxDumpDepth = 100;
constexpr std::size_t maxDumpElements = 10'000;
constexpr std::size_t maxShownValueCharacters = 100;

// "value: <value>" on one line, the value cut after 100 characters.
std::string valuePart(std::string_view value) {
    std::string shown;
    std::size_t characters = 0;
    bool cut = false;
    // Length is counted in the pieces `forEachGraphemeCluster` yields, not in bytes. Exactly 100
    // pieces give no marker; a 101st sets `cut`. Later pieces are still visited but only return.
    unicode::forEachGraphemeCluster(value, [&](std::string_view character) {
        if (characters == maxShownValueCharacters) {
            cut = true;
            return;
        }
        shown += character;
        ++characters;
    });
    if (cut) shown += "[...]";
    std::string part = "value: ";
    // Escaping runs after the cut, so a line feed counts as one of the 100 characters even though
    // it is shown as two.
    for (char c : shown) {
        if (c == '\n') {
            part += "\\n";
        } else if (c != '\r') {
            part += c;
        }
    }
    return part;
}

std::string elementLine(const AXUIElement& element) {
    // A failed role read falls back to "AXUIElement". The identifier wins over the title, and at
    // most one of them is shown; with neither, the line goes straight from " - " to the parts.
    std::string line = role(element).value_or("AXUIElement") + " - ";
    if (auto id = identifier(element)) {
        line += "id: " + *id;
    } else if (auto name = title(element)) {
        line += "title: " + *name;
    }
    std::vector<std::string> parts;
    if (auto text = description(element)) parts.push_back("description: " + *text);
    if (auto text = roleDescription(element)) parts.push_back("roleDescription: " + *text);
    if (auto text = value(element)) parts.push_back(valuePart(*text));
    // The enabled flag is always shown (false when the read fails); focused is shown only when
    // true.
    parts.push_back(isEnabled(element) ? "enabled: true" : "enabled: false");
    if (isFocused(element)) parts.push_back("focused: true");
    for (const std::string& part : parts) line += " / " + part;
    return line;
}

// Accumulates the dump text and counts the lines written; `leftOut` records that any cap dropped
// something.
struct Dump {
    std::string text;
    std::size_t elements = 0;
    bool leftOut = false;

    void add(const AXUIElement& element, const std::string& prefix, bool isLast, int depth) {
        // The element cap is checked before writing, so at most 10,000 lines appear. Every later
        // call returns at once.
        if (elements == maxDumpElements) {
            leftOut = true;
            return;
        }
        ++elements;
        text += prefix + (isLast ? "╰─" : "├─") + elementLine(element) + "\n";
        std::vector<AXUIElement> kids = children(element);
        // A leaf returns before the depth test, so the depth cap marks something as left out only
        // when children would actually be dropped.
        if (kids.empty()) return;
        if (depth == maxDumpDepth) {
            leftOut = true;
            return;
        }
        // Descendants of a last child get blank space under its corner; the others continue the
        // vertical bar.
        std::string childPrefix = prefix + (isLast ? "  " : "│ ");
        for (std::size_t i = 0; i < kids.size(); ++i) add(kids[i], childPrefix, i + 1 == kids.size(), depth + 1);
    }
};

}  // namespace

std::string debugDescription(const AXUIElement& element) {
    Dump dump;
    dump.add(element, "", true, 1);
    // One marker at the end stands for every place that was cut, however many.
    if (dump.leftOut) dump.text += "[...]\n";
    return dump.text;
}

std::optional<AXUIElement> firstParent(const AXUIElement& element,
                                       const std::function<bool(const AXUIElement&)>& predicate) {
    // The search starts at the parent, so the element itself is never tested. The predicate runs
    // at most 10,000 times, so a cycle of parents still ends.
    constexpr int maxAncestors = 10'000;
    std::optional<AXUIElement> current = parent(element);
    for (int step = 0; current && step < maxAncestors; ++step) {
        if (predicate(*current)) return current;
        current = parent(*current);
    }
    return std::nullopt;
}

}  // namespace tolvane
