#pragma once
// Starting the host app in the background when it is not running yet.
#include "Errors.h"
#include "Workspace.h"

#include <functional>
#include <string>
#include <string_view>

namespace tolvane {

// The launcher's user-defaults switch: stored as false, the launcher does not
// start the host app when Xcode becomes active; absent or true, it does.
inline constexpr std::string_view launchHostAppWhenXcodeDidActivate = "launchHostAppWhenXcodeDidActivate";

namespace OpenHostApp {

// Turns a failure message into the error the caller wants thrown.
using ErrorHandler = std::function<AnyError(const std::string& message)>;

// Starts the host app named by "HOST_APP_BUNDLE_IDENTIFIER" in the main
// bundle's Info.plist, without bringing it to the front, unless an application
// with that identifier already runs. Returns once the start has been asked
// for, without waiting for it. Throws what `errorHandler` makes of the message
// when the identifier cannot be read or the host app is not installed (both
// are logged through `defaultLogger()` first).
//
// Keeps no state: safe to call from any thread, and concurrent calls are
// independent. Tests pass a workspace of their own.
void openHostApp(const ErrorHandler& errorHandler, WorkspaceI& workspace = sharedWorkspace());

}  // namespace OpenHostApp

}  // namespace tolvane
