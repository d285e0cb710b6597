#pragma once
// The extension's surroundings in these tests: a private home, the extension
// as main bundle (naming its suites and its version), a captured log.
#include "AppExtension.h"

#include "ExtensionTestEnvironment.h"
#include "SystemLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::testing {

class ExtensionScopeTest : public ::testing::Test {
protected:
    // The lines the process-wide logger wrote (category "tolvane").
    std::vector<std::string> loggedLines() const { return capture.texts("tolvane"); }

    ExtensionTestEnvironment environment;
    ScopedLogCapture capture;
};

}  // namespace tolvane::testing
