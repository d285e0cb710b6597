#pragma once
// Application activation on an X11 desktop.
//
// One thread watches the root window's `_NET_ACTIVE_WINDOW`, which the window
// manager sets to the focused window. When it changes to another window, the
// window's `_NET_WM_PID` names its process, and the process's program names
// its application (see `SystemWorkspace`). Then, on the main queue:
// did-deactivate for the application that was active, when it is another
// process, and did-activate for the new one. A window without a PID, None, a
// window already destroyed or a process already gone is no application: the
// previous one is deactivated and nothing is activated. Another window of the
// same application repeats did-activate without a did-deactivate. The
// frontmost application is the one the watcher last saw, read the same way
// when it starts.
//
// Without a display (DISPLAY unset, or no server to connect to) it logs that
// once (category "Workspace") and stays idle: nothing is in front and nothing
// is announced. A server that goes away ends the watch the same way, logged
// once. Safe to use from any thread; made by `create`, and its thread stops
// when the last reference goes.
#include "ApplicationActivation.h"

#include <memory>
#include <optional>
#include <string>

namespace tolvane {

class X11ApplicationActivation final : public ApplicationActivationI {
    struct Token {};

public:
    // `display` names an X display (":0"); none reads DISPLAY.
    static std::shared_ptr<X11ApplicationActivation> create(std::optional<std::string> display = std::nullopt,
                                                            MainQueue& queue = MainQueue::main());

    X11ApplicationActivation(Token, MainQueue& queue);
    ~X11ApplicationActivation() override;

    std::optional<RunningApplication> frontmostApplication() const override;
    WorkspaceNotificationCenter& notificationCenter() override { return center_; }

    // True while connected to a display and watching it.
    bool isWatching() const;

private:
    struct Watcher;
    WorkspaceNotificationCenter center_;
    std::unique_ptr<Watcher> watcher_;
};

}  // namespace tolvane
