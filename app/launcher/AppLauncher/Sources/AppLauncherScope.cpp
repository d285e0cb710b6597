#include "AppLauncherScope.h"

#include "LoggingService.h"
#include "LoggingServiceInterface.h"

#include <fmt/format.h>

namespace tolvane {

AppLauncherScope::AppLauncherScope(Token, Bundle launcherBundle)
    : internalState_(InternalState{std::make_shared<ScopeStorage>()}), launcherBundle_(std::move(launcherBundle)) {}

std::shared_ptr<AppLauncherScope> AppLauncherScope::create(Bundle launcherBundle) {
    auto scope = std::make_shared<AppLauncherScope>(Token{}, std::move(launcherBundle));
    auto initial = defaultLogger();
    // Building the user defaults logs the fallback line through the initial logger.
    auto userDefaults = scope->sharedUserDefaults();
    // The launcher never starts external reporting, so its logger carries no
    // reporting clients (and the program loads no HTTP library).
    setDefaultLogger(DefaultLogger::create(initial->subsystem(), initial->category(), scope->fileManager(),
                                           std::move(userDefaults), ExternalReporting{}));
    defaultLogger()->log(fmt::format("Launching app launcher (version: {})", version(Bundle::main())));
    return scope;
}

AppLauncherScope& AppLauncherScope::shared() {
    // Never destroyed: other threads use the scope while the process ends.
    static AppLauncherScope* const scope = [] {
        auto* made = new std::shared_ptr<AppLauncherScope>(create());
        registerLiveDependency<SharedUserDefaultsDependencyKey>((*made)->sharedUserDefaults());
        return made->get();
    }();
    return *scope;
}

std::any AppLauncherScope::_shared(std::string_view key, const std::type_info& type,
                                   const std::function<std::any()>& build) {
    auto storage = internalState_.value().sharedDependencies;
    return storage->sharedAny(key, type, build);
}

std::shared_ptr<UserDefaultsI> AppLauncherScope::sharedUserDefaults() {
    return shared("sharedUserDefaults", [this] { return makeSharedUserDefaults(); });
}

std::shared_ptr<FileManagerI> AppLauncherScope::fileManager() { return defaultFileManager(*this); }

std::shared_ptr<UserDefaultsI> AppLauncherScope::makeSharedUserDefaults() const {
    try {
        if (auto suite = PlatformUserDefaults::shared(launcherBundle_)) return suite;
        defaultLogger()->error(sharedUserDefaultsFallbackMessage);
    } catch (...) {
        defaultLogger()->error(sharedUserDefaultsFallbackMessage, AnyError::current());
    }
    return PlatformUserDefaults::standard();
}

}  // namespace tolvane
