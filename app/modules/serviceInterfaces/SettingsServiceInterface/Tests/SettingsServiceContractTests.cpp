/*
 * Tests reading and writing settings through field selectors, including the provider-settings
 * selector that keeps the preferred-provider filter, and checks that reading the settings-service
 * dependency without an override in a test stops the process.
 */
#include "SettingsServiceInterface.h"
#include "SettingsTestValues.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using testing::configured;

// The one preferred provider is also configured, so construction keeps it.
Settings someSettings() {
    return Settings(false, true, true, false, FileEditMode::directIO, {{"chat", AIProvider::anthropic()}},
                    {{AIProvider::anthropic(), configured(1)}}, {}, {}, {}, {}, {}, {}, {}, {}, LogLevel::info, false,
                    std::nullopt, false, 250,
                    MultiLineCodeCompletionDisplayMode::expandCompletionOverExistingCodeWhenTriggered, true);
}

// A plain member pointer works as a writable selector. The provider selector writes through the
// record's setter, so replacing the providers with a set that lacks the preferred one empties
// preferedProviders.
TEST(SettingsKeyPath, MembersAndTheProviderSettingsReadAndWrite) {
    Settings settings = someSettings();
    WritableSettingsKeyPath<bool> completion = &Settings::enableCodeCompletion;
    completion.set(settings, true);
    EXPECT_TRUE(completion.get(settings));

    const auto& providers = SettingsKeyPaths::llmProviderSettings();
    EXPECT_EQ(providers.get(settings).size(), 1u);
    providers.set(settings, {{AIProvider::openAI(), configured(2)}});
    EXPECT_TRUE(settings.preferedProviders.empty()) << "writing the providers keeps the preferred-provider rule";
}

// The threadsafe death-test style runs the child by re-executing the test binary; the process must
// die with a message containing "settingsService".
TEST(SettingsServiceDependencyKeyDeathTest, ReadingItInATestWithoutOverrideStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(dependency<SettingsServiceDependencyKey>(), "settingsService");
}

}  // namespace
}  // namespace tolvane
