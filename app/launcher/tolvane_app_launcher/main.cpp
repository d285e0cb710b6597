// tolvane app launcher: starts the host app when Xcode becomes active and
// serves the host app's XPC requests. Runs in the foreground; a systemd user
// unit keeps it running.
#include "AppLauncher.h"

#include "Dispatch.h"

#include <unistd.h>

int main() {
    tolvane::Application::takeOverTerminationSignals();
    tolvane::MainQueue::main().post([] {
        try {
            tolvane::AppLauncher{tolvane::AppLauncherScope::shared()}.start();
        } catch (...) {
            // Logged by the start-up; other threads run, so no static destructors.
            ::_exit(1);
        }
    });
    tolvane::MainQueue::main().run();
    return 0;
}
