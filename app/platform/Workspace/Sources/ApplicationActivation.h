#pragma once
// Which application is in front, and the notifications as that changes: the
// interface, and a fake for tests. `X11ApplicationActivation` is this
// machine's implementation.
#include "WorkspaceNotifications.h"

#include <mutex>
#include <optional>

namespace tolvane {

// Where the frontmost application and the activation notifications come
// from. Implementations are safe to use from any thread.
class ApplicationActivationI {
public:
    virtual ~ApplicationActivationI() = default;
    // The application in front now, as last seen; none when unknown.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    virtual WorkspaceNotificationCenter& notificationCenter() = 0;
};

// Activation for tests: the frontmost application is what the test sets, and
// the test posts the notifications itself through the center.
class FakeApplicationActivation final : public ApplicationActivationI {
public:
    explicit FakeApplicationActivation(MainQueue& queue = MainQueue::main()) : center_(queue) {}

    void setFrontmostApplication(std::optional<RunningApplication> application);
    std::optional<RunningApplication> frontmostApplication() const override;
    WorkspaceNotificationCenter& notificationCenter() override { return center_; }

private:
    mutable std::mutex mutex_;
    std::optional<RunningApplication> frontmost_;
    WorkspaceNotificationCenter center_;
};

}  // namespace tolvane
