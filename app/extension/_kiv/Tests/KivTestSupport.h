#pragma once
// The extension's commands in a test: the extension's surroundings (a private
// home, the extension as main bundle), its scope over them, the host app's
// peer with its port published, and the commands' services put in force,
// with the process's end and the host app's opening recorded instead.
#include "_kiv.h"

#include "HostAppPeer.h"
#include "RecordingReporters.h"

#include "AppExtension.h"
#include "Dispatch.h"
#include "SettingsServiceInterface.h"
#include "SystemLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::testing {

class KivTest : public ::testing::Test {
protected:
    KivTest();

    // Shares the shortcuts as the host app does; call before `start`.
    void storeShortcuts(const std::vector<UserDefinedXcodeShortcut>& shortcuts) const;
    // Makes the scope, which reads the settings now, and puts the services in force.
    void start();

    // Performs the command on the buffer and runs the main queue until its
    // completion, which must come without an error.
    void run(const std::shared_ptr<CommandType>& command, std::shared_ptr<XCSourceTextBuffer> buffer);

    // The lines of the process-wide logger.
    std::vector<std::string> loggedLines() const { return capture.texts("tolvane"); }
    // The bodies the peer received, in order.
    std::vector<std::string> requestBodies() const;

    ExtensionTestEnvironment environment;
    ScopedLogCapture capture;
    RecordingReporters reporters;
    HostAppPeer peer;
    std::atomic<int> processEndings = 0;
    std::atomic<int> hostAppOpenings = 0;
    std::shared_ptr<AppExtensionScope> scope;
    std::optional<DependencyOverride> services;
};

}  // namespace tolvane::testing
