/*
 * Tests for bindWeak, which wraps a member function, or a callable taking the object first, around
 * an owner held only weakly. Each call locks the owner for as long as it runs. Calling a binding
 * returns whether it ran, or an optional result for a function with a value, and expired reports
 * whether the owner is gone. A binding can start from a shared pointer, a weak pointer, a raw or
 * derived this, and it can hold move-only state and run as a task.
 */
#include "Dispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {
namespace {

// Deriving from enable_shared_from_this lets the weak-pointer row get weak_from_this. The rows
// that bind a raw this reach the object only because a shared pointer owns it; an unowned object
// is never reached.
class Counter : public std::enable_shared_from_this<Counter> {
public:
    void add(int amount) { total += amount; }
    int doubled(int value) const { return 2 * value; }
    int total = 0;
};

class DerivedCounter final : public Counter {};

// Each row binds in one of the ways the code does, then calls while the owner
// lives and once more after it is gone.
struct BindingCase {
    std::string name;
    // bind turns the owner into a binding typed as a function of an int, returning whether the
    // call ran.
    std::function<std::function<bool(int)>(const std::shared_ptr<Counter>&)> bind;
};

TEST(WeakBinding, RunsWhileTheOwnerLivesAndNothingAfterwards) {
    const std::vector<BindingCase> cases = {
        {"member function, shared pointer",
         [](const std::shared_ptr<Counter>& owner) { return bindWeak(owner, &Counter::add); }},
        {"member function, weak pointer",
         [](const std::shared_ptr<Counter>& owner) { return bindWeak(owner->weak_from_this(), &Counter::add); }},
        {"member function, this",
         [](const std::shared_ptr<Counter>& owner) { return bindWeak(owner.get(), &Counter::add); }},
        {"lambda with the owner first",
         [](const std::shared_ptr<Counter>& owner) {
             // This lambda multiplies by 10, so after calls with 1 and 2 its total is 30. The
             // member-function rows reach 3.
             return bindWeak(owner, [](Counter& counter, int amount) { counter.total += 10 * amount; });
         }},
        {"this of a derived class",
         [](const std::shared_ptr<Counter>& owner) {
             // Every owner is made as a DerivedCounter, so this downcast is valid in each row.
             return bindWeak(static_cast<DerivedCounter*>(owner.get()), &DerivedCounter::add);
         }},
    };
    for (const auto& row : cases) {
        std::shared_ptr<Counter> owner = std::make_shared<DerivedCounter>();
        std::function<bool(int)> bound = row.bind(owner);
        EXPECT_TRUE(bound(1)) << row.name;
        EXPECT_TRUE(bound(2)) << row.name;
        EXPECT_TRUE(owner->total == 3 || owner->total == 30) << row.name << ": " << owner->total;
        // A use count of 1 between calls shows the binding keeps no strong reference of its own.
        EXPECT_EQ(owner.use_count(), 1) << row.name << ": the binding holds its owner weakly";

        std::weak_ptr<Counter> watch = owner;
        owner.reset();
        EXPECT_TRUE(watch.expired()) << row.name;
        // Once the owner is gone, the call neither runs nor touches anything, and it returns
        // false.
        EXPECT_FALSE(bound(5)) << row.name << ": ran after its owner was gone";
    }
}

TEST(WeakBinding, AResultComesBackWhileTheOwnerLives) {
    auto owner = std::make_shared<Counter>();
    const auto doubled = bindWeak(owner, &Counter::doubled);
    // A function with a result comes back as an optional: 42 while the owner lives, nullopt
    // afterwards.
    EXPECT_EQ(doubled(21), std::optional<int>(42));
    EXPECT_FALSE(doubled.expired());
    owner.reset();
    EXPECT_EQ(doubled(21), std::nullopt);
    EXPECT_TRUE(doubled.expired());
}

TEST(WeakBinding, KeepsTheOwnerAliveForTheLengthOfACall) {
    auto owner = std::make_shared<Counter>();
    std::weak_ptr<Counter> watch = owner;
    bool aliveAfterRelease = false;
    // The lambda drops the last outside reference mid-call. The object still lives because the
    // binding holds it for the whole call, and it expires only after the call returns.
    auto bound = bindWeak(owner, [&](Counter&) {
        owner.reset();  // the last outside holder lets go during the call
        aliveAfterRelease = !watch.expired();
    });
    EXPECT_TRUE(bound());
    EXPECT_TRUE(aliveAfterRelease);
    EXPECT_TRUE(watch.expired());
}

TEST(WeakBinding, AnObjectNoSharedPointerOwnsIsNeverReached) {
    Counter unowned;
    // No shared pointer owns unowned, so the binding is expired at once, and calls return false
    // without changing total.
    auto bound = bindWeak(&unowned, &Counter::add);
    EXPECT_TRUE(bound.expired());
    EXPECT_FALSE(bound(1));
    EXPECT_EQ(unowned.total, 0);
}

TEST(WeakBinding, AMoveOnlyJobRunsOnTheTaskPool) {
    auto owner = std::make_shared<Counter>();
    // The binding holds a move-only capture, so it is moved into spawn. A task value of true means
    // the call ran while the owner lived.
    auto job = bindWeak(owner, [value = std::make_unique<int>(7)](Counter& counter) { counter.add(*value); });
    EXPECT_TRUE(spawn(std::move(job)).value());
    EXPECT_EQ(owner->total, 7);
}

}  // namespace
}  // namespace tolvane
