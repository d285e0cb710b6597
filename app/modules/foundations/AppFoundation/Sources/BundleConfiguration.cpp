/*
 * Reads string settings from a bundle's Info.plist. Each accessor names one key and one fallback,
 * and every miss goes through `stringOrFallback`. That function logs on a channel created once per
 * process, on first use. The two identity checks compare the bundle's own identifier with one of
 * these settings.
 */
#include "BundleConfiguration.h"

#include "SystemLog.h"
#include "Unicode.h"

#include <fmt/format.h>

namespace tolvane {
namespace {

// A function-local static, built on the first miss. Its subsystem comes from the main bundle at
// that moment, not from the bundle an accessor was given.
const LogChannel& accessorChannel() {
    static const LogChannel channel(Bundle::main().bundleIdentifier().value_or("dev.quorin.tolvane"), "AppFoundation");
    return channel;
}

// Nothing is cached, so a missing key is logged again on every call.
std::string stringOrFallback(const Bundle& bundle, std::string_view key, std::string_view fallback) {
    if (auto value = bundle.string(key)) return std::move(*value);
    accessorChannel().write(LogEntryType::error,
                            fmt::format("{} not found in Info.plist, using fallback '{}'", key, fallback));
    return std::string(fallback);
}

}  // namespace

// For example, "_kiv" gives "kiv": "_" is not alphanumeric and only advances `offset` to 1, then
// "k" sets `start` to 1.
std::string xcodeExtensionName(const Bundle& bundle) {
    std::string name = stringOrFallback(bundle, "XCODE_EXTENSION_PRODUCT_NAME", "kiv");
    // `start` keeps the value `name.size()` as a "not found yet" mark, so when no character
    // qualifies, `substr` returns the empty string without logging.
    std::size_t start = name.size();
    std::size_t offset = 0;
    unicode::forEachGraphemeCluster(name, [&](std::string_view character) {
        // Once `start` is set it is below `name.size()`, so later characters cannot move it; the
        // walk still runs to the end.
        if (start == name.size() && unicode::isAlphanumericCharacter(character)) start = offset;
        offset += character.size();
    });
    return name.substr(start);
}

std::string hostAppBundleId(const Bundle& bundle) {
    return stringOrFallback(bundle, "HOST_APP_BUNDLE_IDENTIFIER", "dev.quorin.tolvane");
}

std::string xcodeExtensionBundleId(const Bundle& bundle) {
    return stringOrFallback(bundle, "XCODE_EXTENSION_BUNDLE_IDENTIFIER", "dev.quorin.tolvane.Extension");
}

std::string appLauncherBundleId(const Bundle& bundle) {
    return stringOrFallback(bundle, "LAUNCH_AGENT_BUNDLE_IDENTIFIER", "dev.quorin.tolvane.appLauncher");
}

std::string version(const Bundle& bundle) { return stringOrFallback(bundle, "CFBundleVersion", "Unknown"); }

std::string shortVersion(const Bundle& bundle) {
    return stringOrFallback(bundle, "CFBundleShortVersionString", "Unknown");
}

std::string releaseHostAppBundleId(const Bundle& bundle) {
    return stringOrFallback(bundle, "RELEASE_HOST_APP_BUNDLE_IDENTIFIER", "dev.quorin.tolvane");
}

std::string appType(const Bundle& bundle) { return stringOrFallback(bundle, "APP_DISTRIBUTION_CHANNEL", "stable"); }

std::string appLauncherVersion(const Bundle& bundle) {
    return stringOrFallback(bundle, "AppLauncherVersion", "unknown");
}

// No fallback and no log: an absent or non-string value is returned as none.
std::optional<std::string> hostAppPath(const Bundle& bundle) { return bundle.string("HOST_APP_PATH"); }

bool isHostApp(const Bundle& bundle) {
    // Read before the identifier is checked, so a missing key is logged even for a bundle without
    // an identifier.
    std::string hostApp = hostAppBundleId(bundle);
    auto identifier = bundle.bundleIdentifier();
    return identifier && *identifier == hostApp;
}

bool isXcodeExtension(const Bundle& bundle) {
    std::string extension = xcodeExtensionBundleId(bundle);
    auto identifier = bundle.bundleIdentifier();
    return identifier && *identifier == extension;
}

}  // namespace tolvane
