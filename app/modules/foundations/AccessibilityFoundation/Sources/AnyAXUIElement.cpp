/*
 * Fills the shared, immutable `Storage` for both kinds of handle, and every member forwards to a
 * closure in it. An element handle captures the `AXUIElement` by value in each closure and routes
 * calls to the free helpers, so every call reads the element anew. A closure handle stores the
 * caller's closures, its identifier text and no element. Equality compares the storage pointer
 * first, then the identities.
 */
#include "AnyAXUIElement.h"

namespace tolvane {

AnyAXUIElement::AnyAXUIElement(AXUIElement element)
    : storage_(std::make_shared<const Storage>(Storage{
          .wrappedValue = element,
          .id = element,
          .raise = [element] { tolvane::raise(element); },
          .appKitFrame = [element] { return tolvane::appKitFrame(element); },
          .cgFrame = [element] { return tolvane::cgFrame(element); },
          .pid = [element]() -> std::optional<std::int32_t> {
              // A failed process-identifier lookup becomes none.
              auto pid = element.processIdentifier();
              return pid ? std::optional(*pid) : std::nullopt;
          },
          .setAppKitFrame = [element](const Rect& frame) { tolvane::setAppKitFrame(element, frame); },
      })) {}

AnyAXUIElement::AnyAXUIElement(Raise raise, Frame appKitFrame, Frame cgFrame, ProcessIdentifier pid,
                               SetFrame setAppKitFrame, std::string id)
    : storage_(std::make_shared<const Storage>(Storage{
          .wrappedValue = std::nullopt,
          .id = std::move(id),
          .raise = std::move(raise),
          .appKitFrame = std::move(appKitFrame),
          .cgFrame = std::move(cgFrame),
          .pid = [pid = std::move(pid)]() -> std::optional<std::int32_t> { return pid(); },
          .setAppKitFrame = std::move(setAppKitFrame),
      })) {}

void AnyAXUIElement::raise() const { storage_->raise(); }
std::optional<Rect> AnyAXUIElement::appKitFrame() const { return storage_->appKitFrame(); }
std::optional<Rect> AnyAXUIElement::cgFrame() const { return storage_->cgFrame(); }
std::optional<std::int32_t> AnyAXUIElement::pid() const { return storage_->pid(); }
void AnyAXUIElement::setAppKitFrame(const Rect& frame) const { storage_->setAppKitFrame(frame); }

const std::optional<AXUIElement>& AnyAXUIElement::wrappedValue() const { return storage_->wrappedValue; }
const WrappedIdentifiableObject& AnyAXUIElement::id() const { return storage_->id; }

std::optional<std::string> AnyAXUIElement::debugDescription() const {
    // A closure handle has no element, so it has no dump.
    if (!storage_->wrappedValue) return std::nullopt;
    return tolvane::debugDescription(*storage_->wrappedValue);
}

bool operator==(const AnyAXUIElement& a, const AnyAXUIElement& b) {
    // The pointer test settles copies of one handle without comparing the variant. Variants
    // holding different alternatives are unequal, so an element handle never equals a closure
    // handle.
    return a.storage_ == b.storage_ || a.storage_->id == b.storage_->id;
}

}  // namespace tolvane
