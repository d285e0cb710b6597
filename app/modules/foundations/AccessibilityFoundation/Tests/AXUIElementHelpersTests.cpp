/*
 * Tests the free helpers over AXUIElement against an in-memory accessibility system installed for
 * each test. They cover typed attribute getters and their empty results on failure, and frame
 * conversion between top-left coordinates and the flipped frame measured from the primary screen.
 * They also cover actions and messaging timeouts, AXError descriptions, validity checks, the tree
 * dump, and ancestor and tree searches. Each test arranges elements and attributes, then calls
 * helpers that take no system argument and so reach the installed one.
 */
#include "AccessibilityFoundation.h"
#include "AccessibilityTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tolvane {
namespace {

using testing::ScopedInMemoryAccessibility;

TEST(AXUIElementGetters, ReadTheirAttributeAndGiveTheEmptyResultOnAnyFailure) {
    ScopedInMemoryAccessibility ax;
    // `other` is only a target: the element-valued and list-valued attributes of `full` point at
    // it.
    auto full = ax->addElement();
    auto other = ax->addElement();
    auto child = ax->addChild(full);
    for (const char* attribute : {"AXWindow", "AXFocusedWindow", "AXFocusedUIElement", "AXTopLevelUIElement",
                                  "AXMenuBar", "AXVerticalScrollBar"}) {
        ax->setAttribute(full, attribute, other);
    }
    for (const char* attribute : {"AXSharedFocusElements", "AXVisibleChildren", "AXRows", "AXWindows"}) {
        ax->setAttribute(full, attribute, std::vector{other});
    }
    const std::pair<const char*, const char*> texts[] = {
        {"AXIdentifier", "id"},         {"AXTitle", "title"},       {"AXRole", "AXGroup"},
        {"AXRoleDescription", "group"}, {"AXDescription", "desc"}, {"AXLabelValue", "label"},
        {"AXDocument", "file:///a"},
    };
    for (const auto& [attribute, text] : texts) ax->setAttribute(full, attribute, text);
    for (const char* attribute : {"AXFocused", "AXEnabled", "AXHidden", "AXFullScreen"}) {
        ax->setAttribute(full, attribute, true);
    }

    EXPECT_EQ(parent(child), full);
    EXPECT_EQ(children(full), std::vector{child});
    for (auto getter : {sharedFocusElements, visibleChildren, rows, windows}) EXPECT_EQ(getter(full), std::vector{other});
    for (auto getter : {window, focusedWindow, focusedElement, topLevelElement, menuBar, verticalScrollBar}) {
        EXPECT_EQ(getter(full), other);
    }
    EXPECT_EQ(identifier(full), "id");
    EXPECT_EQ(title(full), "title");
    EXPECT_EQ(role(full), "AXGroup");
    EXPECT_EQ(roleDescription(full), "group");
    EXPECT_EQ(description(full), "desc");
    EXPECT_EQ(label(full), "label");
    EXPECT_EQ(document(full), "file:///a");
    for (auto flag : {isFocused, isEnabled, isHidden, isFullScreen}) EXPECT_TRUE(flag(full));

    // Unreadable (a status), unsupported (nothing stored) and of another type.
    auto broken = ax->addElement();
    ax->setStatus(broken, "AXChildren", AXStatus::cannotComplete);
    ax->setStatus(broken, "AXParent", AXStatus::cannotComplete);
    // Text attributes stored as integers, and flags and AXWindow stored as text, give the wrong
    // type; the remaining element and list attributes are never stored, so they are unsupported.
    for (const auto& [attribute, text] : texts) ax->setAttribute(broken, attribute, std::int64_t(1));
    for (const char* attribute : {"AXFocused", "AXEnabled", "AXHidden", "AXFullScreen", "AXWindow"}) {
        ax->setAttribute(broken, attribute, "yes");
    }
    EXPECT_EQ(parent(broken), std::nullopt);
    EXPECT_TRUE(children(broken).empty());
    for (auto getter : {sharedFocusElements, visibleChildren, rows, windows}) EXPECT_TRUE(getter(broken).empty());
    for (auto getter : {window, focusedWindow, focusedElement, topLevelElement, menuBar, verticalScrollBar}) {
        EXPECT_EQ(getter(broken), std::nullopt);
    }
    // `value` joins the text getters here because AXValue is never stored on `broken`.
    for (auto getter : {identifier, title, role, roleDescription, description, label, document, value}) {
        EXPECT_EQ(getter(broken), std::nullopt);
    }
    // Flags read false on failure, so a failed read cannot be told apart from a stored false.
    for (auto flag : {isFocused, isEnabled, isHidden, isFullScreen}) EXPECT_FALSE(flag(broken));
}

TEST(AXUIElementGetters, ValueReadsAsTextIntegerOrDouble) {
    ScopedInMemoryAccessibility ax;
    auto element = ax->addElement();
    ax->setAttribute(element, "AXValue", std::int64_t(3));
    // An integer is not text and is not turned into text, but it does widen to a double.
    EXPECT_EQ(value(element), std::nullopt);
    EXPECT_EQ(intValue(element), 3);
    EXPECT_EQ(doubleValue(element), 3.0);
    ax->setAttribute(element, "AXValue", 2.5);
    // A fractional value is not truncated to an integer.
    EXPECT_EQ(intValue(element), std::nullopt);
    EXPECT_EQ(doubleValue(element), 2.5);
    ax->setAttribute(element, "AXValue", "let x = 1");
    EXPECT_EQ(value(element), "let x = 1");
    // Text is not parsed as a number.
    EXPECT_EQ(intValue(element), std::nullopt);
}

TEST(AXUIElementGetters, IsSourceEditorIsExactlyThatDescription) {
    ScopedInMemoryAccessibility ax;
    auto element = ax->addElement();
    EXPECT_FALSE(isSourceEditor(element)) << "no description";
    // Matching is exact: case and trailing spaces count.
    for (const auto& [text, expected] : std::vector<std::pair<const char*, bool>>{
             {"Source Editor", true}, {"source editor", false}, {"Source Editor ", false}}) {
        ax->setAttribute(element, "AXDescription", text);
        EXPECT_EQ(isSourceEditor(element), expected) << text;
    }
}

TEST(AXUIElementGetters, SelectedTextRangeIsHalfOpen) {
    ScopedInMemoryAccessibility ax;
    auto element = ax->addElement();
    // An AXRange of location and length becomes the half-open range from location to location plus
    // length, so {4, 3} gives {4, 7} and {10, 0} gives the empty {10, 10}. A value of another
    // type, a negative length or an end past the int64 range gives nullopt.
    const std::pair<AXAttributeValue, std::optional<IntRange>> cases[] = {
        {AXRange{10, 0}, IntRange{10, 10}},
        {AXRange{4, 3}, IntRange{4, 7}},
        {Point{4, 3}, std::nullopt},
        {AXRange{4, -1}, std::nullopt},
        {AXRange{std::numeric_limits<std::int64_t>::max(), 1}, std::nullopt},
    };
    for (const auto& [stored, expected] : cases) {
        ax->setAttribute(element, "AXSelectedTextRange", stored);
        EXPECT_EQ(selectedTextRange(element), expected);
    }
}

TEST(AXUIElementFrames, ConvertAgainstThePrimaryScreen) {
    ScopedInMemoryAccessibility ax;
    // The primary screen is the first with its origin at (0, 0), not the first.
    ax->setScreenFrames({Rect{{-1280, 0}, {1280, 1024}}, Rect{{0, 0}, {1440, 900}}});
    auto element = ax->addElement();
    ax->setAttribute(element, "AXPosition", Point{100, 50});
    ax->setAttribute(element, "AXSize", Size{300, 200});

    // The primary screen here is 900 high, so the flipped y is 900 − 50 − 200 = 650, while rect
    // and cgFrame keep top-left coordinates.
    EXPECT_EQ(rect(element), (Rect{{100, 50}, {300, 200}}));
    EXPECT_EQ(cgFrame(element), (Rect{{100, 50}, {300, 200}}));
    EXPECT_EQ(appKitFrame(element), (Rect{{100, 650}, {300, 200}}));
    // rect reads position and then size; cgFrame and appKitFrame each read size first.
    EXPECT_EQ(ax->reads(), (std::vector<std::string>{"AXPosition", "AXSize", "AXSize", "AXPosition", "AXSize",
                                                     "AXPosition"}));

    auto moved = ax->addElement();
    // Going back, 900 − 650 − 200 = 50, and position is written before size.
    setAppKitFrame(moved, Rect{{100, 650}, {300, 200}});
    auto writes = ax->writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].attribute, "AXPosition");
    EXPECT_EQ(writes[0].value, AXAttributeValue(Point{100, 50}));
    EXPECT_EQ(writes[1].attribute, "AXSize");
    EXPECT_EQ(writes[1].value, AXAttributeValue(Size{300, 200}));

    // One unreadable part makes the whole frame nullopt.
    ax->setAttribute(element, "AXSize", "wide");
    EXPECT_EQ(cgFrame(element), std::nullopt);
    EXPECT_EQ(appKitFrame(element), std::nullopt);
}

