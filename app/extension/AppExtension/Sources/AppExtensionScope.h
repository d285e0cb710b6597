#pragma once
// The extension's dependency scope: one per process, made on first use (by
// the command list, a command or the local-server client) and kept until the
// process ends. It builds each shared service once and hands it out by key:
//   "fileManager"         a `SandboxedFileManager` over the default manager
//   "sharedUserDefaults"  the shared suite named in the main bundle's
//                         Info.plist, else (silently) the standard defaults
//   "settingsService"     the settings store over those two
//
// Making it also sets up the process's logging: it installs a
// `DefaultLogger` (with the subsystem and category of the logger it
// replaces) as `defaultLogger()`, switches that logger's crash and usage
// reporting on and off with the "allowAnonymousAnalytics" setting for as long
// as the scope lives (the current value at once, then every change), and
// logs "Launching Xcode extension (version: <CFBundleVersion>)".
//
// Builders run under the storage's recursive lock, inside the scope's
// one-time making: they use the scope being built, never `shared()` (which
// would wait for itself), and never wait for another thread that uses the
// scope.
//
// Safe to use from any thread.
#include "ConcurrencyFoundation.h"
#include "DependencyFoundation.h"
#include "FoundationInterfaces.h"
#include "LoggingService.h"
#include "Reactive.h"
#include "SettingsServiceInterface.h"

#include <memory>

namespace tolvane {

class AppExtensionScope final : public UserDefaultsProviding,
                                public FileManagerProviding,
                                public SettingsServiceProviding {
    struct Token {};

public:
    // The process's scope; the first call makes it (once, however many
    // threads ask at the same moment) and registers its shared user defaults
    // as the container's live shared user defaults.
    static AppExtensionScope& shared();

    // A new scope whose logger reports through `reporting` (what `shared`
    // makes once, with the build's reporting clients).
    static std::shared_ptr<AppExtensionScope> create(
        ExternalReporting reporting = ExternalReporting::fromBundle(Bundle::main()));

    explicit AppExtensionScope(Token);
    AppExtensionScope(const AppExtensionScope&) = delete;
    AppExtensionScope& operator=(const AppExtensionScope&) = delete;

    // The keyed lookup of every scope (the static `shared` above hides it otherwise).
    using BaseProviding::shared;

    std::any _shared(std::string_view key, const std::type_info& type,
                     const std::function<std::any()>& build) override;

    std::shared_ptr<FileManagerI> fileManager() override;
    std::shared_ptr<UserDefaultsI> sharedUserDefaults() override;
    std::shared_ptr<SettingsService> settingsService() override;

private:
    struct InternalState {
        std::shared_ptr<ScopeStorage> sharedDependencies;
        // Holds the analytics subscription for the life of the scope.
        CancellableSet cancellables;
    };

    void configureLogging(ExternalReporting reporting);

    Atomic<InternalState> internalState_;
};

}  // namespace tolvane
