#pragma once
// XcodeThemeController: which colour theme the user's Xcode shows, for the
// light or the dark appearance, read from Xcode's preferences and theme files
// and kept in a one-slot cache until `invalidateCache()`.
//
// It never throws and never logs: whatever cannot be found, read or parsed
// gives an absent theme (or the default theme name), and the caller decides
// what to show instead.
//
// Thread safety: safe to share between threads. Its operations take turns;
// `getCurrentTheme` gives up its turn only while it waits for the Xcode-path
// provider, so an `invalidateCache()` may run in that gap without stopping the
// waiting call from storing its own result afterwards. Operations block their
// caller (file reads, the provider): call them from a task, not the main
// thread.
#include "XcodeTheme.h"
#include "XcodeThemeParser.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace tolvane {

// The three roots every place the controller reads hangs off; tests point them
// at a temporary tree.
struct XcodeThemePlaces {
    // Xcode's preferences are "Library/Preferences/com.apple.dt.Xcode.plist" below it.
    std::filesystem::path homeFolder;
    // The user's Library folder; none when the user has none.
    std::optional<std::filesystem::path> libraryFolder;
    // Where Xcode applications are installed.
    std::filesystem::path applicationsFolder;

    // The current user's home folder (HOME, else the password database), its
    // "Library" folder, and "/Applications".
    static XcodeThemePlaces standard();
};

class XcodeThemeController {
public:
    // Yields the path of an Xcode application bundle to search, or throws
    // when there is none. Called from whichever thread asks for a theme.
    using GetXcodePath = std::function<std::string()>;

    static constexpr std::string_view defaultThemeName = "Default (Dark).xccolortheme";

    // Does no work; nothing is read before the first `getCurrentTheme`.
    explicit XcodeThemeController(GetXcodePath getXcodePath, XcodeThemePlaces places = XcodeThemePlaces::standard());
    XcodeThemeController(const XcodeThemeController&) = delete;
    XcodeThemeController& operator=(const XcodeThemeController&) = delete;

    // The cached theme whatever the appearance, else the current theme read
    // afresh (and cached when it parses); none when it cannot be found, read
    // or parsed, in which case the next call tries again.
    std::optional<XcodeTheme> getCurrentTheme(bool isDarkMode);

    // Forgets the cached theme so the next call reads it again.
    void invalidateCache();

private:
    // The theme's file name from Xcode's preferences, read on every call.
    std::string currentThemeName(bool isDarkMode) const;
    // The first place that has the theme: the user's themes, the provider's
    // Xcode, then the installed Xcodes. Takes the caller's turn and gives it
    // up while the provider runs.
    std::optional<std::filesystem::path> findThemeFile(const std::string& name, std::unique_lock<std::mutex>& turn);

    const GetXcodePath getXcodePath_;
    const XcodeThemePlaces places_;
    std::mutex mutex_;
    std::optional<XcodeTheme> cachedTheme_;
};

}  // namespace tolvane
