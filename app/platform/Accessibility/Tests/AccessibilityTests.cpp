/*
 * Tests the accessibility layer against its in-memory system: how AXAttributeValue converts
 * between types, and how elements made by InMemoryAccessibility answer reads, writes, actions and
 * timeouts. Each test builds its own system with InMemoryAccessibility::create and adds elements
 * and attributes through it. It then reads them back through the AXUIElement handles, so handles
 * and system share one element state. A test that installs a global system with
 * exchangeAccessibilitySystem puts the previous one back before it ends.
 */
#include "Accessibility.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

// An integer widens to a double but does not convert to bool or string. A double converts to an
// integer only when it is whole and fits in int64.
TEST(AXAttributeValue, ConvertsOnlyByTheWrittenRules) {
    AXAttributeValue integer(std::int64_t(7));
    EXPECT_EQ(integer.as<std::int64_t>(), 7);
    EXPECT_EQ(integer.as<double>(), 7.0);
    EXPECT_EQ(integer.as<bool>(), std::nullopt);
    EXPECT_EQ(integer.as<std::string>(), std::nullopt);

    struct DoubleCase {
        double value;
        std::optional<std::int64_t> asInteger;
    };
    // -2^63 is exactly int64's minimum, so it converts, while +2^63 is one past the maximum. The
    // values 2.5, infinity and NaN are not whole numbers.
    const DoubleCase doubles[] = {
        {3.0, 3},
        {-2.0, -2},
        {2.5, std::nullopt},
        {9223372036854775808.0, std::nullopt},  // 2^63 does not fit
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const auto& c : doubles) {
        EXPECT_EQ(AXAttributeValue(c.value).as<std::int64_t>(), c.asInteger) << c.value;
    }

    EXPECT_EQ(AXAttributeValue("Source Editor").as<std::string>(), "Source Editor");
    // The value true does not count as the integer 1. A Point built from two numbers is not read
    // back as a Size.
    EXPECT_EQ(AXAttributeValue(true).as<std::int64_t>(), std::nullopt);
    EXPECT_EQ(AXAttributeValue(Point{1, 2}).as<Size>(), std::nullopt);
    EXPECT_EQ(AXAttributeValue(AXRange{4, 3}).as<AXRange>(), (AXRange{4, 3}));
}

TEST(InMemoryAccessibility, ReadsAnswerStatusThenValueThenTree) {
    auto system = InMemoryAccessibility::create();
    auto app = system->addElement(42);
    auto window = system->addChild(app);
    system->setAttribute(window, "AXTitle", "Main");

    EXPECT_EQ(window.copyAttributeValue("AXTitle")->as<std::string>(), "Main");
    // An attribute that was never set reports attributeUnsupported, while the top element's
    // AXParent reports noValue; the tests keep these two statuses apart.
    EXPECT_EQ(window.copyAttributeValue("AXRole").error(), AXStatus::attributeUnsupported);
    EXPECT_EQ(app.copyAttributeValue("AXParent").error(), AXStatus::noValue);
    // addChild links both ways: the child's AXParent is the app, and the app's AXChildren lists
    // the child.
    EXPECT_EQ(window.copyAttributeValue("AXParent")->as<AXUIElement>(), app);
    EXPECT_EQ(app.copyAttributeValue("AXChildren")->as<std::vector<AXUIElement>>(), std::vector{window});
    EXPECT_EQ(window.processIdentifier(), 42) << "a child has its application's process";

    // setStatus overrides one attribute's answer until it is set back to success; the stored value
    // then reads again unchanged.
    system->setStatus(window, "AXTitle", AXStatus::cannotComplete);
    EXPECT_EQ(window.copyAttributeValue("AXTitle").error(), AXStatus::cannotComplete);
    system->setStatus(window, "AXTitle", AXStatus::success);
    EXPECT_EQ(window.copyAttributeValue("AXTitle")->as<std::string>(), "Main");

    // Once destroyed, the handle reports invalidUIElement for reads, actions and
    // processIdentifier, and the parent no longer lists it.
    system->destroy(window);
    EXPECT_EQ(window.copyAttributeValue("AXTitle").error(), AXStatus::invalidUIElement);
    EXPECT_EQ(window.performAction("AXRaise"), AXStatus::invalidUIElement);
    EXPECT_EQ(window.processIdentifier().error(), AXStatus::invalidUIElement);
    EXPECT_TRUE(app.copyAttributeValue("AXChildren")->as<std::vector<AXUIElement>>()->empty());
}

