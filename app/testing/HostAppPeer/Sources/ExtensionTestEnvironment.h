#pragma once
// The extension's surroundings in a test: a private home (so its suites live
// in a temporary XDG_CONFIG_HOME) and the extension as the main bundle, whose
// Info.plist names the host app and the shared and debug suites.
#include "Bundles.h"
#include "TestSupport.h"

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::testing {

struct ExtensionBundleInfo {
    // "CFBundleVersion"; none leaves it out.
    std::optional<std::string> version = "42";
    bool namesSuites = true;
};

class ExtensionTestEnvironment {
public:
    static constexpr std::string_view sharedSuite = "ZK4Q8RWM3T.dev.quorin.tolvane.shared";
    static constexpr std::string_view debugSuite = "ZK4Q8RWM3T.dev.quorin.tolvane.debug.shared";
    static constexpr std::string_view hostAppBundleIdentifier = "dev.quorin.tolvane";

    static Bundle extensionBundle(const ExtensionBundleInfo& info = {});

    explicit ExtensionTestEnvironment(const ExtensionBundleInfo& info = {});

    const std::filesystem::path& home() const { return home_.path(); }

private:
    TemporaryHome home_;
    ScopedMainBundle mainBundle_;
};

}  // namespace tolvane::testing
