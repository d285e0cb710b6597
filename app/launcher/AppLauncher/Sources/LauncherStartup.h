#pragma once
// The launcher's start-up: the application object with its delegate, and
// `AppLauncher`, which builds and wires everything once.
#include "AppLauncherScope.h"
#include "AppLauncherXPCService.h"
#include "XcodeActivityMonitor.h"

#include <memory>

namespace tolvane {

// Keeps the launcher's long-lived objects for the life of the process.
class AppDelegate {
public:
    std::shared_ptr<XcodeActivityMonitor> xcodeMonitor;
    std::shared_ptr<AppLauncherXPCService> xpcService;
    std::shared_ptr<ServiceDelegate> serviceDelegate;
    std::shared_ptr<XPCListener> listener;

    // Both run on the main thread.
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
};

// The application object: its loop is the main queue on the main thread.
class Application {
public:
    static Application& shared();

    // Call first thing in `main`, before any thread starts: SIGTERM and
    // SIGINT are then taken by the loop (a request to quit) instead of
    // killing the process.
    static void takeOverTerminationSignals();

    void setDelegate(std::shared_ptr<AppDelegate> delegate);

    // Tells the delegate that launching finished and runs the main queue
    // until the process ends. Call on the main thread.
    void run();

    // Tells the delegate, then ends the process with status 0 at once.
    [[noreturn]] void terminate();

private:
    std::shared_ptr<AppDelegate> delegate_;
};

struct AppLauncher {
    AppLauncherScope& scope;

    // Builds the monitor, the XPC service and its listener, starts them and
    // runs the application loop; returns only if the loop ends. Runs on the
    // main thread. Throws `XPCServiceError` (logged) when the listener
    // cannot listen: the runtime folder is not private, or another launcher
    // already answers for the service.
    void start();
};

}  // namespace tolvane
