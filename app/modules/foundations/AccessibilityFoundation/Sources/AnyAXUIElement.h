#pragma once
// `AnyAXUIElement`: a comparable handle on one accessibility element, or on a
// set of closures with a text identity (for windows that are not elements,
// and for tests). The Xcode state records hold their elements this way.
//
// A handle built from an element asks the element afresh at every call;
// nothing is cached. Equality looks only at the identity: two element handles
// are equal when they refer to the same UI element, two closure handles when
// their identifier texts are equal, and an element handle never equals a
// closure handle.
//
// Copies share one immutable object, which keeps the element reference alive.
// Every member may be called from any thread.
#include "AXUIElementHelpers.h"
#include "Accessibility.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tolvane {

// The identity of an `AnyAXUIElement`: the element itself (`concrete`) or an
// identifier text.
using WrappedIdentifiableObject = std::variant<AXUIElement, std::string>;

class AnyAXUIElement {
public:
    using Raise = std::function<void()>;
    using Frame = std::function<std::optional<Rect>()>;
    using ProcessIdentifier = std::function<std::int32_t()>;
    using SetFrame = std::function<void(const Rect& appKitFrame)>;

    explicit AnyAXUIElement(AXUIElement element);
    AnyAXUIElement(Raise raise, Frame appKitFrame, Frame cgFrame, ProcessIdentifier pid, SetFrame setAppKitFrame,
                   std::string id);

    void raise() const;
    std::optional<Rect> appKitFrame() const;
    std::optional<Rect> cgFrame() const;
    // None when the element's process cannot be asked.
    std::optional<std::int32_t> pid() const;
    void setAppKitFrame(const Rect& frame) const;

    const std::optional<AXUIElement>& wrappedValue() const;
    const WrappedIdentifiableObject& id() const;
    // The dump of the wrapped element; none without one.
    std::optional<std::string> debugDescription() const;

    friend bool operator==(const AnyAXUIElement& a, const AnyAXUIElement& b);

private:
    struct Storage {
        std::optional<AXUIElement> wrappedValue;
        WrappedIdentifiableObject id;
        Raise raise;
        Frame appKitFrame;
        Frame cgFrame;
        std::function<std::optional<std::int32_t>()> pid;
        SetFrame setAppKitFrame;
    };

    std::shared_ptr<const Storage> storage_;
};

}  // namespace tolvane
