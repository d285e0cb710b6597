/*
 * Builds the process's own services and ends the process. `endProcess` and `settingsService` are
 * closures, so the extension scope is looked up on each call. The logger is flushed before the C
 * streams so its lines reach them before `_Exit` skips destructors and exit handlers.
 */
#include "ExtensionServices.h"

#include "AppExtension.h"
#include "LoggingServiceInterface.h"

#include <cstdio>
#include <cstdlib>

namespace tolvane {

ExtensionServices ExtensionServices::ofProcess() {
    return {
        .settingsService = [] { return AppExtensionScope::shared().settingsService(); },
        .localServer = LocalServer::Environment::ofProcess(),
        .endProcess = [] { endExtensionProcess(0); },
    };
}

ExtensionServices extensionServices() { return dependency<ExtensionServicesDependencyKey>(); }

void endExtensionProcess(int status) {
    defaultLogger()->flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace tolvane
