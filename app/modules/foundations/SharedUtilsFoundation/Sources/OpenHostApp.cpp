/*
 * Starts the host app in the background through a workspace: read the identifier from the main
 * bundle, stop if an app with that identifier runs, otherwise locate and open it. Both failure
 * paths log the message and then throw whatever the caller's handler makes of it.
 */
#include "OpenHostApp.h"

#include "Bundles.h"
#include "LoggingServiceInterface.h"

#include <algorithm>

namespace tolvane {

namespace {

// Logs at error level, then throws the handler's error; marked noreturn so each caller continues
// only on the success path.
[[noreturn]] void fail(const OpenHostApp::ErrorHandler& errorHandler, const std::string& message) {
    defaultLogger()->error(message);
    errorHandler(message).rethrow();
}

}  // namespace

void OpenHostApp::openHostApp(const ErrorHandler& errorHandler, WorkspaceI& workspace) {
    // Read directly, not through the accessor: a missing key must fail, not
    // fall back to a default identifier.
    auto hostAppBundleId = Bundle::main().string("HOST_APP_BUNDLE_IDENTIFIER");
    if (!hostAppBundleId) fail(errorHandler, "Could not read `HOST_APP_BUNDLE_IDENTIFIER` from the plist.");

    // Matching is exact and case-sensitive, and one running match is enough to skip the launch and
    // the location lookup.
    auto running = workspace.runningApplications();
    if (std::ranges::any_of(running, [&](const RunningApplication& app) {
            return app.bundleIdentifier == *hostAppBundleId;
        })) {
        defaultLogger()->log("Host app is already running, skipping launch");
        return;
    }

    auto location = workspace.applicationLocation(*hostAppBundleId);
    if (!location) fail(errorHandler, "tolvane could not be located in the Applications folder.");

    defaultLogger()->info("Opening tolvane");
    workspace.openApplicationInBackground(*location);
}

}  // namespace tolvane
