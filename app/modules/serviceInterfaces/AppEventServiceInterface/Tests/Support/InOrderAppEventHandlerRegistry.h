#pragma once
// A registry as the host app may build one, for tests (also those of other
// modules): handlers are offered each event in the order they were
// registered, until one takes it. Safe to use from any thread; handlers run
// on the dispatching thread, outside the registry's lock.
#include "AppEventServiceInterface.h"

#include <memory>
#include <mutex>
#include <vector>

namespace tolvane::testing {

class InOrderAppEventHandlerRegistry final : public AppEventHandlerRegistry {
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

}  // namespace tolvane::testing
