/*
 * Nodes live in a map keyed by a 64-bit id, and each handed-out AXUIElement wraps a Reference
 * holding that id and a weak pointer to the system. Element calls go from Reference to the private
 * read, write, perform and related methods. These take the mutex, look up a live node, and answer
 * from it or log the call. Test-side setters go the other way, turning a handle back into an id
 * through idOf. Build the system only through create, which adds node 0 for the system-wide
 * element and gives reference the shared ownership weak_from_this needs.
 */
#include "InMemoryAccessibility.h"

#include <stdexcept>
#include <utility>

namespace tolvane {

// Each call locks the weak pointer for its duration. A live handle therefore never keeps the
// system alive, but the system cannot vanish in the middle of a call.
class InMemoryAccessibility::Reference final : public AXElementReference {
public:
    Reference(std::weak_ptr<InMemoryAccessibility> system, std::uint64_t id) : system_(std::move(system)), id_(id) {}

    std::uint64_t id() const { return id_; }
    // Null once the system is gone. idOf compares it with this to tell its own handles from
    // others'.
    const InMemoryAccessibility* system() const { return system_.lock().get(); }

    std::expected<AXAttributeValue, AXStatus> copyAttributeValue(std::string_view attribute) const override {
        auto system = system_.lock();
        if (!system) return std::unexpected(AXStatus::invalidUIElement);
        return system->read(id_, attribute);
    }
    std::expected<AXAttributeValue, AXStatus> copyParameterizedAttributeValue(
        std::string_view attribute, const AXAttributeValue& parameter) const override {
        auto system = system_.lock();
        if (!system) return std::unexpected(AXStatus::invalidUIElement);
        return system->readParameterized(id_, attribute, parameter);
    }
    AXStatus setAttributeValue(std::string_view attribute, const AXAttributeValue& value) const override {
        auto system = system_.lock();
        return system ? system->write(id_, attribute, value) : AXStatus::invalidUIElement;
    }
    AXStatus performAction(std::string_view action) const override {
        auto system = system_.lock();
        return system ? system->perform(id_, action) : AXStatus::invalidUIElement;
    }
    std::expected<std::int32_t, AXStatus> processIdentifier() const override {
        auto system = system_.lock();
        if (!system) return std::unexpected(AXStatus::invalidUIElement);
        return system->processIdentifier(id_);
    }
    AXStatus setMessagingTimeout(float seconds) const override {
        auto system = system_.lock();
        return system ? system->setTimeout(id_, seconds) : AXStatus::invalidUIElement;
    }
    bool isSameElement(const AXElementReference& other) const override {
        const auto* reference = dynamic_cast<const Reference*>(&other);
        // Neither owner_before being true means both weak pointers share one control block. This
        // still holds after the system expires, so equal ids from two different in-memory systems
        // stay unequal.
        return reference && reference->id_ == id_ && !reference->system_.owner_before(system_) &&
               !system_.owner_before(reference->system_);
    }

private:
    std::weak_ptr<InMemoryAccessibility> system_;
    std::uint64_t id_;
};

std::shared_ptr<InMemoryAccessibility> InMemoryAccessibility::create() {
    auto system = std::make_shared<InMemoryAccessibility>(Token{});
    // Node 0 has no parent or children. nextId_ starts at 1, so no added element takes this id.
    system->nodes_.emplace(0, Node{});
    return system;
}

AXUIElement InMemoryAccessibility::reference(std::uint64_t id) {
    return AXUIElement(std::make_shared<Reference>(weak_from_this(), id));
}

std::uint64_t InMemoryAccessibility::idOf(const AXUIElement& element) const {
    const auto* reference = dynamic_cast<const Reference*>(&element.reference());
    // Throws both for handles of other backends (the cast fails) and for handles of another
    // in-memory system.
    if (!reference || reference->system() != this) {
        throw std::invalid_argument("the element does not belong to this in-memory accessibility system");
    }
    return reference->id();
}

// at() throws std::out_of_range for an unknown id. Destroyed nodes are still found, so test
// setters keep working on them.
InMemoryAccessibility::Node& InMemoryAccessibility::node(std::uint64_t id) { return nodes_.at(id); }

InMemoryAccessibility::Node* InMemoryAccessibility::liveNode(std::uint64_t id) {
    auto found = nodes_.find(id);
    // Destroyed nodes stay in the map and only this lookup hides them, so ids are never reused.
    return found == nodes_.end() || found->second.destroyed ? nullptr : &found->second;
}

AXUIElement InMemoryAccessibility::addElement(std::optional<std::int32_t> processIdentifier) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = nextId_++;
    nodes_.emplace(id, Node{.processIdentifier = processIdentifier});
    return reference(id);
}

