#pragma once
// Three searches over any tree whose caller steers them node by node.
//
// A tree is any type whose nodes have a `children(node)` function (found by
// argument-dependent lookup) that lists their children, in order, as nodes of
// the same type; accessibility elements are one such tree. Each search shows
// nodes to a callback together with their depth and takes a
// `TreeSearchNextStep` back; what a step does depends on the search:
//
// - `traverse(root, visit)`: depth-first, each node before its children. The
//   root has depth 0. `skipDescendants` skips the node's children;
//   `skipDescendantsAndSiblings` skips them and the node's later siblings;
//   `skipSiblings` visits the node's children, then skips its later siblings;
//   `stopSearching` ends the traversal.
// - `children(root, where)`: level by level within each branch, collecting
//   nodes; the root's children have depth 1. `skipDescendants` neither
//   collects nor searches the node; `skipSiblings` collects it and ends the
//   whole search; `skipDescendantsAndSiblings` ends the whole search without
//   collecting it; `continueSearching` searches below it without collecting
//   it; `stopSearching` collects it, does not search below it and goes on.
//   Nodes collected at one level come before those collected below them.
// - `firstChild(root, where)`: traverses each child of the root in turn
//   (depth 1 and down) and gives the first node for which the callback
//   returns `stopSearching`. A skip given for one child of the root does not
//   keep the next child from being searched.
//
// The searches keep no state and call the callback synchronously on the
// caller's thread. They do not guard against cycles: a callback over a tree
// that may have them bounds the depth itself.
#include <concepts>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane {

enum class TreeSearchNextStep { skipDescendants, skipSiblings, skipDescendantsAndSiblings, continueSearching, stopSearching };

template <typename Node>
concept Tree = std::copy_constructible<Node> && requires(const Node& node) {
    { children(node) } -> std::convertible_to<std::vector<Node>>;
};

template <typename Callback, typename Node>
concept TreeSearchCallback = std::is_invocable_r_v<TreeSearchNextStep, Callback&, const Node&, int>;

namespace tree_detail {

// One visit of `traverse`; returns `continueSearching`, `skipSiblings` or
// `stopSearching` to the visit of the parent.
template <typename Node, typename Callback>
TreeSearchNextStep traverseVisit(const Node& node, int depth, Callback& visit) {
    TreeSearchNextStep step = visit(node, depth);
    switch (step) {
        case TreeSearchNextStep::skipDescendants:
            return TreeSearchNextStep::continueSearching;
        case TreeSearchNextStep::skipDescendantsAndSiblings:
            return TreeSearchNextStep::skipSiblings;
        case TreeSearchNextStep::stopSearching:
            return TreeSearchNextStep::stopSearching;
        case TreeSearchNextStep::continueSearching:
        case TreeSearchNextStep::skipSiblings:
            break;
    }
    for (const Node& child : std::vector<Node>(children(node))) {
        TreeSearchNextStep childStep = traverseVisit(child, depth + 1, visit);
        if (childStep == TreeSearchNextStep::stopSearching) return TreeSearchNextStep::stopSearching;
        if (childStep == TreeSearchNextStep::skipSiblings) break;
    }
    return step;
}

// One pass of `children(where:)` over the children of `node`, which have
// depth `depth`. Returns true when the whole search is over.
template <typename Node, typename Callback>
bool collectPass(const Node& node, int depth, Callback& where, std::vector<Node>& collected) {
    std::vector<Node> levelCollected;
    std::vector<Node> remembered;
    bool over = false;
    for (const Node& child : std::vector<Node>(children(node))) {
        TreeSearchNextStep step = where(child, depth);
        if (step == TreeSearchNextStep::skipSiblings) {
            levelCollected.push_back(child);
            over = true;
            break;
        }
        if (step == TreeSearchNextStep::skipDescendantsAndSiblings) {
            over = true;
            break;
        }
        if (step == TreeSearchNextStep::continueSearching) remembered.push_back(child);
        if (step == TreeSearchNextStep::stopSearching) levelCollected.push_back(child);
    }
    collected.insert(collected.end(), levelCollected.begin(), levelCollected.end());
    if (over) return true;
    for (const Node& child : remembered) {
        if (collectPass(child, depth + 1, where, collected)) return true;
    }
    return false;
}

}  // namespace tree_detail

template <Tree Node, TreeSearchCallback<Node> Callback>
void traverse(const Node& root, Callback visit) {
    tree_detail::traverseVisit(root, 0, visit);
}

template <Tree Node, TreeSearchCallback<Node> Callback>
std::vector<Node> children(const Node& root, Callback where) {
    std::vector<Node> collected;
    tree_detail::collectPass(root, 1, where, collected);
    return collected;
}

template <Tree Node, TreeSearchCallback<Node> Callback>
std::optional<Node> firstChild(const Node& root, Callback where) {
    for (const Node& child : std::vector<Node>(children(root))) {
        std::optional<Node> found;
        traverse(child, [&](const Node& node, int depth) {
            TreeSearchNextStep step = where(node, depth + 1);
            if (step == TreeSearchNextStep::stopSearching) found = node;
            return step;
        });
        if (found) return found;
    }
    return std::nullopt;
}

}  // namespace tolvane
