/*
 * Each AXUIElement method forwards its call to the backend reference the handle holds, and the
 * file also holds the process-wide installed accessibility system behind a mutex. Until
 * exchangeAccessibilitySystem is called, the installed system is an unavailable one: no screens,
 * and a single system-wide element that refuses every call with apiDisabled.
 * AXUIElement::systemWide and the free screenFrames both ask currentAccessibilitySystem on each
 * call, so they follow whichever system was installed last.
 */
#include "AXTypes.h"

#include <cmath>
#include <mutex>
#include <string>
#include <utility>

namespace tolvane {

// Builds the text from the numeric code, so negative codes outside the enum print as well; for
// example, failure gives "(AXError -25200)".
std::string platformDescription(AXStatus status) {
    return "The operation couldn't be completed. (AXError " + std::to_string(static_cast<std::int32_t>(status)) + ")";
}

namespace ax_detail {

std::optional<std::int64_t> exactInteger(double value) {
    // 2^63 is exact as a double; every whole double below it fits.
    constexpr double limit = 9223372036854775808.0;
    // NaN and infinities are rejected first, then fractions. The bounds admit -2^63 but not 2^63,
    // which is one above the int64 maximum. For example, 3.0 gives 3, while 3.5 and 2^63 give
    // none.
    if (!std::isfinite(value) || value != std::trunc(value) || value < -limit || value >= limit) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

}  // namespace ax_detail

AXUIElement::AXUIElement(std::shared_ptr<const AXElementReference> reference) : reference_(std::move(reference)) {}

AXUIElement AXUIElement::systemWide() { return currentAccessibilitySystem()->systemWideElement(); }

std::expected<AXAttributeValue, AXStatus> AXUIElement::copyAttributeValue(std::string_view attribute) const {
    return reference_->copyAttributeValue(attribute);
}

std::expected<AXAttributeValue, AXStatus> AXUIElement::copyParameterizedAttributeValue(
    std::string_view attribute, const AXAttributeValue& parameter) const {
    return reference_->copyParameterizedAttributeValue(attribute, parameter);
}

AXStatus AXUIElement::setAttributeValue(std::string_view attribute, const AXAttributeValue& value) const {
    return reference_->setAttributeValue(attribute, value);
}

AXStatus AXUIElement::performAction(std::string_view action) const { return reference_->performAction(action); }

std::expected<std::int32_t, AXStatus> AXUIElement::processIdentifier() const {
    return reference_->processIdentifier();
}

AXStatus AXUIElement::setMessagingTimeout(float seconds) const { return reference_->setMessagingTimeout(seconds); }

bool operator==(const AXUIElement& a, const AXUIElement& b) {
    // Pointer equality catches copies of one handle cheaply. Otherwise the backend decides, so
    // separately made references to one element compare equal. Both references are dereferenced.
    return a.reference_ == b.reference_ || a.reference_->isSameElement(*b.reference_);
}

namespace {

// Where no accessibility system is installed: every call is refused.
class UnavailableElement final : public AXElementReference {
public:
    std::expected<AXAttributeValue, AXStatus> copyAttributeValue(std::string_view) const override {
        return std::unexpected(AXStatus::apiDisabled);
    }
    std::expected<AXAttributeValue, AXStatus> copyParameterizedAttributeValue(std::string_view,
                                                                             const AXAttributeValue&) const override {
        return std::unexpected(AXStatus::apiDisabled);
    }
    AXStatus setAttributeValue(std::string_view, const AXAttributeValue&) const override {
        return AXStatus::apiDisabled;
    }
    AXStatus performAction(std::string_view) const override { return AXStatus::apiDisabled; }
    std::expected<std::int32_t, AXStatus> processIdentifier() const override {
        return std::unexpected(AXStatus::apiDisabled);
    }
    AXStatus setMessagingTimeout(float) const override { return AXStatus::apiDisabled; }
    // Equality is object identity, so the one element the unavailable system hands out equals only
    // its own copies.
    bool isSameElement(const AXElementReference& other) const override { return this == &other; }
};

class UnavailableAccessibility final : public AccessibilitySystem {
public:
    AXUIElement systemWideElement() override { return element_; }
    std::vector<Rect> screenFrames() override { return {}; }

private:
    // Made once per system, so every systemWideElement call returns a copy of this one handle.
    AXUIElement element_{std::make_shared<UnavailableElement>()};
};

struct Installed {
    std::mutex mutex;
    std::shared_ptr<AccessibilitySystem> system = std::make_shared<UnavailableAccessibility>();
};

Installed& installed() {
    // Initialised on the first call, and C++ makes that initialisation thread-safe. The object is
    // never deleted.
    static Installed* instance = new Installed();  // outlives static destructors that may reach it
    return *instance;
}

}  // namespace

// The shared_ptr is copied under the lock, so a caller keeps a working system even if another
// thread exchanges it right after.
std::shared_ptr<AccessibilitySystem> currentAccessibilitySystem() {
    std::lock_guard lock(installed().mutex);
    return installed().system;
}

std::shared_ptr<AccessibilitySystem> exchangeAccessibilitySystem(std::shared_ptr<AccessibilitySystem> system) {
    std::lock_guard lock(installed().mutex);
    // The replaced system is handed back and lives on until the caller and every other holder
    // release it.
    return std::exchange(installed().system, std::move(system));
}

std::vector<Rect> screenFrames() { return currentAccessibilitySystem()->screenFrames(); }

}  // namespace tolvane
