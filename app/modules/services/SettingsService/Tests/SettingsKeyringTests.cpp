// The API keys through a real Secret Service keyring (gnome-keyring-daemon,
// started by tools/with-test-session).
#include "SettingsStoreTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace tolvane {
namespace {

using namespace tolvane::testing;
using ::testing::HasSubstr;
using ::testing::Not;

class SettingsKeyringTest : public SettingsStoreTest {};

TEST_F(SettingsKeyringTest, ApiKeyRoundTripThroughTheKeyring) {
    if (!std::getenv("KIV_TEST_KEYRING")) GTEST_SKIP() << "needs a Secret Service keyring (KIV_TEST_KEYRING unset)";
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "libsecret's GLib is not built for ThreadSanitizer; the address-sanitizer build runs this";
#endif
    ScopedSecretStore keyring(makeSecretServiceStore());
    actAsHostApp();
    const std::string key = "sk-ant-keyring-" + std::to_string(::getpid());
    auto store = makeStore();

    store->update(SettingsKeyPaths::llmProviderSettings(),
                  Settings::ProviderSettings{{AIProvider::anthropic(), providerWithKey(key, 1)}});

    for (const auto& stored :
         {*settingsFileContent(), *suiteBytes(SettingsStorageKeys::externalSettingsForSandboxedProcesses)}) {
        EXPECT_THAT(stored, HasSubstr("kiv-keychain-key-ANTHROPIC_API_KEY"));
        EXPECT_THAT(stored, Not(HasSubstr(key)));
    }
    EXPECT_EQ(suite_->lookUpSecuredValue("kiv-keychain-key-ANTHROPIC_API_KEY").value, key);
    EXPECT_EQ(makeStore()->values().llmProviderSettings().at(AIProvider::anthropic()).apiKey, key);

    store->update(SettingsKeyPaths::llmProviderSettings(), Settings::ProviderSettings{});
    EXPECT_EQ(suite_->lookUpSecuredValue("kiv-keychain-key-ANTHROPIC_API_KEY").outcome,
              SecuredValueLookup::Outcome::notFound);
}

}  // namespace
}  // namespace tolvane
