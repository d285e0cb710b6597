/*
 * Tests XcodeThemeController against a temporary tree that holds a home folder, an Applications
 * folder and the Xcode path the provider returns. Each table row writes preferences and theme
 * files and builds a fresh controller whose provider either returns that path or throws. It then
 * makes a series of getCurrentTheme calls, each optionally preceded by a tree change or by
 * invalidateCache. Every theme file is told apart by the red component of its plain text colour,
 * which idOf reads back. Two further tests cover a missing Library folder and an invalidation made
 * while the provider is still running.
 */
#include "XcodeThemeFoundation.h"

#include "PropertyList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <thread>

namespace tolvane {
namespace {

namespace fs = std::filesystem;

// The folder inside an Xcode bundle where these tests place its built-in themes; themesOf appends
// it to any .app path.
constexpr std::string_view bundleThemes =
    "Contents/SharedFrameworks/DVTUserInterfaceKit.framework/Versions/A/Resources/FontAndColorThemes";

// A home folder, an "/Applications" folder and the provider's Xcode, all in
// one temporary tree.
struct ThemeTree {
    // Declared first because members initialise in declaration order, and the paths below call
    // root.path().
    testing::TemporaryFolder root;
    fs::path home = root.path() / "home";
    fs::path applications = root.path() / "Applications";
    fs::path providedXcode = root.path() / "Provided/Xcode.app";

    // The three places in the order XcodeThemePlaces takes them;
    // WithoutALibraryFolderTheSearchGoesOn passes std::nullopt as the second.
    XcodeThemePlaces places() const { return {home, home / "Library", applications}; }

    fs::path userThemes() const { return home / "Library/Developer/Xcode/UserData/FontAndColorThemes"; }
    fs::path themesOf(const fs::path& xcode) const { return xcode / bundleThemes; }

