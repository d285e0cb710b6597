/*
 * Tests the generic tree searches on a small in-memory tree whose nodes compare by name. A
 * Steering callback answers a chosen step per node and records each visit as name@depth, so each
 * case pins down both the visiting order and the result. traverse walks depth-first starting from
 * the root itself. The children search goes level by level below the root, collecting the nodes
 * answered stopSearching. firstChild runs a separate depth-first walk under each child of the root
 * and returns the first node answered stopSearching.
 */
#include "AccessibilityFoundation.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tolvane {
namespace {

struct Named {
    std::string name;
    std::vector<Named> kids;
    friend bool operator==(const Named& a, const Named& b) { return a.name == b.name; }
};
// This free function is what lets Named satisfy Tree, which the static_assert checks.
std::vector<Named> children(const Named& node) { return node.kids; }
static_assert(Tree<Named>);

// R has children A and B; A has the child A1.
const Named tree{"R", {{"A", {{"A1", {}}}}, {"B", {}}}};

using Step = TreeSearchNextStep;

// Answers one step per node name, `otherwise` for the rest, and records what
// it was shown as "name@depth".
struct Steering {
    std::map<std::string, Step> steps;
    Step otherwise = Step::continueSearching;
    std::vector<std::string> shown;

    auto callback() {
        return [this](const Named& node, int depth) {
            shown.push_back(node.name + "@" + std::to_string(depth));
            auto found = steps.find(node.name);
            return found == steps.end() ? otherwise : found->second;
        };
    }
};

std::vector<std::string> names(const std::vector<Named>& nodes) {
    std::vector<std::string> result;
    for (const auto& node : nodes) result.push_back(node.name);
    return result;
}

struct SearchCase {
    const char* label;
    std::map<std::string, Step> steps;
    Step otherwise;
    std::vector<std::string> shown;
    std::vector<std::string> result;  // the collected nodes, or the found one
};

TEST(TreeSearch, TraverseGoesDepthFirstAndHonoursEachStep) {
    // skipSiblings still visits the node's descendants but not its later siblings, and
    // skipDescendants does the reverse. stopSearching ends the whole walk even from deep down, so
    // B is never visited after A1.
    const SearchCase cases[] = {
        {"continue everywhere", {}, Step::continueSearching, {"R@0", "A@1", "A1@2", "B@1"}, {}},
        {"skipSiblings for A", {{"A", Step::skipSiblings}}, Step::continueSearching, {"R@0", "A@1", "A1@2"}, {}},
        {"skipDescendants for A", {{"A", Step::skipDescendants}}, Step::continueSearching, {"R@0", "A@1", "B@1"}, {}},
        {"skipDescendantsAndSiblings for A",
         {{"A", Step::skipDescendantsAndSiblings}},
         Step::continueSearching,
         {"R@0", "A@1"},
         {}},
        {"stopSearching for A", {{"A", Step::stopSearching}}, Step::continueSearching, {"R@0", "A@1"}, {}},
        {"stopSearching for A1", {{"A1", Step::stopSearching}}, Step::continueSearching, {"R@0", "A@1", "A1@2"}, {}},
        {"skipDescendants for R", {{"R", Step::skipDescendants}}, Step::continueSearching, {"R@0"}, {}},
    };
    for (const auto& c : cases) {
        Steering steering{c.steps, c.otherwise};
        traverse(tree, steering.callback());
        EXPECT_EQ(steering.shown, c.shown) << c.label;
    }
}

TEST(TreeSearch, ChildrenWhereCollectsLevelByLevel) {
    // Here stopSearching collects the node and does not descend, while continueSearching descends
    // without collecting. skipSiblings collects and ends the search, skipDescendantsAndSiblings
    // ends it without collecting, and skipDescendants does neither. The root is never shown.
    const SearchCase cases[] = {
        {"continue for A, stop for the rest",
         {{"A", Step::continueSearching}},
         Step::stopSearching,
         {"A@1", "B@1", "A1@2"},
         {"B", "A1"}},
        {"skipSiblings for A ends the search with A", {{"A", Step::skipSiblings}}, Step::stopSearching, {"A@1"}, {"A"}},
        {"skipDescendantsAndSiblings for A ends it without A",
         {{"A", Step::skipDescendantsAndSiblings}},
         Step::stopSearching,
         {"A@1"},
         {}},
        {"skipSiblings for A1 keeps what the level above collected",
         {{"A", Step::continueSearching}, {"A1", Step::skipSiblings}},
         Step::stopSearching,
         {"A@1", "B@1", "A1@2"},
         {"B", "A1"}},
        {"skipDescendants for A neither collects nor searches it",
         {{"A", Step::skipDescendants}},
         Step::stopSearching,
         {"A@1", "B@1"},
         {"B"}},
        {"continue everywhere collects nothing", {}, Step::continueSearching, {"A@1", "B@1", "A1@2"}, {}},
    };
    for (const auto& c : cases) {
        Steering steering{c.steps, c.otherwise};
        // Qualified: the local `children(node)` would hide the search.
        EXPECT_EQ(names(tolvane::children(tree, steering.callback())), c.result) << c.label;
        EXPECT_EQ(steering.shown, c.shown) << c.label;
    }
}

TEST(TreeSearch, FirstChildTraversesEachChildOfTheRoot) {
    // Each child of the root gets its own walk, so a step that ends A's walk still lets B be
    // searched; the root is never shown.
    const SearchCase cases[] = {
        {"stop at A1", {{"A1", Step::stopSearching}}, Step::continueSearching, {"A@1", "A1@2"}, {"A1"}},
        {"stop at B", {{"B", Step::stopSearching}}, Step::continueSearching, {"A@1", "A1@2", "B@1"}, {"B"}},
        {"a skip for A does not keep B from being searched",
         {{"A", Step::skipDescendantsAndSiblings}, {"B", Step::stopSearching}},
         Step::continueSearching,
         {"A@1", "B@1"},
         {"B"}},
        {"nothing found", {}, Step::continueSearching, {"A@1", "A1@2", "B@1"}, {}},
    };
    for (const auto& c : cases) {
        Steering steering{c.steps, c.otherwise};
        auto found = firstChild(tree, steering.callback());
        // The optional result is compared as a list of names, with an empty list standing for
        // nothing found.
        EXPECT_EQ(found ? std::vector{found->name} : std::vector<std::string>{}, c.result) << c.label;
        EXPECT_EQ(steering.shown, c.shown) << c.label;
    }
}

}  // namespace
}  // namespace tolvane
