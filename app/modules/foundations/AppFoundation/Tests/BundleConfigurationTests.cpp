/*
 * Checks the Info.plist accessors of Bundle. Each accessor returns its key's string when present;
 * otherwise it returns a fixed fallback and writes an error entry on every call. The accessors
 * table drives both cases by pairing the HostApp fixture value with the fallback and the exact
 * message. ScopedLogCapture collects the entries written while it lives. Further tests cover how
 * xcodeExtensionName strips leading characters and how isHostApp and isXcodeExtension compare
 * identifiers.
 */
#include "AppFoundation.h"
#include "SystemLog.h"

#include <gtest/gtest.h>

#include <functional>

namespace tolvane {
namespace {

// Folder holding HostApp.plist and Mistyped.plist, taken from KIV_TEST_FIXTURES.
const std::filesystem::path fixtures = KIV_TEST_FIXTURES;

// One accessor under test. read is the free function applied to a Bundle, valueInFixture is what
// HostApp.plist yields, fallback is what a missing or mistyped key yields, and message is the
// exact error text logged then.
struct Accessor {
    const char* name;
    std::function<std::string(const Bundle&)> read;
    const char* valueInFixture;
    const char* fallback;
    const char* message;
};

const Accessor accessors[] = {
    {"xcodeExtensionName", xcodeExtensionName, "kiv2", "kiv",
     "XCODE_EXTENSION_PRODUCT_NAME not found in Info.plist, using fallback 'kiv'"},
    {"hostAppBundleId", hostAppBundleId, "dev.example.host", "dev.quorin.tolvane",
     "HOST_APP_BUNDLE_IDENTIFIER not found in Info.plist, using fallback 'dev.quorin.tolvane'"},
    {"xcodeExtensionBundleId", xcodeExtensionBundleId, "dev.example.host.Extension", "dev.quorin.tolvane.Extension",
     "XCODE_EXTENSION_BUNDLE_IDENTIFIER not found in Info.plist, using fallback 'dev.quorin.tolvane.Extension'"},
    {"appLauncherBundleId", appLauncherBundleId, "dev.example.host.launcher", "dev.quorin.tolvane.appLauncher",
     "LAUNCH_AGENT_BUNDLE_IDENTIFIER not found in Info.plist, using fallback 'dev.quorin.tolvane.appLauncher'"},
    {"version", version, "412", "Unknown", "CFBundleVersion not found in Info.plist, using fallback 'Unknown'"},
    {"shortVersion", shortVersion, "1.4.2", "Unknown",
     "CFBundleShortVersionString not found in Info.plist, using fallback 'Unknown'"},
    {"releaseHostAppBundleId", releaseHostAppBundleId, "dev.example.release", "dev.quorin.tolvane",
     "RELEASE_HOST_APP_BUNDLE_IDENTIFIER not found in Info.plist, using fallback 'dev.quorin.tolvane'"},
    {"appType", appType, "beta", "stable", "APP_DISTRIBUTION_CHANNEL not found in Info.plist, using fallback 'stable'"},
    {"appLauncherVersion", appLauncherVersion, "7", "unknown",
     "AppLauncherVersion not found in Info.plist, using fallback 'unknown'"},
};

TEST(BundleConfiguration, PresentStringsAreReturnedWithoutLogging) {
    ScopedLogCapture capture;
    Bundle bundle = Bundle::withInfoPlist(fixtures / "HostApp.plist");
    // The accessor name is streamed into each expectation so a failure shows which one broke.
    for (const auto& accessor : accessors) EXPECT_EQ(accessor.read(bundle), accessor.valueInFixture) << accessor.name;
    // hostAppPath returns an optional path instead of a string with a fallback, so it is checked
    // outside the table.
    EXPECT_EQ(hostAppPath(bundle), "/opt/Host.app");
    EXPECT_TRUE(capture.entries().empty());
}

TEST(BundleConfiguration, MissingOrMistypedKeysFallBackAndLogOnEveryCall) {
    // The empty name selects a bundle with an empty info dictionary, so missing keys and wrongly
    // typed values run through the same expectations.
    for (const char* fixture : {"", "Mistyped.plist"}) {
        Bundle bundle = *fixture ? Bundle::withInfoPlist(fixtures / fixture) : Bundle::withInfoDictionary({});
        for (const auto& accessor : accessors) {
            // A fresh capture per accessor, so each comparison sees only that accessor's own
            // entries.
            ScopedLogCapture capture;
            EXPECT_EQ(accessor.read(bundle), accessor.fallback) << accessor.name << " " << fixture;
            // Read a second time because the fallback is not remembered: the second call must log
            // again, giving two identical entries.
            EXPECT_EQ(accessor.read(bundle), accessor.fallback);
            // The test executable has no bundle identifier: the channel's
            // subsystem is the fallback.
            LogEntry expected{"dev.quorin.tolvane", "AppFoundation", LogEntryType::error, accessor.message};
            EXPECT_EQ(capture.entries(), (std::vector<LogEntry>{expected, expected})) << accessor.name;
        }
        ScopedLogCapture capture;
        EXPECT_EQ(hostAppPath(bundle), std::nullopt);
        EXPECT_TRUE(capture.entries().empty()) << "hostAppPath never logs";
    }
}

TEST(BundleConfiguration, ExtensionNameDropsLeadingNonAlphanumericCharacters) {
    struct Case {
        std::string stored;
        std::string name;
    };
    const Case cases[] = {
        {"kiv", "kiv"},
        {"_kiv", "kiv"},
        {"__kiv2", "kiv2"},
        {"--", ""},
        {"", ""},
        {"\U0001F680kiv", "kiv"},              // a leading emoji is dropped
        {"-e\u0301-x", "e\u0301-x"},           // a letter with a combining mark counts; the rest stays as is
        {"\u0301x", "\u0301x"},                // a lone mark is alphanumeric too
        {"\u00E9\u200D_x", "x"},               // a joined cluster with a format scalar does not count
    };
    for (const auto& c : cases) {
        ScopedLogCapture capture;
        EXPECT_EQ(xcodeExtensionName(Bundle::withInfoDictionary({{"XCODE_EXTENSION_PRODUCT_NAME", c.stored}})), c.name)
            << c.stored;
        EXPECT_TRUE(capture.entries().empty()) << "an empty result is not a fallback";
    }
}

TEST(BundleConfiguration, IdentityTests) {
    Bundle host = Bundle::withInfoPlist(fixtures / "HostApp.plist");
    EXPECT_TRUE(isHostApp(host));
    EXPECT_FALSE(isXcodeExtension(host));

    // Copies the host dictionary and replaces only CFBundleIdentifier with the fixture's extension
    // identifier. isXcodeExtension then holds, and isHostApp fails because the identifier no
    // longer equals the host identifier.
    InfoDictionary extensionInfo = host.infoDictionary();
    extensionInfo.insert_or_assign("CFBundleIdentifier", "dev.example.host.Extension");
    Bundle extension = Bundle::withInfoDictionary(extensionInfo);
    EXPECT_FALSE(isHostApp(extension));  // carries the host's identifier but has its own
    EXPECT_TRUE(isXcodeExtension(extension));

    // Without an identifier: neither, and the accessor still runs and logs.
    ScopedLogCapture capture;
    Bundle anonymous = Bundle::withInfoDictionary({});
    EXPECT_FALSE(isHostApp(anonymous));
    EXPECT_FALSE(isXcodeExtension(anonymous));
    // Two entries, one from each identity check, because each reads an identifier key that is
    // missing and logs its fallback message.
    EXPECT_EQ(capture.texts("AppFoundation").size(), 2u);

    // A mistyped host key compares against the fallback.
    EXPECT_TRUE(isHostApp(Bundle::withInfoPlist(fixtures / "Mistyped.plist")));
}

}  // namespace
}  // namespace tolvane
