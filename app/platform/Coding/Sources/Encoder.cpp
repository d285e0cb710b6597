/*
 * Builds an in-memory tree of `EncodedNode`s from `Encoder` calls, then converts it into an
 * ordered JSON document. `encodeTree` creates an `EncodedTree`, which owns every node in growing
 * blocks, and hands its root to an `Encoder`. Containers opened from an encoder add child nodes
 * through `member()` and `appendElement()`, and each child's encoder carries only a pending key
 * until its path is needed. `toJSONDocument` walks the finished tree, following encoded nodes into
 * shared prebuilt subtrees. `EncodedValue` caches rendered text per formatting and depth behind a
 * mutex.
 */
#include "Encoder.h"

#include "internal/EncodedNode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace tolvane {

using Json = nlohmann::ordered_json;

namespace coding_detail {

EncodedNode& EncodedTree::makeNode() {
    // Block sizes double from `firstBlockSize` up to `largestBlockSize`; blocks are never moved or
    // freed while the tree lives, so references to earlier nodes stay valid as new ones are made.
    if (usedInLastBlock_ == lastBlockSize_) {
        lastBlockSize_ = lastBlockSize_ == 0 ? firstBlockSize : std::min(2 * lastBlockSize_, largestBlockSize);
        blocks_.push_back(std::make_unique<EncodedNode[]>(lastBlockSize_));
        usedInLastBlock_ = 0;
    }
    EncodedNode& node = blocks_.back()[usedInLastBlock_++];
    // Each node remembers its tree so that `member()` and `appendElement()` can allocate children
    // from it.
    node.tree = this;
    return node;
}

void EncodedNode::become(Kind newKind) {
    // Reopening an object or array keeps its content, so a second `container()` on the same
    // encoder adds to one object. Any other change clears every payload first: a string later
    // opened as an object has no members.
    if (kind == newKind && (kind == Kind::object || kind == Kind::array)) return;
    members.clear();
    membersAscending = true;
    memberIndex.clear();
    elements.clear();
    string.clear();
    encoded.reset();
    kind = newKind;
}

const EncodedNode& EncodedNode::resolved() const {
    const EncodedNode* node = this;
    while (node->kind == Kind::encoded) node = node->encoded->root.get();
    return *node;
}

std::shared_ptr<const std::string> EncodedValue::keptText(JSONOutputFormatting formatting, std::size_t depth) const {
    // Compact text is the same at every depth.
    if (!formatting.prettyPrinted) depth = 0;
    std::lock_guard lock(mutex_);
    for (const Text& kept : texts_) {
        if (kept.formatting == formatting && kept.depth == depth) return kept.text;
    }
    return nullptr;
}

void EncodedValue::keepText(JSONOutputFormatting formatting, std::size_t depth,
                            std::shared_ptr<const std::string> text) const {
    if (!formatting.prettyPrinted) depth = 0;
    std::lock_guard lock(mutex_);
    for (const Text& kept : texts_) {
        // When two threads render the same text, the first one kept wins and the later copy is
        // dropped.
        if (kept.formatting == formatting && kept.depth == depth) return;
    }
    texts_.push_back({formatting, depth, std::move(text)});
}

EncodedNode& EncodedNode::member(std::string_view key) {
    become(Kind::object);
    // The new node is made before the search; for a repeated key it replaces the old value but
    // keeps the key's first position.
    EncodedNode& node = tree->makeNode();
    // While keys come in increasing order (as a map's do), a key past the
    // last one cannot repeat an earlier one: no search, and no index built
    // for a large object.
    const bool pastTheLast = members.empty() || std::string_view(members.back().first) < key;
    // Any key not past the last one is searched. Once a key arrives out of order,
    // `membersAscending` stays false and every later key is searched: keys "a", "c", "b" search
    // for "b", miss and end ascending mode.
    if (!(membersAscending && pastTheLast)) {
        if (auto existing = findMember(key)) {
            members[*existing].second = &node;
            return node;
        }
        membersAscending = membersAscending && pastTheLast;
    }
    // Most objects hold a few members: one allocation for them, not three.
    if (members.empty()) members.reserve(smallContainer);
    members.emplace_back(std::string(key), &node);
    // The hash index exists only after `findMember` built it; from then on each new member is
    // added so the index stays complete.
    if (!memberIndex.empty()) memberIndex.emplace(members.back().first, members.size() - 1);
    return node;
}

std::optional<std::size_t> EncodedNode::findMember(std::string_view key) {
    // Most objects are small: a scan costs less than a hash table, which is
    // built only once an object grows past a handful of members.
    constexpr std::size_t scannedMembers = 16;
    // Below 16 members and with no index yet, a linear scan is used. From 16 on, the index is
    // built once from all members and reused afterwards.
    if (memberIndex.empty() && members.size() < scannedMembers) {
        for (std::size_t index = 0; index < members.size(); ++index) {
            if (members[index].first == key) return index;
        }
        return std::nullopt;
    }
    if (memberIndex.empty()) {
        memberIndex.reserve(members.size() * 2);
        for (std::size_t index = 0; index < members.size(); ++index) memberIndex.emplace(members[index].first, index);
    }
    if (auto found = memberIndex.find(std::string(key)); found != memberIndex.end()) return found->second;
    return std::nullopt;
}

EncodedNode& EncodedNode::appendElement() {
    become(Kind::array);
    EncodedNode& node = tree->makeNode();
    if (elements.empty()) elements.reserve(smallContainer);
    elements.push_back(&node);
    return node;
}

Json toJSONDocument(const EncodedNode& node) {
    using Kind = EncodedNode::Kind;
    switch (node.kind) {
    // A node that nothing was written into comes out as an empty object.
    case Kind::unset: return Json::object();
    case Kind::null: return nullptr;
    case Kind::boolean: return node.boolean;
    case Kind::signedNumber: return node.signedNumber;
    case Kind::unsignedNumber: return node.unsignedNumber;
    case Kind::floating: return node.floating;
    case Kind::string: return node.string;
    case Kind::object: {
        Json object = Json::object();
        // Keys are unique already; append without the ordered map's search.
        auto& storage = object.get_ref<Json::object_t&>();
        storage.reserve(node.members.size());
        // Calls the underlying vector's `emplace_back` to skip `ordered_map`'s duplicate search;
        // `member()` has already made the keys unique.
        for (const auto& [key, member] : node.members) storage.Container::emplace_back(key, toJSONDocument(*member));
        return object;
    }
    case Kind::array: {
        Json array = Json::array();
        for (const auto& element : node.elements) array.push_back(toJSONDocument(*element));
        return array;
    }
    case Kind::encoded: return toJSONDocument(*node.encoded->root);
    }
    // Reached only if `kind` holds a value outside the enumeration; it yields null.
    return nullptr;
}

std::shared_ptr<const EncodedNode> encodeTree(const std::function<void(Encoder&)>& encodeRoot,
                                              const CodingUserInfo& userInfo) {
    auto tree = std::make_shared<EncodedTree>();
    Encoder encoder(tree->root(), {}, userInfo);
    encodeRoot(encoder);
    // The root keeps its whole tree alive.
    return std::shared_ptr<const EncodedNode>(tree, &tree->root());
}

Json encodeDocument(const std::function<void(Encoder&)>& encodeRoot, const CodingUserInfo& userInfo) {
    return toJSONDocument(*encodeTree(encodeRoot, userInfo));
}

}  // namespace coding_detail

