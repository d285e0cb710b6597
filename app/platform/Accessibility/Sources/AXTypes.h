#pragma once
// Stand-in for the platform's accessibility API: references to the UI
// elements of other applications, the values their attributes hold, and the
// status codes every call answers with.
//
// `AXUIElement` is a handle: copies refer to the same element, and two
// handles obtained separately (say, two reads of one window's parent) compare
// equal when they refer to the same element. Each call on it is answered by
// the backend that made it (`AXElementReference`); `InMemoryAccessibility` is
// the backend tests use. A call on an element whose application is gone
// answers `invalidUIElement`.
//
// Attribute values (`AXAttributeValue`) are Booleans, 64-bit integers,
// doubles, texts, points, sizes, ranges, elements or lists of elements. They
// convert on reading (`as<T>()`) by these rules, and no others:
// - an integer reads as a double (rounded when it has more than 53 bits);
// - a double reads as an integer only when it is finite and whole and within
//   the 64-bit range;
// - every other kind reads only as itself.
//
// Everything here is safe to call from any thread; calls may block until the
// element's application answers.
#include <compare>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvane {

// The status codes of accessibility calls. Other negative codes may occur;
// they are kept as they come.
enum class AXStatus : std::int32_t {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidUIElement = -25202,
    invalidUIElementObserver = -25203,
    cannotComplete = -25204,
    attributeUnsupported = -25205,
    actionUnsupported = -25206,
    notificationUnsupported = -25207,
    notImplemented = -25208,
    notificationAlreadyRegistered = -25209,
    notificationNotRegistered = -25210,
    apiDisabled = -25211,
    noValue = -25212,
    parameterizedAttributeUnsupported = -25213,
    notEnoughPrecision = -25214,
};

// The platform's own text for a status code ("The operation couldn't be
// completed. (AXError -25200)").
std::string platformDescription(AXStatus status);

// Geometry in points: positions, sizes and frames of elements and screens.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxY() const { return origin.y + size.height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A range of a text by offset and length.
struct AXRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(const AXRange&, const AXRange&) = default;
};

class AXAttributeValue;
class AXElementReference;

// A reference to one UI element of some application.
class AXUIElement {
public:
    explicit AXUIElement(std::shared_ptr<const AXElementReference> reference);

    // The element that stands for the whole system: messaging time-outs set
    // on it apply to every element that has none of its own.
    static AXUIElement systemWide();

    std::expected<AXAttributeValue, AXStatus> copyAttributeValue(std::string_view attribute) const;
    std::expected<AXAttributeValue, AXStatus> copyParameterizedAttributeValue(std::string_view attribute,
                                                                             const AXAttributeValue& parameter) const;
    AXStatus setAttributeValue(std::string_view attribute, const AXAttributeValue& value) const;
    AXStatus performAction(std::string_view action) const;
    // The process identifier of the element's application.
    std::expected<std::int32_t, AXStatus> processIdentifier() const;
    // How long calls to this element wait for an answer.
    AXStatus setMessagingTimeout(float seconds) const;

    const AXElementReference& reference() const { return *reference_; }

    // The same UI element.
    friend bool operator==(const AXUIElement& a, const AXUIElement& b);

private:
    std::shared_ptr<const AXElementReference> reference_;
};

class AXAttributeValue {
public:
    using Storage = std::variant<bool, std::int64_t, double, std::string, Point, Size, AXRange, AXUIElement,
                                 std::vector<AXUIElement>>;

    AXAttributeValue(bool value) : storage_(value) {}
    AXAttributeValue(int value) : storage_(std::int64_t(value)) {}
    AXAttributeValue(std::int64_t value) : storage_(value) {}
    AXAttributeValue(double value) : storage_(value) {}
    AXAttributeValue(std::string value) : storage_(std::move(value)) {}
    AXAttributeValue(const char* value) : storage_(std::string(value)) {}
    AXAttributeValue(Point value) : storage_(value) {}
    AXAttributeValue(Size value) : storage_(value) {}
    AXAttributeValue(AXRange value) : storage_(value) {}
    AXAttributeValue(AXUIElement value) : storage_(std::move(value)) {}
    AXAttributeValue(std::vector<AXUIElement> value) : storage_(std::move(value)) {}

    // The value read as a T by the rules at the top; none when it does not
    // convert.
    template <typename T>
    std::optional<T> as() const;

    const Storage& storage() const { return storage_; }

    friend bool operator==(const AXAttributeValue&, const AXAttributeValue&) = default;

private:
    Storage storage_;
};

// The kinds an attribute value can be read as.
template <typename T>
concept AXAttributeType =
    std::same_as<T, bool> || std::same_as<T, std::int64_t> || std::same_as<T, double> ||
    std::same_as<T, std::string> || std::same_as<T, Point> || std::same_as<T, Size> || std::same_as<T, AXRange> ||
    std::same_as<T, AXUIElement> || std::same_as<T, std::vector<AXUIElement>>;

namespace ax_detail {
std::optional<std::int64_t> exactInteger(double value);
}

template <typename T>
std::optional<T> AXAttributeValue::as() const {
    static_assert(AXAttributeType<T>, "not a kind an attribute value can be read as");
    if (const T* exact = std::get_if<T>(&storage_)) return *exact;
    if constexpr (std::same_as<T, double>) {
        if (const auto* integer = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*integer);
    } else if constexpr (std::same_as<T, std::int64_t>) {
        if (const auto* real = std::get_if<double>(&storage_)) return ax_detail::exactInteger(*real);
    }
    return std::nullopt;
}

// What a backend implements for each element it hands out.
class AXElementReference {
public:
    virtual ~AXElementReference() = default;

    virtual std::expected<AXAttributeValue, AXStatus> copyAttributeValue(std::string_view attribute) const = 0;
    virtual std::expected<AXAttributeValue, AXStatus> copyParameterizedAttributeValue(
        std::string_view attribute, const AXAttributeValue& parameter) const = 0;
    virtual AXStatus setAttributeValue(std::string_view attribute, const AXAttributeValue& value) const = 0;
    virtual AXStatus performAction(std::string_view action) const = 0;
    virtual std::expected<std::int32_t, AXStatus> processIdentifier() const = 0;
    virtual AXStatus setMessagingTimeout(float seconds) const = 0;
    // True when both refer to the same UI element.
    virtual bool isSameElement(const AXElementReference& other) const = 0;
};

// The machine's accessibility system: the system-wide element and the list
// of screens.
class AccessibilitySystem {
public:
    virtual ~AccessibilitySystem() = default;

    virtual AXUIElement systemWideElement() = 0;
    // The frames of the screens in the system's order, in the coordinates of
    // the screen at the bottom-left origin (0, 0), y growing upward.
    virtual std::vector<Rect> screenFrames() = 0;
};

// The system every call without an element goes to. Until one is installed,
// a system without screens whose system-wide element answers `apiDisabled`.
std::shared_ptr<AccessibilitySystem> currentAccessibilitySystem();
// Installs `system` and returns the one it replaces.
std::shared_ptr<AccessibilitySystem> exchangeAccessibilitySystem(std::shared_ptr<AccessibilitySystem> system);

// The screens of the current system.
std::vector<Rect> screenFrames();

}  // namespace tolvane
