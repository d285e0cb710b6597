#pragma once
// The extension's surroundings in these tests: a private home, the extension
// as main bundle (naming its shared suite and its version), a captured log.
#include "AppExtension.h"

#include "SystemLog.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tolvane::testing {

inline constexpr std::string_view kExtensionSharedSuite = "ZK4Q8RWM3T.dev.quorin.tolvane.shared";

inline Bundle extensionBundle(std::optional<std::string> version = "42", bool namesSharedSuite = true) {
    InfoDictionary info{{"CFBundleIdentifier", PropertyListValue("dev.quorin.tolvane.Extension")},
                        {"HOST_APP_BUNDLE_IDENTIFIER", PropertyListValue("dev.quorin.tolvane")}};
    if (version) info.emplace("CFBundleVersion", PropertyListValue(*version));
    if (namesSharedSuite) info.emplace("UserDefaultsSharedSuiteName", PropertyListValue(std::string(kExtensionSharedSuite)));
    return Bundle::withInfoDictionary(std::move(info));
}

class ExtensionScopeTest : public ::testing::Test {
protected:
    // The lines the process-wide logger wrote (category "tolvane").
    std::vector<std::string> loggedLines() const { return capture.texts("tolvane"); }

    TemporaryHome home;
    ScopedLogCapture capture;
    std::optional<ScopedMainBundle> mainBundle{std::in_place, extensionBundle()};
};

}  // namespace tolvane::testing
