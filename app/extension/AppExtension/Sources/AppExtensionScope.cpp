#include "AppExtensionScope.h"

#include "SandboxedFileManager.h"

#include "AppFoundation.h"
#include "Dispatch.h"
#include "LoggingServiceInterface.h"
#include "SettingsService.h"

#include <fmt/format.h>

namespace tolvane {

namespace {

// The suite the main bundle names, else the standard defaults. The fallback
// is silent: the extension's settings then simply start from their defaults.
std::shared_ptr<UserDefaultsI> makeSharedUserDefaults() {
    try {
        if (auto suite = PlatformUserDefaults::shared(Bundle::main())) return suite;
    } catch (const UserDefaultsError&) {
    }
    return PlatformUserDefaults::standard();
}

}  // namespace

AppExtensionScope::AppExtensionScope(Token) : internalState_(InternalState{std::make_shared<ScopeStorage>(), {}}) {}

std::shared_ptr<AppExtensionScope> AppExtensionScope::create(ExternalReporting reporting) {
    auto scope = std::make_shared<AppExtensionScope>(Token{});
    scope->configureLogging(std::move(reporting));
    defaultLogger()->log(fmt::format("Launching Xcode extension (version: {})", version(Bundle::main())));
    return scope;
}

AppExtensionScope& AppExtensionScope::shared() {
    // Never destroyed: commands may still use the scope while the process ends.
    static const std::shared_ptr<AppExtensionScope>* const scope = [] {
        auto* made = new std::shared_ptr<AppExtensionScope>(create());
        registerLiveDependency<SharedUserDefaultsDependencyKey>((*made)->sharedUserDefaults());
        return made;
    }();
    return **scope;
}

void AppExtensionScope::configureLogging(ExternalReporting reporting) {
    const auto replaced = defaultLogger();
    auto logger = DefaultLogger::create(replaced->subsystem(), replaced->category(), fileManager(),
                                        sharedUserDefaults(), std::move(reporting));
    setDefaultLogger(logger);

    // The live value gives its current value at once, so reporting is
    // switched here already, and again at every change.
    auto allowsAnalytics = settingsService()->liveValue(&Settings::allowAnonymousAnalytics);
    auto subscription = allowsAnalytics->sink(bindWeak(logger, [](DefaultLogger& logger, bool allowed) {
        if (allowed) {
            logger.startExternalLogging();
        } else {
            logger.stopExternalLogging();
        }
    }));
    internalState_.mutate([&](InternalState& state) { state.cancellables.insert(std::move(subscription)); });
}

std::any AppExtensionScope::_shared(std::string_view key, const std::type_info& type,
                                    const std::function<std::any()>& build) {
    auto storage = internalState_.get(&InternalState::sharedDependencies);
    return storage->sharedAny(key, type, build);
}

std::shared_ptr<FileManagerI> AppExtensionScope::fileManager() {
    return shared("fileManager",
                  [] { return std::shared_ptr<FileManagerI>(std::make_shared<SandboxedFileManager>()); });
}

std::shared_ptr<UserDefaultsI> AppExtensionScope::sharedUserDefaults() {
    return shared("sharedUserDefaults", [] { return makeSharedUserDefaults(); });
}

std::shared_ptr<SettingsService> AppExtensionScope::settingsService() { return sharedSettingsService(*this); }

}  // namespace tolvane