TEST(InMemoryAccessibility, RecordsWritesActionsAndTimeOuts) {
    auto system = InMemoryAccessibility::create();
    auto element = system->addElement();
    // An element added without a process number reports failure rather than a number.
    EXPECT_EQ(element.processIdentifier().error(), AXStatus::failure);

    EXPECT_EQ(element.setAttributeValue("AXPosition", Point{1, 2}), AXStatus::success);
    EXPECT_EQ(element.copyAttributeValue("AXPosition")->as<Point>(), (Point{1, 2}));
    EXPECT_EQ(element.performAction("AXRaise"), AXStatus::success);
    // Only calls made through the handle are recorded: one write and one action here.
    ASSERT_EQ(system->writes().size(), 1u);
    EXPECT_EQ(system->writes()[0].attribute, "AXPosition");
    ASSERT_EQ(system->actions().size(), 1u);
    EXPECT_EQ(system->actions()[0].action, "AXRaise");
    EXPECT_EQ(system->actions()[0].element, element);

    // The timeout is kept per element, so the system-wide element, never given one, reports
    // nullopt.
    EXPECT_EQ(element.setMessagingTimeout(2.5f), AXStatus::success);
    EXPECT_EQ(system->messagingTimeout(element), 2.5f);
    EXPECT_EQ(system->messagingTimeout(system->systemWideElement()), std::nullopt);

    // A parameterized attribute is unsupported until a handler is installed. The handler gets the
    // parameter, so 6 yields 6 / 2 = 3.
    EXPECT_EQ(element.copyParameterizedAttributeValue("AXLineForIndex", std::int64_t(3)).error(),
              AXStatus::parameterizedAttributeUnsupported);
    system->setParameterizedAttribute(element, "AXLineForIndex", [](const AXAttributeValue& index) {
        return std::expected<AXAttributeValue, AXStatus>(*index.as<std::int64_t>() / 2);
    });
    EXPECT_EQ(element.copyParameterizedAttributeValue("AXLineForIndex", std::int64_t(6))->as<std::int64_t>(), 3);
}

// Equality follows the element, not the handle: a second reference compares equal. Elements of
// separate systems differ even when numbered alike.
TEST(InMemoryAccessibility, IdentityIsTheElementNotTheReference) {
    auto system = InMemoryAccessibility::create();
    auto element = system->addElement();
    auto other = system->addElement();
    EXPECT_EQ(system->anotherReference(element), element);
    EXPECT_NE(element, other);

    auto elsewhere = InMemoryAccessibility::create();
    EXPECT_NE(elsewhere->addElement(), element) << "the same number in another system is another element";
}

// A handle kept past its system's scope reports invalidUIElement for both reads and writes.
TEST(InMemoryAccessibility, ElementsOutlivingTheirSystemAreInvalid) {
    std::optional<AXUIElement> element;
    {
        auto system = InMemoryAccessibility::create();
        element = system->addElement(1);
    }
    EXPECT_EQ(element->copyAttributeValue("AXRole").error(), AXStatus::invalidUIElement);
    EXPECT_EQ(element->setAttributeValue("AXSize", Size{1, 1}), AXStatus::invalidUIElement);
}

TEST(AccessibilitySystem, WithoutAnInstalledSystemEverythingIsRefused) {
    auto installed = exchangeAccessibilitySystem(nullptr);
    exchangeAccessibilitySystem(installed);
    EXPECT_TRUE(screenFrames().empty());
    EXPECT_EQ(AXUIElement::systemWide().setMessagingTimeout(1), AXStatus::apiDisabled);

    // One 1440x900 screen is given, so after installing, screenFrames and systemWide come from
    // this system; restoring previous keeps later tests unaffected.
    auto system = InMemoryAccessibility::create();
    system->setScreenFrames({Rect{{0, 0}, {1440, 900}}});
    auto previous = exchangeAccessibilitySystem(system);
    EXPECT_EQ(screenFrames(), (std::vector{Rect{{0, 0}, {1440, 900}}}));
    EXPECT_EQ(AXUIElement::systemWide(), system->systemWideElement());
    exchangeAccessibilitySystem(previous);
}

// Four threads each write and read 200 times. Clearing the jthread vector joins them all before
// counting, so 4 × 200 = 800 writes must be recorded.
TEST(InMemoryAccessibility, ConcurrentReadsAndWritesAreSafe) {
    auto system = InMemoryAccessibility::create();
    auto element = system->addElement(7);
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                element.setAttributeValue("AXValue", std::int64_t(t * 1000 + i));
                (void)element.copyAttributeValue("AXValue");
            }
        });
    }
    threads.clear();
    EXPECT_EQ(system->writes().size(), 800u);
}

}  // namespace
}  // namespace tolvane