TEST(AXUIElementFrames, WithoutAPrimaryScreenThereIsNoAppKitFrame) {
    // An empty screen list, or a screen whose origin is off (0, 0) by half a point, leaves no
    // primary screen.
    for (const std::vector<Rect>& screens : {std::vector<Rect>{}, std::vector{Rect{{0, 0.5}, {1440, 900}}}}) {
        ScopedInMemoryAccessibility ax;
        ax->setScreenFrames(screens);
        auto element = ax->addElement();
        ax->setAttribute(element, "AXPosition", Point{100, 50});
        ax->setAttribute(element, "AXSize", Size{300, 200});
        // cgFrame needs no screen, unlike the flipped frames.
        EXPECT_EQ(cgFrame(element), (Rect{{100, 50}, {300, 200}}));
        EXPECT_EQ(appKitFrame(element), std::nullopt);
        EXPECT_EQ(invertedFrame(Rect{{1, 2}, {3, 4}}), std::nullopt);
        // Without a primary screen the setter writes nothing, neither position nor size.
        setAppKitFrame(element, Rect{{100, 650}, {300, 200}});
        EXPECT_TRUE(ax->writes().empty());
    }
}

TEST(AXUIElementActions, RaiseAndMessagingTimeOuts) {
    ScopedInMemoryAccessibility ax;
    auto element = ax->addElement();
    raise(element);
    ASSERT_EQ(ax->actions().size(), 1u);
    EXPECT_EQ(ax->actions()[0].action, "AXRaise");
    EXPECT_EQ(ax->actions()[0].element, element);

    // The per-element timeout is stored on the element, and the global one on the system-wide
    // element.
    setMessagingTimeout(element, 0.5f);
    setGlobalMessagingTimeout(2);
    EXPECT_EQ(ax->messagingTimeout(element), 0.5f);
    EXPECT_EQ(ax->messagingTimeout(ax->systemWideElement()), 2.0f);

    ax->destroy(element);
    raise(element);  // its failure is ignored
    EXPECT_EQ(ax->actions().size(), 1u);
}

