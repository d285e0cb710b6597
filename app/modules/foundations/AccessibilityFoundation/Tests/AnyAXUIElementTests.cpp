/*
 * Tests AnyAXUIElement in its two forms. One wraps an AXUIElement, and each call reads the
 * installed accessibility system anew. The other is built from closures plus a string identifier,
 * and each call invokes the matching closure. Equality compares identity: the element for the
 * first form, the string for the second.
 */
#include "AccessibilityFoundation.h"
#include "AccessibilityTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tolvane {
namespace {

// A closure handle that does nothing and has no frames; only its identifier varies between calls.
AnyAXUIElement closureHandle(std::string id) {
    return AnyAXUIElement([] {}, [] { return std::nullopt; }, [] { return std::nullopt; }, [] { return 1; },
                          [](const Rect&) {}, std::move(id));
}

TEST(AnyAXUIElement, EqualityIsByIdentityOnly) {
    testing::ScopedInMemoryAccessibility ax;
    auto element = ax->addElement();
    AnyAXUIElement handle(element);
    struct Case {
        const char* label;
        AnyAXUIElement a;
        AnyAXUIElement b;
        bool equal;
    };
    const Case cases[] = {
        {"two references to one element", handle, AnyAXUIElement(ax->anotherReference(element)), true},
        {"two elements", handle, AnyAXUIElement(ax->addElement()), false},
        {"closures with the same identifier", closureHandle("a"), closureHandle("a"), true},
        {"closures with other identifiers", closureHandle("a"), closureHandle("b"), false},
        {"an element and closures", handle, closureHandle("a"), false},
    };
    // Both orders are checked, so equality is symmetric across the two forms.
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.label;
        EXPECT_EQ(c.b == c.a, c.equal) << c.label;
    }
}

TEST(AnyAXUIElement, FromAnElementAsksTheElementAtEveryCall) {
    testing::ScopedInMemoryAccessibility ax;
    ax->setScreenFrames({Rect{{0, 0}, {1440, 900}}});
    auto element = ax->addElement(321);
    AnyAXUIElement handle(element);
    EXPECT_EQ(handle.wrappedValue(), element);
    EXPECT_EQ(std::get<AXUIElement>(handle.id()), element);
    EXPECT_EQ(handle.pid(), 321);
    // No position or size is stored yet.
    EXPECT_EQ(handle.cgFrame(), std::nullopt);

    ax->setAttribute(element, "AXPosition", Point{100, 50});
    ax->setAttribute(element, "AXSize", Size{300, 200});
    EXPECT_EQ(handle.cgFrame(), (Rect{{100, 50}, {300, 200}}));
    EXPECT_EQ(handle.appKitFrame(), (Rect{{100, 650}, {300, 200}}));

    // With a 900-high primary screen, the top-left y is 900 − 800 − 20 = 80.
    handle.setAppKitFrame(Rect{{0, 800}, {10, 20}});
    EXPECT_EQ(handle.cgFrame(), (Rect{{0, 80}, {10, 20}}));
    handle.raise();
    EXPECT_EQ(ax->actions().size(), 1u);

    ax->setProcessIdentifier(element, std::nullopt);
    EXPECT_EQ(handle.pid(), std::nullopt);
}

TEST(AnyAXUIElement, FromClosuresCallsThem) {
    std::atomic<int> raised = 0;
    std::optional<Rect> set;
    // The arguments are, in order: raise, appKit frame, cg frame, pid, frame setter and
    // identifier.
    AnyAXUIElement handle([&] { ++raised; }, [] { return Rect{{1, 2}, {3, 4}}; }, [] { return Rect{{5, 6}, {7, 8}}; },
                          [] { return 99; }, [&](const Rect& frame) { set = frame; }, "window-1");
    handle.raise();
    handle.setAppKitFrame(Rect{{9, 9}, {9, 9}});
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(set, (Rect{{9, 9}, {9, 9}}));
    EXPECT_EQ(handle.appKitFrame(), (Rect{{1, 2}, {3, 4}}));
    EXPECT_EQ(handle.cgFrame(), (Rect{{5, 6}, {7, 8}}));
    EXPECT_EQ(handle.pid(), 99);
    // A closure handle wraps no element and has no debug dump.
    EXPECT_EQ(handle.wrappedValue(), std::nullopt);
    EXPECT_EQ(std::get<std::string>(handle.id()), "window-1");
    EXPECT_EQ(handle.debugDescription(), std::nullopt);
}

}  // namespace
}  // namespace tolvane
