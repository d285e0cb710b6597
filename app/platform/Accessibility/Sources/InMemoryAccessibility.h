#pragma once
// An accessibility system held in memory, for tests: a tree of elements, each
// with a map of attribute values, a status per attribute that a test can set,
// children, a process identifier and a messaging time-out, and a list of
// screens. It records every attribute write and action.
//
// Reads answer, in this order: the status a test set for the attribute; the
// stored value; "AXChildren" and "AXParent" from the tree ("AXParent" of a
// root has no value); else `attributeUnsupported`. Writes store the value and
// succeed; actions succeed. A destroyed element, and every element once its
// system is gone, answers `invalidUIElement` to everything. An element without
// a process identifier answers `failure` when asked for one. The system-wide
// element is a node of its own outside the tree.
//
// Safe to use from any thread. Elements refer to their system weakly.
#include "AXTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class InMemoryAccessibility final : public AccessibilitySystem,
                                    public std::enable_shared_from_this<InMemoryAccessibility> {
    struct Token {};

public:
    using ParameterizedAttribute =
        std::function<std::expected<AXAttributeValue, AXStatus>(const AXAttributeValue& parameter)>;
    // Runs on the reading thread, outside the system's lock, before each read
    // is answered.
    using ReadObserver = std::function<void(std::string_view attribute)>;

    struct Write {
        AXUIElement element;
        std::string attribute;
        AXAttributeValue value;
    };
    struct Action {
        AXUIElement element;
        std::string action;
    };

    static std::shared_ptr<InMemoryAccessibility> create();
    explicit InMemoryAccessibility(Token) {}

    // A new element without parent (an application, say).
    AXUIElement addElement(std::optional<std::int32_t> processIdentifier = std::nullopt);
    // A new last child of `parent`, with its process identifier.
    AXUIElement addChild(const AXUIElement& parent);
    // A second, separately made reference to the same element.
    AXUIElement anotherReference(const AXUIElement& element);

    void setAttribute(const AXUIElement& element, std::string attribute, AXAttributeValue value);
    // Reads of the attribute answer `status` from now on (`success` undoes it).
    void setStatus(const AXUIElement& element, std::string attribute, AXStatus status);
    void setParameterizedAttribute(const AXUIElement& element, std::string attribute, ParameterizedAttribute answer);
    void setProcessIdentifier(const AXUIElement& element, std::optional<std::int32_t> processIdentifier);
    // The element's application let go of it.
    void destroy(const AXUIElement& element);

    void setScreenFrames(std::vector<Rect> frames);
    void setReadObserver(ReadObserver observer);

    std::vector<Write> writes() const;
    std::vector<Action> actions() const;
    // The attributes read, in order, across all elements.
    std::vector<std::string> reads() const;
    std::optional<float> messagingTimeout(const AXUIElement& element) const;

    AXUIElement systemWideElement() override;
    std::vector<Rect> screenFrames() override;

    class Reference;

private:
    struct Node {
        std::optional<std::uint64_t> parent;
        std::vector<std::uint64_t> children;
        std::map<std::string, AXAttributeValue, std::less<>> attributes;
        std::map<std::string, AXStatus, std::less<>> statuses;
        std::map<std::string, ParameterizedAttribute, std::less<>> parameterized;
        std::optional<std::int32_t> processIdentifier;
        std::optional<float> messagingTimeout;
        bool destroyed = false;
    };

    AXUIElement reference(std::uint64_t id);
    std::uint64_t idOf(const AXUIElement& element) const;
    Node& node(std::uint64_t id);
    Node* liveNode(std::uint64_t id);

    std::expected<AXAttributeValue, AXStatus> read(std::uint64_t id, std::string_view attribute);
    std::expected<AXAttributeValue, AXStatus> readParameterized(std::uint64_t id, std::string_view attribute,
                                                                const AXAttributeValue& parameter);
    AXStatus write(std::uint64_t id, std::string_view attribute, const AXAttributeValue& value);
    AXStatus perform(std::uint64_t id, std::string_view action);
    std::expected<std::int32_t, AXStatus> processIdentifier(std::uint64_t id);
    AXStatus setTimeout(std::uint64_t id, float seconds);

    mutable std::mutex mutex_;
    std::map<std::uint64_t, Node> nodes_;
    std::uint64_t nextId_ = 1;  // 0 is the system-wide element
    std::vector<Rect> screens_;
    std::vector<Write> writes_;
    std::vector<Action> actions_;
    std::vector<std::string> reads_;
    ReadObserver readObserver_;
};

}  // namespace tolvane