TEST(AXError, DescriptionsOfTheStatusCodes) {
    const std::pair<std::int32_t, const char*> known[] = {
        {0, "AX Error success"},
        {-25200, "AX Error failure"},
        {-25201, "AX Error illegalArgument"},
        {-25202, "AX Error invalidUIElement"},
        {-25203, "AX Error invalidUIElementObserver"},
        {-25204, "AX Error cannotComplete"},
        {-25205, "AX Error attributeUnsupported"},
        {-25206, "AX Error actionUnsupported"},
        {-25207, "AX Error notificationUnsupported"},
        {-25208, "AX Error notImplemented"},
        {-25209, "AX Error notificationAlreadyRegistered"},
        {-25210, "AX Error notificationNotRegistered"},
        {-25211, "AX Error apiDisabled"},
        {-25212, "AX Error noValue"},
        {-25213, "AX Error parameterizedAttributeUnsupported"},
        {-25214, "AX Error notEnoughPrecision"},
    };
    // Each known status maps to its own text, and wrapping the error in AnyError keeps that text
    // as the localized description.
    for (const auto& [code, text] : known) {
        AXError error(static_cast<AXStatus>(code));
        EXPECT_EQ(error.description(), text);
        EXPECT_EQ(error.code(), code);
        EXPECT_EQ(AnyError(error).localizedDescription(), text);
    }
    // A code outside the table falls back to the platform's description.
    EXPECT_EQ(AXError(static_cast<AXStatus>(-25215)).description(), platformDescription(static_cast<AXStatus>(-25215)));
}

