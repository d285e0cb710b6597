/*
 * Checks that a handler written against the app-event interfaces receives events dispatched
 * through a registry read from the dependency container. It also checks that reading that
 * registry's key in a test, without an override, ends the process with a message naming the key.
 * GreetingHandler takes only Greeting events.
 */
#include "AppEventServiceInterface.h"
#include "InOrderAppEventHandlerRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane {
namespace {

// What a host-app handler looks like over these interfaces.
struct Greeting final : AppEvent {
    std::string text;
    explicit Greeting(std::string text) : text(std::move(text)) {}
};
struct Farewell final : AppEvent {};

class GreetingHandler final : public AppEventHandler {
public:
    bool handle(const std::shared_ptr<const AppEvent>& event) override {
        // The cast is null for any other event type, so a Farewell is declined and its dispatch
        // returns false.
        auto greeting = std::dynamic_pointer_cast<const Greeting>(event);
        if (!greeting) return false;
        received.push_back(greeting->text);
        return true;
    }
    // Texts of the greetings taken, in order; written without a lock, since these tests dispatch
    // from one thread.
    std::vector<std::string> received;
};

TEST(AppEventHandlerRegistry, DeliversAnEventToTheHandlerThatTakesIt) {
    auto registry = std::make_shared<testing::InOrderAppEventHandlerRegistry>();
    auto handler = std::make_shared<GreetingHandler>();
    registry->registerHandler(handler);
    // The override holds only while the second lambda runs; the registry is read inside it.
    withDependencies([&](DependencyValues& values) { values.set<AppEventHandlerRegistryDependencyKey>(registry); },
                     [] {
                         auto found = dependency<AppEventHandlerRegistryDependencyKey>();
                         EXPECT_TRUE(found->dispatch(std::make_shared<Greeting>("hello")));
                         EXPECT_FALSE(found->dispatch(std::make_shared<Farewell>()));
                     });
    EXPECT_EQ(handler->received, std::vector<std::string>{"hello"});
}

TEST(AppEventHandlerRegistryDependencyKeyDeathTest, ReadingItInATestWithoutOverrideStops) {
    // The "threadsafe" style runs the death statement in a freshly started copy of the test
    // binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)dependency<AppEventHandlerRegistryDependencyKey>(),
                 "Dependency \"appEventHandlerRegistry\" has no test value: override it in the test before it is used");
}

}  // namespace
}  // namespace tolvane
