/*
 * Keeps observers in a shared State, keyed by ids that only increase. `post` queues the delivery
 * on the main queue, and both cancellation and delivery reach the State through `bindWeak` on
 * `state_`.
 */
#include "WorkspaceNotifications.h"

#include "Dispatch.h"

#include <map>
#include <vector>

namespace tolvane {

struct WorkspaceNotificationCenter::State {
    std::mutex mutex;
    std::uint64_t lastObserver = 0;
    std::map<std::uint64_t, std::pair<WorkspaceNotification::Name, Handler>> observers;
};

WorkspaceNotificationCenter::WorkspaceNotificationCenter(MainQueue& queue)
    : queue_(queue), state_(std::make_shared<State>()) {}

AnyCancellable WorkspaceNotificationCenter::addObserver(WorkspaceNotification::Name name, Handler handler) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(state_->mutex);
        id = ++state_->lastObserver;
        state_->observers.emplace(id, std::pair{name, std::move(handler)});
    }
    return AnyCancellable(bindWeak(state_, [id](State& state) {
        std::lock_guard lock(state.mutex);
        state.observers.erase(id);
    }));
}

void WorkspaceNotificationCenter::post(WorkspaceNotification notification) {
    queue_.post(bindWeak(state_, [notification = std::move(notification)](State& state) {
        // Handlers are copied under the lock and called after it is released, so a handler may add
        // or cancel observers without deadlocking.
        std::vector<Handler> handlers;
        {
            std::lock_guard lock(state.mutex);
            for (const auto& [id, observer] : state.observers) {
                if (observer.first == notification.name) handlers.push_back(observer.second);
            }
        }
        for (const auto& handler : handlers) handler(notification);
    }));
}

}  // namespace tolvane