TEST(AXUIElementValidity, ByTheStatusOfReadingTheDescription) {
    struct Case {
        const char* label;
        std::function<void(InMemoryAccessibility&, const AXUIElement&)> arrange;
        bool valid;
        std::string output;
    };
    // Builds an arrangement that makes reading AXDescription fail with the given status.
    auto status = [](AXStatus s) {
        return [s](InMemoryAccessibility& ax, const AXUIElement& e) { ax.setStatus(e, "AXDescription", s); };
    };
    // Only a readable or unsupported description counts as valid. noValue and a destroyed element
    // are invalid without output, while any other failure is invalid and printed to stdout. A
    // stored number is read without a failing status, so its message names success.
    const Case cases[] = {
        {"readable", [](InMemoryAccessibility& ax, const AXUIElement& e) { ax.setAttribute(e, "AXDescription", "x"); },
         true, ""},
        {"unsupported", [](InMemoryAccessibility&, const AXUIElement&) {}, true, ""},
        {"no value", status(AXStatus::noValue), false, ""},
        {"destroyed", [](InMemoryAccessibility& ax, const AXUIElement& e) { ax.destroy(e); }, false, ""},
        {"cannot complete", status(AXStatus::cannotComplete), false, "Unexpected AX error: AX Error cannotComplete\n"},
        {"api disabled", status(AXStatus::apiDisabled), false, "Unexpected AX error: AX Error apiDisabled\n"},
        {"a number", [](InMemoryAccessibility& ax, const AXUIElement& e) { ax.setAttribute(e, "AXDescription", 4); },
         false, "Unexpected AX error: AX Error success\n"},
        {"an unknown status", status(static_cast<AXStatus>(-1)), false,
         "Unexpected AX error: " + platformDescription(static_cast<AXStatus>(-1)) + "\n"},
    };
    for (const auto& c : cases) {
        // Each case gets its own system, so statuses and destruction do not carry over to the next
        // case.
        ScopedInMemoryAccessibility ax;
        auto element = ax->addElement();
        c.arrange(*ax, element);
        ::testing::internal::CaptureStdout();
        bool valid = isValid(element);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output) << c.label;
        EXPECT_EQ(valid, c.valid) << c.label;
    }
}

TEST(AXUIElementDump, DrawsTheTreeWithOneLinePerElement) {
    ScopedInMemoryAccessibility ax;
    auto window = ax->addElement();
    ax->setAttribute(window, "AXRole", "AXWindow");
    ax->setAttribute(window, "AXTitle", "Main");
    ax->setAttribute(window, "AXEnabled", true);
    ax->setAttribute(window, "AXFocused", true);
    auto button = ax->addChild(window);
    ax->setAttribute(button, "AXRole", "AXButton");
    ax->setAttribute(button, "AXIdentifier", "close");
    ax->setAttribute(button, "AXTitle", "not shown beside an id");
    ax->setAttribute(button, "AXDescription", "Close");
    ax->setAttribute(button, "AXRoleDescription", "button");
    ax->setAttribute(button, "AXEnabled", true);
    auto text = ax->addChild(window);
    ax->setAttribute(text, "AXValue", "a\r\nb");
    ax->setStatus(text, "AXEnabled", AXStatus::cannotComplete);
    auto grandchild = ax->addChild(button);
    ax->setAttribute(grandchild, "AXRole", "AXImage");

    // Each line shows the role, or AXUIElement when none is stored, then the identifier or,
    // without one, the title. Description, roleDescription and value follow when present, enabled
    // always, and focused where it was set. ╰─ marks a last child, ├─ the others, and │ carries
    // the parent's branch down. The CR LF in the value shows as the two characters \n, and an
    // unreadable or missing enabled reads false.
    EXPECT_EQ(debugDescription(window),
              "╰─AXWindow - title: Main / enabled: true / focused: true\n"
              "  ├─AXButton - id: close / description: Close / roleDescription: button / enabled: true\n"
              "  │ ╰─AXImage -  / enabled: false\n"
              "  ╰─AXUIElement -  / value: a\\nb / enabled: false\n");
    EXPECT_EQ(AnyAXUIElement(window).debugDescription(), debugDescription(window));
}

