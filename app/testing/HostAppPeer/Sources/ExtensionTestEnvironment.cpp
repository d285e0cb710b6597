/*
 * Builds the extension's Info dictionary from ExtensionBundleInfo and installs it as the main
 * bundle for the environment's lifetime.
 */
#include "ExtensionTestEnvironment.h"

namespace tolvane::testing {

Bundle ExtensionTestEnvironment::extensionBundle(const ExtensionBundleInfo& info) {
    InfoDictionary dictionary{
        {"CFBundleIdentifier", PropertyListValue("dev.quorin.tolvane.Extension")},
        {"HOST_APP_BUNDLE_IDENTIFIER", PropertyListValue(std::string(hostAppBundleIdentifier))},
    };
    // Left out when version holds no value, so a test can check a bundle without CFBundleVersion.
    if (info.version) dictionary.emplace("CFBundleVersion", PropertyListValue(*info.version));
    // Both suite names go in, or neither does.
    if (info.namesSuites) {
        dictionary.emplace("UserDefaultsSharedSuiteName", PropertyListValue(std::string(sharedSuite)));
        dictionary.emplace("DebugUserDefaultsSharedSuiteName", PropertyListValue(std::string(debugSuite)));
    }
    return Bundle::withInfoDictionary(std::move(dictionary));
}

// home_ is declared first, so the temporary home exists before the main bundle is swapped in and
// is destroyed after it.
ExtensionTestEnvironment::ExtensionTestEnvironment(const ExtensionBundleInfo& info)
    : mainBundle_(extensionBundle(info)) {}

}  // namespace tolvane::testing
