#pragma once
// What the extension's commands and command list reach beyond themselves:
// the settings, the host app's local server, and the end of the process.
//
// Read from the dependency container (`ExtensionServicesDependencyKey`): the
// `kiv` program registers `ExtensionServices::ofProcess()` (the extension
// scope's settings service, the process's local-server surroundings, and
// `endExtensionProcess`); tests put their own in force with a
// `DependencyOverride`, and reading it without one stops a test.
#include "LocalServer.h"

#include "DependencyFoundation.h"
#include "SettingsServiceInterface.h"

#include <functional>
#include <memory>
#include <string_view>

namespace tolvane {

struct ExtensionServices {
    std::function<std::shared_ptr<SettingsService>()> settingsService;
    LocalServer::Environment localServer;
    // Ends the process in order; does not return.
    std::function<void()> endProcess;

    static ExtensionServices ofProcess();
};

struct ExtensionServicesDependencyKey {
    using Value = ExtensionServices;
    static constexpr std::string_view name = "extensionServices";
};

// The services in force now.
ExtensionServices extensionServices();

// Ends the extension's process: waits (bounded) for the log's queued lines,
// flushes the standard streams and exits with `status` without running
// static destructors, which would pull the logger and the HTTP client from
// under threads still using them.
[[noreturn]] void endExtensionProcess(int status);

}  // namespace tolvane
