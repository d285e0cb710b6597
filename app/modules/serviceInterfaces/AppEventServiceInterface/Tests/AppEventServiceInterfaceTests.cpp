#include "AppEventServiceInterface.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace tolvane {
namespace {

// What a host-app registry and handler look like over these interfaces.
struct Greeting final : AppEvent {
    std::string text;
    explicit Greeting(std::string text) : text(std::move(text)) {}
};
struct Farewell final : AppEvent {};

class GreetingHandler final : public AppEventHandler {
public:
    bool handle(const std::shared_ptr<const AppEvent>& event) override {
        auto greeting = std::dynamic_pointer_cast<const Greeting>(event);
        if (!greeting) return false;
        received.push_back(greeting->text);
        return true;
    }
    std::vector<std::string> received;
};

class InOrderRegistry final : public AppEventHandlerRegistry {
public:
    void registerHandler(std::shared_ptr<AppEventHandler> handler) override {
        std::lock_guard lock(mutex_);
        handlers_.push_back(std::move(handler));
    }
    bool dispatch(std::shared_ptr<const AppEvent> event) override {
        std::vector<std::shared_ptr<AppEventHandler>> handlers;
        {
            std::lock_guard lock(mutex_);
            handlers = handlers_;
        }
        for (const auto& handler : handlers) {
            if (handler->handle(event)) return true;
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<AppEventHandler>> handlers_;
};

TEST(AppEventHandlerRegistry, DeliversAnEventToTheHandlerThatTakesIt) {
    auto registry = std::make_shared<InOrderRegistry>();
    auto handler = std::make_shared<GreetingHandler>();
    registry->registerHandler(handler);
    withDependencies([&](DependencyValues& values) { values.set<AppEventHandlerRegistryDependencyKey>(registry); },
                     [] {
                         auto found = dependency<AppEventHandlerRegistryDependencyKey>();
                         EXPECT_TRUE(found->dispatch(std::make_shared<Greeting>("hello")));
                         EXPECT_FALSE(found->dispatch(std::make_shared<Farewell>()));
                     });
    EXPECT_EQ(handler->received, std::vector<std::string>{"hello"});
}

TEST(AppEventHandlerRegistryDependencyKeyDeathTest, ReadingItInATestWithoutOverrideStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)dependency<AppEventHandlerRegistryDependencyKey>(),
                 "Dependency \"appEventHandlerRegistry\" has no test value: override it in the test before it is used");
}

}  // namespace
}  // namespace tolvane
