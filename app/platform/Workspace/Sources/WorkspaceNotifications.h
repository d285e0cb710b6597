#pragma once
// The workspace's notifications about applications becoming active and
// inactive, and the center that hands them to observers.
//
// Observers run on the main queue, one notification at a time in the order
// posted. `post` may be called from any thread; an observer added or removed
// meanwhile is heard or not from the next delivery on.
#include "Dispatch.h"
#include "Reactive.h"
#include "WorkspaceI.h"

#include <functional>
#include <memory>
#include <optional>

namespace tolvane {

struct WorkspaceNotification {
    enum class Name { didActivateApplication, didDeactivateApplication };

    Name name = Name::didActivateApplication;
    // The application the notification is about; none when it carries none.
    std::optional<RunningApplication> application;

    friend bool operator==(const WorkspaceNotification&, const WorkspaceNotification&) = default;
};

class WorkspaceNotificationCenter {
public:
    using Handler = std::function<void(const WorkspaceNotification&)>;

    explicit WorkspaceNotificationCenter(MainQueue& queue = MainQueue::main());
    WorkspaceNotificationCenter(const WorkspaceNotificationCenter&) = delete;
    WorkspaceNotificationCenter& operator=(const WorkspaceNotificationCenter&) = delete;

    // Calls `handler` for every later notification of that name, until the
    // token is cancelled or released.
    [[nodiscard]] AnyCancellable addObserver(WorkspaceNotification::Name name, Handler handler);

    void post(WorkspaceNotification notification);

private:
    struct State;
    MainQueue& queue_;
    std::shared_ptr<State> state_;
};

}  // namespace tolvane
