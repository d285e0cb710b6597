#pragma once
// The tree an `Encoder` writes into, and the writer that turns it into text
// without building a parsed document first.
#include "JSONWriter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvane::coding_detail {

class EncodedTree;
struct EncodedValue;

// One value of the document being built. Its tree owns every node until the
// tree goes, so containers handed out earlier stay valid while a parent grows
// and children that are replaced simply stop being reachable.
// A value that was never written reads as an empty object.
struct EncodedNode {
    // `encoded`: a value encoded earlier, held as it is (`encoded`).
    enum class Kind { unset, null, boolean, signedNumber, unsignedNumber, floating, string, object, array, encoded };

    Kind kind = Kind::unset;
    bool boolean = false;
    std::int64_t signedNumber = 0;
    std::uint64_t unsignedNumber = 0;
    double floating = 0;
    std::string string;
    std::vector<std::pair<std::string, EncodedNode*>> members;
    // Every member's key is past the one before it.
    bool membersAscending = true;
    // Member positions by name, kept once an object holds many members.
    std::unordered_map<std::string, std::size_t> memberIndex;
    std::vector<EncodedNode*> elements;
    std::shared_ptr<const EncodedValue> encoded;
    EncodedTree* tree = nullptr;

    // The room a container gets with its first member or element.
    static constexpr std::size_t smallContainer = 4;

    void become(Kind newKind);
    // A fresh value for the member, in the place of an earlier one of the
    // same name.
    EncodedNode& member(std::string_view key);
    std::optional<std::size_t> findMember(std::string_view key);
    EncodedNode& appendElement();
    // The value this node stands for: the held value's root for an
    // `encoded` node, else the node itself.
    const EncodedNode& resolved() const;
};

// A value encoded once, shared by every tree it is written into and never
// changed, with the texts it was written as, by form and depth (pretty text
// is indented for where it sits), so that a later write in the same form
// copies the text rather than writing the value again. Only the texts grow,
// under their own lock.
struct EncodedValue {
    explicit EncodedValue(std::shared_ptr<const EncodedNode> root) : root(std::move(root)) {}

    const std::shared_ptr<const EncodedNode> root;

    // The text kept for that form and depth; none when it was never written so.
    std::shared_ptr<const std::string> keptText(JSONOutputFormatting formatting, std::size_t depth) const;
    void keepText(JSONOutputFormatting formatting, std::size_t depth, std::shared_ptr<const std::string> text) const;

private:
    struct Text {
        JSONOutputFormatting formatting;
        std::size_t depth;
        std::shared_ptr<const std::string> text;
    };
    mutable std::mutex mutex_;
    mutable std::vector<Text> texts_;
};

// The nodes of one encoded value, made in blocks: a document of thousands of
// values costs a few allocations for its nodes, not one each.
class EncodedTree {
public:
    EncodedTree() { root_ = &makeNode(); }
    EncodedTree(const EncodedTree&) = delete;
    EncodedTree& operator=(const EncodedTree&) = delete;

    EncodedNode& root() { return *root_; }
    EncodedNode& makeNode();

private:
    // Blocks double from a few nodes, so a small value stays cheap.
    static constexpr std::size_t firstBlockSize = 4;
    static constexpr std::size_t largestBlockSize = 256;
    std::vector<std::unique_ptr<EncodedNode[]>> blocks_;
    std::size_t lastBlockSize_ = 0;
    std::size_t usedInLastBlock_ = 0;
    EncodedNode* root_ = nullptr;
};

// The tree's text, byte for byte what `writeJSON` gives for its document.
std::string writeEncoded(const EncodedNode& root, JSONOutputFormatting formatting);
// The object's text with only the members `keep` takes, and the members of
// `added` (an object) among them.
std::string writeEncodedObject(const EncodedNode& root, JSONOutputFormatting formatting,
                               const std::function<bool(std::string_view)>& keep, const nlohmann::ordered_json& added);
// The tree as a parsed document, members in the order written.
nlohmann::ordered_json toJSONDocument(const EncodedNode& root);

}  // namespace tolvane::coding_detail