AXUIElement InMemoryAccessibility::addChild(const AXUIElement& parent) {
    std::uint64_t parentId = idOf(parent);
    std::lock_guard lock(mutex_);
    std::uint64_t id = nextId_++;
    // The reference stays valid across the emplace below, because std::map insertion does not move
    // existing nodes. The child copies the parent's process identifier once, so a later
    // setProcessIdentifier on the parent does not reach it.
    Node& parentNode = node(parentId);
    parentNode.children.push_back(id);
    nodes_.emplace(id, Node{.parent = parentId, .processIdentifier = parentNode.processIdentifier});
    return reference(id);
}

AXUIElement InMemoryAccessibility::anotherReference(const AXUIElement& element) { return reference(idOf(element)); }

void InMemoryAccessibility::setAttribute(const AXUIElement& element, std::string attribute, AXAttributeValue value) {
    std::uint64_t id = idOf(element);
    std::lock_guard lock(mutex_);
    node(id).attributes.insert_or_assign(std::move(attribute), std::move(value));
}

void InMemoryAccessibility::setStatus(const AXUIElement& element, std::string attribute, AXStatus status) {
    std::uint64_t id = idOf(element);
    std::lock_guard lock(mutex_);
    auto& statuses = node(id).statuses;
    if (status == AXStatus::success) {
        // Erasing rather than storing success lets later reads fall through to the stored value or
        // the tree.
        statuses.erase(attribute);
    } else {
        statuses.insert_or_assign(std::move(attribute), status);
    }
}

void InMemoryAccessibility::setParameterizedAttribute(const AXUIElement& element, std::string attribute,
                                                      ParameterizedAttribute answer) {
    std::uint64_t id = idOf(element);
    std::lock_guard lock(mutex_);
    node(id).parameterized.insert_or_assign(std::move(attribute), std::move(answer));
}

void InMemoryAccessibility::setProcessIdentifier(const AXUIElement& element,
                                                 std::optional<std::int32_t> processIdentifier) {
    std::uint64_t id = idOf(element);
    std::lock_guard lock(mutex_);
    node(id).processIdentifier = processIdentifier;
}

void InMemoryAccessibility::destroy(const AXUIElement& element) {
    std::uint64_t id = idOf(element);
    std::lock_guard lock(mutex_);
    node(id).destroyed = true;
}

void InMemoryAccessibility::setScreenFrames(std::vector<Rect> frames) {
    std::lock_guard lock(mutex_);
    screens_ = std::move(frames);
}

void InMemoryAccessibility::setReadObserver(ReadObserver observer) {
    std::lock_guard lock(mutex_);
    readObserver_ = std::move(observer);
}

std::vector<InMemoryAccessibility::Write> InMemoryAccessibility::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

std::vector<InMemoryAccessibility::Action> InMemoryAccessibility::actions() const {
    std::lock_guard lock(mutex_);
    return actions_;
}

std::vector<std::string> InMemoryAccessibility::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

std::optional<float> InMemoryAccessibility::messagingTimeout(const AXUIElement& element) const {
    std::uint64_t id = idOf(element);
    std::lock_guard lock(mutex_);
    return nodes_.at(id).messagingTimeout;
}

AXUIElement InMemoryAccessibility::systemWideElement() { return reference(0); }

std::vector<Rect> InMemoryAccessibility::screenFrames() {
    std::lock_guard lock(mutex_);
    return screens_;
}