using coding_detail::EncodedNode;

// MARK: Encoder

Encoder::Encoder(EncodedNode& node, CodingPath codingPath, const CodingUserInfo& userInfo)
    : node_(&node), path_(std::make_shared<const CodingPath>(std::move(codingPath))), userInfo_(&userInfo) {}

Encoder::Encoder(EncodedNode& node, std::shared_ptr<const CodingPath> containerPath, PendingKey key,
                 const CodingUserInfo& userInfo)
    : node_(&node), containerPath_(std::move(containerPath)), key_(key), userInfo_(&userInfo) {}

const std::shared_ptr<const CodingPath>& Encoder::sharedPath() const {
    if (!path_) {
        // Element encoders key their path by index and member encoders by the name copied into
        // `key_`.
        CodingKey key = key_.isElement ? CodingKey::index(static_cast<int>(key_.index)) : CodingKey::member(key_.name);
        path_ = std::make_shared<const CodingPath>(appending(*containerPath_, std::move(key)));
    }
    return path_;
}

KeyedEncodingContainer Encoder::container() {
    node_->become(EncodedNode::Kind::object);
    return KeyedEncodingContainer(*node_, sharedPath(), *userInfo_);
}

UnkeyedEncodingContainer Encoder::unkeyedContainer() {
    node_->become(EncodedNode::Kind::array);
    return UnkeyedEncodingContainer(*node_, sharedPath(), *userInfo_);
}

