#pragma once
// The launcher's dependency scope: one per process, made on first use and
// kept until the process ends.
//
// Making it builds its shared user defaults, installs a `DefaultLogger` as
// the process-wide logger and logs the launch line. The launcher's bundle
// names no shared suite, so its user defaults are the standard ones (with a
// logged fallback line), where the launch switch and the logger's keys live.
// It offers no settings service: the launcher never reads the settings.
//
// Safe to use from any thread.
#include "AppFoundation.h"
#include "ConcurrencyFoundation.h"
#include "DependencyFoundation.h"
#include "FoundationInterfaces.h"

#include <memory>
#include <string_view>

namespace tolvane {

class AppLauncherScope final : public UserDefaultsProviding, public FileManagerProviding {
    struct Token {};

public:
    // The process's scope; the first call makes it and registers its user
    // defaults as the container's live shared user defaults.
    static AppLauncherScope& shared();

    // A new scope over the launcher's bundle (what `shared` makes once).
    static std::shared_ptr<AppLauncherScope> create(Bundle launcherBundle = Bundle::main());

    AppLauncherScope(Token, Bundle launcherBundle);

    // The keyed lookup of every scope (the static `shared` above hides it otherwise).
    using BaseProviding::shared;

    std::any _shared(std::string_view key, const std::type_info& type,
                     const std::function<std::any()>& build) override;

    // Kept under "sharedUserDefaults".
    std::shared_ptr<UserDefaultsI> sharedUserDefaults() override;
    // The default file manager, fetched on every call and never kept.
    std::shared_ptr<FileManagerI> fileManager() override;

    static constexpr std::string_view sharedUserDefaultsFallbackMessage =
        "Failed to load shared UserDefaults, falling back to standard UserDefaults. This may cause issues with data "
        "consistency.";

private:
    struct InternalState {
        std::shared_ptr<ScopeStorage> sharedDependencies;
    };

    std::shared_ptr<UserDefaultsI> makeSharedUserDefaults() const;

    Atomic<InternalState> internalState_;
    const Bundle launcherBundle_;
};

}  // namespace tolvane