std::expected<AXAttributeValue, AXStatus> InMemoryAccessibility::read(std::uint64_t id, std::string_view attribute) {
    // The read is logged and the observer copied under the lock. The observer then runs with the
    // lock released, so it may call back into this system, for example to destroy the element.
    // Whatever it changes is seen by the rest of this read.
    ReadObserver observer;
    {
        std::lock_guard lock(mutex_);
        reads_.emplace_back(attribute);
        observer = readObserver_;
    }
    if (observer) observer(attribute);

    std::lock_guard lock(mutex_);
    // A read of a destroyed element has already been logged in reads_ before it answers
    // invalidUIElement.
    Node* found = liveNode(id);
    if (!found) return std::unexpected(AXStatus::invalidUIElement);
    if (auto status = found->statuses.find(attribute); status != found->statuses.end()) {
        return std::unexpected(status->second);
    }
    // A stored value is checked before the tree, so a test can override AXChildren or AXParent
    // with setAttribute.
    if (auto value = found->attributes.find(attribute); value != found->attributes.end()) return value->second;
    if (attribute == "AXChildren") {
        std::vector<AXUIElement> children;
        for (std::uint64_t child : found->children) {
            // Destroyed children are skipped. Each listed child gets a fresh Reference that still
            // equals earlier handles through its id.
            if (!node(child).destroyed) children.push_back(reference(child));
        }
        return children;
    }
    if (attribute == "AXParent") {
        // Roots from addElement and the system-wide node 0 have no parent, so they answer noValue
        // here.
        if (!found->parent) return std::unexpected(AXStatus::noValue);
        return reference(*found->parent);
    }
    return std::unexpected(AXStatus::attributeUnsupported);
}

std::expected<AXAttributeValue, AXStatus> InMemoryAccessibility::readParameterized(std::uint64_t id,
                                                                                   std::string_view attribute,
                                                                                   const AXAttributeValue& parameter) {
    // The answer function is copied under the lock but called after it is released, so it may
    // itself call into the system. Parameterized reads are not logged in reads_.
    ParameterizedAttribute answer;
    {
        std::lock_guard lock(mutex_);
        Node* found = liveNode(id);
        if (!found) return std::unexpected(AXStatus::invalidUIElement);
        auto entry = found->parameterized.find(attribute);
        if (entry == found->parameterized.end()) return std::unexpected(AXStatus::parameterizedAttributeUnsupported);
        answer = entry->second;
    }
    return answer(parameter);
}

AXStatus InMemoryAccessibility::write(std::uint64_t id, std::string_view attribute, const AXAttributeValue& value) {
    std::lock_guard lock(mutex_);
    Node* found = liveNode(id);
    if (!found) return AXStatus::invalidUIElement;
    // Any attribute name is stored, so a later read of it returns this value unless a status set
    // for it answers first.
    found->attributes.insert_or_assign(std::string(attribute), value);
    writes_.push_back({reference(id), std::string(attribute), value});
    return AXStatus::success;
}

AXStatus InMemoryAccessibility::perform(std::uint64_t id, std::string_view action) {
    std::lock_guard lock(mutex_);
    if (!liveNode(id)) return AXStatus::invalidUIElement;
    // Actions change nothing in the tree; they are only recorded.
    actions_.push_back({reference(id), std::string(action)});
    return AXStatus::success;
}

std::expected<std::int32_t, AXStatus> InMemoryAccessibility::processIdentifier(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    Node* found = liveNode(id);
    if (!found) return std::unexpected(AXStatus::invalidUIElement);
    // An element made without a process identifier answers failure, which is distinct from
    // invalidUIElement for a destroyed one.
    if (!found->processIdentifier) return std::unexpected(AXStatus::failure);
    return *found->processIdentifier;
}

AXStatus InMemoryAccessibility::setTimeout(std::uint64_t id, float seconds) {
    std::lock_guard lock(mutex_);
    Node* found = liveNode(id);
    if (!found) return AXStatus::invalidUIElement;
    // The time-out is stored per node and read back only through messagingTimeout. Nothing here
    // falls back to node 0's value.
    found->messagingTimeout = seconds;
    return AXStatus::success;
}

}  // namespace tolvane