TEST(AXUIElementDump, CutsLongValuesByCharacters) {
    ScopedInMemoryAccessibility ax;
    auto element = ax->addElement();
    ax->setAttribute(element, "AXRole", "AXTextArea");
    // 150 characters: lines of nine letters and a line feed; one "é" written
    // as two scalars (one character) sits across the cut.
    std::string stored;
    // Line k's feed sits at 10k + 9, so index 99 is the tenth feed. It becomes an e and a
    // combining accent, two scalars but one character, which leaves 150 characters.
    for (int line = 0; line < 15; ++line) stored += std::string(9, char('a' + line)) + "\n";
    stored.replace(99, 1, "e\u0301");
    ax->setAttribute(element, "AXValue", stored);

    std::string shown;
    // The cut keeps 100 characters, counted before feeds are escaped as \n: nine lines with their
    // feeds, then the tenth line's letters and the whole é, then [...].
    for (int line = 0; line < 10; ++line) shown += std::string(9, char('a' + line)) + "\\n";
    shown.replace(shown.size() - 2, 2, "e\u0301");
    EXPECT_EQ(debugDescription(element), "╰─AXTextArea -  / value: " + shown + "[...] / enabled: false\n");

    // A value of exactly 100 characters is shown without a cut.
    ax->setAttribute(element, "AXValue", std::string(100, 'x'));
    EXPECT_EQ(debugDescription(element), "╰─AXTextArea -  / value: " + std::string(100, 'x') + " / enabled: false\n");
}

TEST(AXUIElementDump, EndsOnATreeThatContainsItself) {
    ScopedInMemoryAccessibility ax;
    auto loop = ax->addElement();
    // Its children are itself twice, so the tree never ends; the dump must still finish, with a
    // [...] line and no more than the counted lines.
    ax->setAttribute(loop, "AXChildren", std::vector{loop, loop});
    std::string dump = debugDescription(loop);
    EXPECT_TRUE(dump.ends_with("[...]\n"));
    EXPECT_LE(std::count(dump.begin(), dump.end(), '\n'), 10'001);
}

TEST(AXUIElementAncestors, FirstParentLooksAboveTheElementOnly) {
    ScopedInMemoryAccessibility ax;
    auto app = ax->addElement();
    ax->setAttribute(app, "AXRole", "AXApplication");
    auto window = ax->addChild(app);
    ax->setAttribute(window, "AXRole", "AXWindow");
    auto group = ax->addChild(window);
    ax->setAttribute(group, "AXRole", "AXWindow");
    auto isWindow = [](const AXUIElement& e) { return role(e) == "AXWindow"; };

    EXPECT_EQ(firstParent(group, isWindow), window) << "the element itself is not tested";
    // The window's only ancestor is the application, so nothing matches.
    EXPECT_EQ(firstParent(window, isWindow), std::nullopt);
    EXPECT_EQ(firstParent(group, [](const AXUIElement& e) { return role(e) == "AXApplication"; }), app);

    auto ownParent = ax->addElement();
    // An element that is its own parent must not make the upward walk loop.
    ax->setAttribute(ownParent, "AXParent", ownParent);
    EXPECT_EQ(firstParent(ownParent, isWindow), std::nullopt);
}

TEST(AXUIElementTree, SearchesRunOverElements) {
    ScopedInMemoryAccessibility ax;
    auto root = ax->addElement();
    auto editor = ax->addChild(ax->addChild(root));
    ax->setAttribute(editor, "AXDescription", "Source Editor");
    // firstChild takes the same callback shape as the tree searches and finds the editor two
    // levels below root.
    auto found = firstChild(root, [](const AXUIElement& e, int) {
        return isSourceEditor(e) ? TreeSearchNextStep::stopSearching : TreeSearchNextStep::continueSearching;
    });
    EXPECT_EQ(found, editor);
}

}  // namespace
}  // namespace tolvane