    // Writes the Xcode preferences property list from which the cases expect the current theme
    // names to be read.
    void preferences(const PropertyListValue::Dictionary& values) const {
        testing::writeFile(home / "Library/Preferences/com.apple.dt.Xcode.plist", propertyListXML(values));
    }
    // A theme told apart by the red component of its plain text colour.
    static void theme(const fs::path& file, int id) {
        // For example, id 3 writes "3 0 0 1", so the parsed red component is 3 and idOf returns 3.
        testing::writeFile(file, propertyListXML({{"DVTSourceTextSyntaxColors",
                                                   PropertyListValue::Dictionary{
                                                       {"xcode.syntax.plain", fmt::format("{} 0 0 1", id)}}}}));
    }
};

// An absent theme gives std::nullopt, and a theme without a plain colour gives -1, which differs
// from every id the tests write.
std::optional<int> idOf(const std::optional<XcodeTheme>& theme) {
    if (!theme) return std::nullopt;
    return static_cast<int>(theme->plainTextColor.value_or(XcodeTheme::ThemeColor{-1, 0, 0, 0}).red);
}

TEST(XcodeThemeController, FindsTheCurrentTheme) {
    // dark selects the appearance; before changes the tree just before the call; invalidateFirst
    // clears the cache right before it.
    struct Call {
        bool dark;
        std::optional<int> expected;
        std::function<void(const ThemeTree&)> before = {};
        bool invalidateFirst = false;
    };
    const struct {
        std::string_view what;
        std::function<void(const ThemeTree&)> setup;
        bool providerThrows;
        std::vector<Call> calls;
    } cases[] = {
        {"the dark key names a theme without the extension; light reads its own key",
         [](const ThemeTree& tree) {
             // The second call expects 1 for light because the cached dark result is served. After
             // invalidation, light finds Daylight.xccolortheme (2) and not the file with the
             // doubled extension (3).
             tree.preferences({{"XCFontAndColorCurrentDarkTheme", "Midnight"},
                               {"XCFontAndColorCurrentTheme", "Daylight.xccolortheme"}});
             ThemeTree::theme(tree.userThemes() / "Midnight.xccolortheme", 1);
             ThemeTree::theme(tree.userThemes() / "Daylight.xccolortheme", 2);
             ThemeTree::theme(tree.userThemes() / "Daylight.xccolortheme.xccolortheme", 3);
         },
         false,
         {{true, 1}, {false, 1}, {false, 2, {}, true}}},
        {"no preferences file: both appearances look for the default dark theme",
         [](const ThemeTree& tree) {
             // With no preferences file, only the copy inside the provided Xcode exists, and the
             // light appearance expects it as well.
             ThemeTree::theme(tree.themesOf(tree.providedXcode) / "Default (Dark).xccolortheme", 4);
         },
         false,
         {{false, 4}, {true, 4, {}, true}}},
        {"a theme name that is not text, or an empty preferences file, falls back the same way",
         [](const ThemeTree& tree) {
             // The second call rewrites the preferences as an empty dictionary and invalidates
             // first, then expects the same fallback, 5.
             tree.preferences({{"XCFontAndColorCurrentTheme", 7}});
             ThemeTree::theme(tree.themesOf(tree.providedXcode) / "Default (Dark).xccolortheme", 5);
         },
         false,
         {{false, 5}, {false, 5, [](const ThemeTree& tree) { tree.preferences({}); }, true}}},
        {"the user folder shadows the copy inside Xcode",
         [](const ThemeTree& tree) {
             // The same name exists in both places; the case expects 7, the user copy.
             tree.preferences({{"XCFontAndColorCurrentTheme", "Shared"}});
             ThemeTree::theme(tree.themesOf(tree.providedXcode) / "Shared.xccolortheme", 6);
             ThemeTree::theme(tree.userThemes() / "Shared.xccolortheme", 7);
         },
         false,
         {{false, 7}}},
        {"a throwing provider: an installed Xcode-beta is searched, xcode.app is not",
         [](const ThemeTree& tree) {
             // Only 10 is expected: 8 sits in a lower-case xcode.app, 9 is reachable only through
             // the provider, which throws, and 11 sits in a folder ending ".apps".
             tree.preferences({{"XCFontAndColorCurrentTheme", "Beta"}});
             ThemeTree::theme(tree.themesOf(tree.applications / "xcode.app") / "Beta.xccolortheme", 8);
             ThemeTree::theme(tree.themesOf(tree.providedXcode) / "Beta.xccolortheme", 9);
             ThemeTree::theme(tree.themesOf(tree.applications / "Xcode-beta.app") / "Beta.xccolortheme", 10);
             ThemeTree::theme(tree.themesOf(tree.applications / "Xcode-beta.apps") / "Beta.xccolortheme", 11);
         },
         true,
         {{false, 10}}},
        {"only a lower-case xcode.app has the theme: none",
         [](const ThemeTree& tree) {
             // With no preferences, the default dark name is searched, but the only copy is in
             // xcode.app, so nothing is found.
             ThemeTree::theme(tree.themesOf(tree.applications / "xcode.app") / "Default (Dark).xccolortheme", 12);
         },
         true,
         {{true, std::nullopt}}},
        {"an unparsable theme is read again on the next call",
         [](const ThemeTree& tree) {
             // The first call fails to parse this file. The second call writes a valid file
             // without invalidating and expects 13, so the failure was not cached.
             testing::writeFile(tree.userThemes() / "Default (Dark).xccolortheme", "not a theme");
         },
         false,
         {{true, std::nullopt},
          {true, 13, [](const ThemeTree& tree) {
               ThemeTree::theme(tree.userThemes() / "Default (Dark).xccolortheme", 13);
           }}}},
        {"the cache serves both appearances until invalidated",
         [](const ThemeTree& tree) {
             // The third call expects 14 even after the theme folder is deleted, because the
             // result is cached. Only after invalidation does the empty tree give std::nullopt.
             tree.preferences({{"XCFontAndColorCurrentDarkTheme", "Dark"}, {"XCFontAndColorCurrentTheme", "Light"}});
             ThemeTree::theme(tree.userThemes() / "Dark.xccolortheme", 14);
             ThemeTree::theme(tree.userThemes() / "Light.xccolortheme", 15);
         },
         false,
         {{true, 14},
          {false, 14},
          {true, 14, [](const ThemeTree& tree) { fs::remove_all(tree.userThemes()); }},
          {false, std::nullopt, {}, true}}},
        {"no applications folder and nothing anywhere else", [](const ThemeTree&) {}, true, {{false, std::nullopt}}},
    };

    // A fresh tree and controller for each row, so no cached theme carries over between rows.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        ThemeTree tree;
        row.setup(tree);
        // Copied out so the provider lambda holds its own values rather than referring to the row.
        const bool throws = row.providerThrows;
        const fs::path provided = tree.providedXcode;
        XcodeThemeController controller(
            [throws, provided]() -> std::string {
                if (throws) throw std::runtime_error("no Xcode is running");
                return provided.string();
            },
            tree.places());
        for (const auto& call : row.calls) {
            if (call.before) call.before(tree);
            if (call.invalidateFirst) controller.invalidateCache();
            // On failure the message names the appearance, since rows mix dark and light calls.
            EXPECT_EQ(idOf(controller.getCurrentTheme(call.dark)), call.expected) << (call.dark ? "dark" : "light");
        }
    }
}

// With std::nullopt for the Library folder, the dark default is still expected from inside the
// provided Xcode (16).
TEST(XcodeThemeController, WithoutALibraryFolderTheSearchGoesOn) {
    ThemeTree tree;
    ThemeTree::theme(tree.themesOf(tree.providedXcode) / "Default (Dark).xccolortheme", 16);
    XcodeThemeController controller([&] { return tree.providedXcode.string(); },
                                    {tree.home, std::nullopt, tree.applications});
    EXPECT_EQ(idOf(controller.getCurrentTheme(true)), 16);
}

// The turn is given up while the provider runs: an invalidation gets through,
// and the waiting call still stores what it read.
TEST(XcodeThemeController, OtherOperationsRunWhileTheProviderIsAwaited) {
    ThemeTree tree;
    ThemeTree::theme(tree.themesOf(tree.providedXcode) / "Default (Dark).xccolortheme", 17);
    // entered reports that the provider has started; release holds the provider inside its call
    // until the test sets it.
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    XcodeThemeController controller(
        [&] {
            entered.set_value();
            released.wait();
            return tree.providedXcode.string();
        },
        tree.places());

    std::optional<XcodeTheme> found;
    // This call blocks inside the provider on the asking thread.
    std::thread asking([&] { found = controller.getCurrentTheme(false); });
    // Waits until the provider is running, so the invalidation below falls inside the provider
    // call.
    entered.get_future().wait();
    controller.invalidateCache();  // would wait for ever if the turn were held
    release.set_value();
    asking.join();
    // The invalidation made mid-call does not discard what the call read: it still returns 17.
    EXPECT_EQ(idOf(found), 17);

    // With the only theme file gone, a dark call can return 17 only from the value the earlier
    // light call stored.
    fs::remove_all(tree.providedXcode);
    EXPECT_EQ(idOf(controller.getCurrentTheme(true)), 17);  // cached
}

}  // namespace
}  // namespace tolvane
