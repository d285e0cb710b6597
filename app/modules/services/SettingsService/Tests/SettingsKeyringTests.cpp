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

// Ollama's key included: it used to be dropped at the reload after a save.
TEST_F(SettingsKeyringTest, ApiKeysRoundTripThroughTheKeyring) {
    if (!std::getenv("KIV_TEST_KEYRING")) GTEST_SKIP() << "needs a Secret Service keyring (KIV_TEST_KEYRING unset)";
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "libsecret's GLib is not built for ThreadSanitizer; the address-sanitizer build runs this";
#endif
    ScopedSecretStore keyring(makeSecretServiceStore());
    actAsHostApp();
    const std::string anthropicKey = "sk-ant-keyring-" + std::to_string(::getpid());
    const std::string ollamaKey = "ollama-keyring-" + std::to_string(::getpid());
    const Settings::ProviderSettings providers{
        {AIProvider::anthropic(), providerWithKey(anthropicKey, 1)},
        {AIProvider::ollama(), providerWithKey(ollamaKey, 2, "http://localhost:11434")}};
    auto store = makeStore();

    store->update(SettingsKeyPaths::llmProviderSettings(), providers);

    for (const auto& stored :
         {*settingsFileContent(), *suiteBytes(SettingsStorageKeys::externalSettingsForSandboxedProcesses)}) {
        EXPECT_THAT(stored, HasSubstr("kiv-keychain-key-ANTHROPIC_API_KEY"));
        EXPECT_THAT(stored, HasSubstr("kiv-keychain-key-OLLAMA_API_KEY"));
        EXPECT_THAT(stored, Not(HasSubstr(anthropicKey)));
        EXPECT_THAT(stored, Not(HasSubstr(ollamaKey)));
    }
    EXPECT_EQ(suite_->lookUpSecuredValue("kiv-keychain-key-ANTHROPIC_API_KEY").value, anthropicKey);
    EXPECT_EQ(suite_->lookUpSecuredValue("kiv-keychain-key-OLLAMA_API_KEY").value, ollamaKey);
    EXPECT_EQ(store->values().llmProviderSettings(), providers) << "after the reload that follows the save";
    EXPECT_EQ(makeStore()->values().llmProviderSettings(), providers);

    store->update(SettingsKeyPaths::llmProviderSettings(), Settings::ProviderSettings{});
    for (const char* item : {"kiv-keychain-key-ANTHROPIC_API_KEY", "kiv-keychain-key-OLLAMA_API_KEY"}) {
        EXPECT_EQ(suite_->lookUpSecuredValue(item).outcome, SecuredValueLookup::Outcome::notFound) << item;
    }
}

}  // namespace
}  // namespace tolvane
