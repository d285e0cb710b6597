/*
 * Finds and loads the user's current Xcode colour theme. The theme name comes from Xcode's
 * preference list and falls back to defaultThemeName. findThemeFile searches the user's themes
 * folder, then the provider's Xcode bundle, then every Xcode*.app under the applications folder,
 * and the first file found is parsed and cached. cachedTheme_ is only touched while mutex_ is
 * held. findThemeFile receives the caller's lock and releases it only around the provider call.
 * When the file cannot be found, read or parsed, getCurrentTheme returns an empty result instead
 * of throwing.
 */
#include "XcodeThemeController.h"

#include "FileSystem.h"
#include "PropertyList.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace tolvane {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view themeExtension = ".xccolortheme";
constexpr std::string_view darkThemeKey = "XCFontAndColorCurrentDarkTheme";
constexpr std::string_view lightThemeKey = "XCFontAndColorCurrentTheme";
constexpr std::string_view bundleThemesFolder =
    "/Contents/SharedFrameworks/DVTUserInterfaceKit.framework/Versions/A/Resources/FontAndColorThemes/";
// Xcode's preferences hold far more than theme names, but not megabytes more.
constexpr std::size_t maximumPreferencesSize = 16 * 1024 * 1024;

fs::path currentUserHome() {
    // An empty HOME counts as unset; the password database is tried next, and "/" is the last
    // resort.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// Anything at all: a folder counts, as it does for the platform's test.
bool existsAt(const fs::path& path) {
    std::error_code error;
    // The error_code overload makes a permission or lookup failure count as "not there" rather
    // than throw.
    return fs::exists(path, error);
}

}  // namespace

XcodeThemePlaces XcodeThemePlaces::standard() {
    const fs::path home = currentUserHome();
    // libraryFolder is always filled here; it is optional only for callers that build their own
    // places.
    return {home, home / "Library", "/Applications"};
}

XcodeThemeController::XcodeThemeController(GetXcodePath getXcodePath, XcodeThemePlaces places)
    : getXcodePath_(std::move(getXcodePath)), places_(std::move(places)) {}

std::optional<XcodeTheme> XcodeThemeController::getCurrentTheme(bool isDarkMode) {
    std::unique_lock turn(mutex_);
    // The cache ignores isDarkMode, so a theme cached for light mode is also returned for dark
    // mode until invalidateCache runs.
    if (cachedTheme_) return cachedTheme_;
    const auto file = findThemeFile(currentThemeName(isDarkMode), turn);
    if (!file) return std::nullopt;
    try {
        XcodeTheme theme(*file);
        cachedTheme_ = theme;
        return theme;
    } catch (const XcodeThemeParser::Error&) {
        return std::nullopt;
    }
}

void XcodeThemeController::invalidateCache() {
    std::lock_guard turn(mutex_);
    cachedTheme_.reset();
}

std::string XcodeThemeController::currentThemeName(bool isDarkMode) const {
    // Not cached: a theme change in Xcode shows after the next invalidateCache.
    const fs::path preferences = places_.homeFolder / "Library/Preferences/com.apple.dt.Xcode.plist";
    std::string bytes;
    try {
        bytes = readRegularFile(preferences, maximumPreferencesSize);
    } catch (const std::exception&) {
        return std::string(defaultThemeName);
    }
    const auto dictionary = dictionaryFromPropertyList(bytes);
    // An unreadable or empty preference list is treated like a missing one.
    if (!dictionary || dictionary->empty()) return std::string(defaultThemeName);
    const auto found = dictionary->find(isDarkMode ? darkThemeKey : lightThemeKey);
    // A key holding a non-string value, such as a number, also falls back to the default name.
    if (found == dictionary->end() || !found->second.string()) return std::string(defaultThemeName);
    return *found->second.string();
}

std::optional<fs::path> XcodeThemeController::findThemeFile(const std::string& name,
                                                           std::unique_lock<std::mutex>& turn) {
    // "Dusk" becomes "Dusk.xccolortheme"; a name that already ends in the extension is kept as it
    // is.
    const std::string fileName = name.ends_with(themeExtension) ? name : name + std::string(themeExtension);

    if (places_.libraryFolder) {
        // Joined as text so that a name cannot replace the folder in front of it.
        const fs::path user =
            places_.libraryFolder->string() + "/Developer/Xcode/UserData/FontAndColorThemes/" + fileName;
        // Joining with path division would let an absolute name such as "/tmp/t.xccolortheme"
        // discard the folder. Joined as text, it becomes
        // ".../FontAndColorThemes//tmp/t.xccolortheme".
        if (existsAt(user)) return user;
    }

    std::optional<std::string> xcodePath;
    // The provider may block, so mutex_ is released around it. The lock is taken again before
    // returning so that the caller's write to cachedTheme_ happens under the lock.
    turn.unlock();
    try {
        xcodePath = getXcodePath_();
    } catch (...) {
        // No Xcode from the provider: the installed ones are searched next.
    }
    turn.lock();
    if (xcodePath) {
        const fs::path bundled = *xcodePath + std::string(bundleThemesFolder) + fileName;
        if (existsAt(bundled)) return bundled;
    }

    std::error_code error;
    fs::directory_iterator entries(places_.applicationsFolder, error);
    // If the applications folder cannot be listed, the search ends with no file.
    if (error) return std::nullopt;
    // An error while advancing the iterator ends the whole search, not just the current entry.
    for (fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) return std::nullopt;
        const std::string entry = entries->path().filename().string();
        // Names such as "Xcode.app" and "Xcode-beta.app" match. Directory order is unspecified, so
        // with several matches the one chosen is not defined.
        if (!entry.starts_with("Xcode") || !entry.ends_with(".app")) continue;
        const fs::path installed = places_.applicationsFolder.string() + "/" + entry +
                                   std::string(bundleThemesFolder) + fileName;
        if (existsAt(installed)) return installed;
    }
    return std::nullopt;
}

}  // namespace tolvane