void Encoder::encodeNil() { node_->become(EncodedNode::Kind::null); }

void Encoder::encodeEncoded(std::shared_ptr<const coding_detail::EncodedValue> value) {
    node_->become(EncodedNode::Kind::encoded);
    node_->encoded = std::move(value);
}

void Encoder::encodeBool(bool value) {
    node_->become(EncodedNode::Kind::boolean);
    node_->boolean = value;
}

void Encoder::encodeString(std::string_view value) {
    node_->become(EncodedNode::Kind::string);
    node_->string = value;
}

void Encoder::encodeDouble(double value) {
    // JSON has no literal for NaN or infinity, so these throw invalid-value with this encoder's
    // path and leave the node unchanged.
    if (!std::isfinite(value)) {
        throw EncodingError::invalidValue(
            {codingPath(),
             std::string("Unable to encode ") + (std::isnan(value) ? "NaN" : "an infinite number") + " in JSON.",
             std::nullopt});
    }
    node_->become(EncodedNode::Kind::floating);
    node_->floating = value;
}

void Encoder::encodeSigned(std::int64_t value) {
    node_->become(EncodedNode::Kind::signedNumber);
    node_->signedNumber = value;
}

void Encoder::encodeUnsigned(std::uint64_t value) {
    node_->become(EncodedNode::Kind::unsignedNumber);
    node_->unsignedNumber = value;
}

// MARK: KeyedEncodingContainer

KeyedEncodingContainer::KeyedEncodingContainer(EncodedNode& node, std::shared_ptr<const CodingPath> path,
                                               const CodingUserInfo& userInfo)
    : node_(&node), path_(std::move(path)), userInfo_(&userInfo) {}

void KeyedEncodingContainer::encodeNil(std::string_view key) { memberEncoder(key).encodeNil(); }

KeyedEncodingContainer KeyedEncodingContainer::nestedContainer(std::string_view key) {
    return memberEncoder(key).container();
}

UnkeyedEncodingContainer KeyedEncodingContainer::nestedUnkeyedContainer(std::string_view key) {
    return memberEncoder(key).unkeyedContainer();
}

Encoder KeyedEncodingContainer::memberEncoder(std::string_view key) {
    EncodedNode& member = node_->member(key);
    // The key is copied into an owned string because the caller's view may not outlive the member
    // encoder.
    return Encoder(member, path_, {std::string(key), 0, false}, *userInfo_);
}

// MARK: UnkeyedEncodingContainer

UnkeyedEncodingContainer::UnkeyedEncodingContainer(EncodedNode& node, std::shared_ptr<const CodingPath> path,
                                                   const CodingUserInfo& userInfo)
    : node_(&node), path_(std::move(path)), userInfo_(&userInfo) {}

// Counts every element appended so far, including nulls and elements whose encoders were never
// written to.
std::size_t UnkeyedEncodingContainer::count() const { return node_->elements.size(); }

void UnkeyedEncodingContainer::encodeNil() { elementEncoder().encodeNil(); }

KeyedEncodingContainer UnkeyedEncodingContainer::nestedContainer() { return elementEncoder().container(); }

UnkeyedEncodingContainer UnkeyedEncodingContainer::nestedUnkeyedContainer() {
    return elementEncoder().unkeyedContainer();
}

Encoder UnkeyedEncodingContainer::elementEncoder() {
    // Read before appending, so it equals the new element's position: the first element gets 0.
    const std::size_t index = node_->elements.size();
    EncodedNode& element = node_->appendElement();
    return Encoder(element, path_, {{}, index, true}, *userInfo_);
}

}  // namespace tolvane
