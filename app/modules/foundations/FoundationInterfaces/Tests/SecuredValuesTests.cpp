/*
 * Tests the secured-value calls on user defaults against an in-memory secret store that each test
 * installs. The main bundle is swapped to play either the host app or an extension. With the
 * host-app bundle, values are saved to, read from and removed from the store. With the extension
 * bundle, loads return a placeholder, and saves and removes leave the store untouched. An
 * unavailable store shows up as an `unavailable` outcome, a thrown `SecuredValueError` on save,
 * and log lines that never carry the secret. One optional test runs a round trip against a real
 * Secret Service keyring.
 */
#include "FoundationInterfaces.h"

#include "SystemLog.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace tolvane {
namespace {

using ::testing::HasSubstr;
using Outcome = SecuredValueLookup::Outcome;

// Its identifier equals its HOST_APP_BUNDLE_IDENTIFIER, which makes this the host-app case in the
// tests below.
Bundle hostApp() {
    return Bundle::withInfoDictionary(
        {{"CFBundleIdentifier", "dev.quorin.tolvane"}, {"HOST_APP_BUNDLE_IDENTIFIER", "dev.quorin.tolvane"}});
}

// Its identifier differs from the host identifier, and it names a shared suite. That suite is what
// `keychainServiceName` returns for this bundle.
Bundle extension() {
    return Bundle::withInfoDictionary({{"CFBundleIdentifier", "dev.quorin.tolvane.Extension"},
                                       {"HOST_APP_BUNDLE_IDENTIFIER", "dev.quorin.tolvane"},
                                       {"UserDefaultsSharedSuiteName", "ZK4Q8RWM3T.dev.quorin.shared"}});
}

class SecuredValuesTest : public ::testing::Test {
protected:
    // Declared before `scopedStore_`, so it exists when the store is installed. The secured calls
    // then reach it, and the test can count and read its items directly.
    std::shared_ptr<InMemorySecretStore> secrets_ = std::make_shared<InMemorySecretStore>();
    ScopedSecretStore scopedStore_{secrets_};
    testing::TemporaryHome home_;
    // Built after `home_` because members initialise in declaration order, so the suite is made
    // inside the temporary home.
    std::shared_ptr<UserDefaultsI> defaults_ = PlatformUserDefaults::suite("secured");
};

TEST_F(SecuredValuesTest, HostAppSavesLoadsReplacesAndRemoves) {
    ScopedMainBundle main(hostApp());
    EXPECT_EQ(defaults_->loadSecuredValue("openAIKey"), std::nullopt);
    EXPECT_EQ(defaults_->lookUpSecuredValue("openAIKey").outcome, Outcome::notFound);

    defaults_->securelySave("sk-1", "openAIKey");
    // A second save under the same key replaces the first instead of adding an item, as the count
    // of one below shows.
    defaults_->securelySave("sk-2", "openAIKey");
    EXPECT_EQ(defaults_->loadSecuredValue("openAIKey"), "sk-2");
    EXPECT_EQ(defaults_->lookUpSecuredValue("openAIKey"), (SecuredValueLookup{Outcome::found, "sk-2"}));
    EXPECT_EQ(secrets_->itemCount(), 1u);
    EXPECT_EQ(secrets_->load(KeychainHelper::service(), "openAIKey").value(), "sk-2")
        << "items are keyed by the helper's service and the caller's key";

    defaults_->removeSecuredValue("openAIKey");
    // Removing a value that is already gone raises nothing.
    defaults_->removeSecuredValue("openAIKey");
    EXPECT_EQ(defaults_->loadSecuredValue("openAIKey"), std::nullopt);
    EXPECT_EQ(defaults_->object("openAIKey"), std::nullopt) << "secrets never land in the defaults";
}

TEST_F(SecuredValuesTest, OtherProcessesGetThePlaceholderAndTouchNothing) {
    // Seeds a secret directly in the store, so the test can show the extension neither reads nor
    // overwrites it.
    ASSERT_TRUE(secrets_->save(KeychainHelper::service(), "anthropicKey", "sk-host").has_value());
    ScopedMainBundle main(extension());

    // The placeholder embeds the key and comes back whether or not a secret exists, as the "never"
    // key shows.
    EXPECT_EQ(defaults_->loadSecuredValue("anthropicKey"), "<cannot load secured value for anthropicKey>");
    EXPECT_EQ(defaults_->loadSecuredValue("never"), "<cannot load secured value for never>");
    EXPECT_EQ(defaults_->lookUpSecuredValue("anthropicKey").outcome, Outcome::notHostApp)
        << "underneath, the placeholder is told apart from a secret";
    EXPECT_TRUE(isSecuredValuePlaceholder(*defaults_->loadSecuredValue("anthropicKey")));

    // Neither call reaches the store: the seeded value survives and the item count stays at one.
    defaults_->securelySave("sk-other", "anthropicKey");
    defaults_->removeSecuredValue("anthropicKey");
    EXPECT_EQ(secrets_->load(KeychainHelper::service(), "anthropicKey").value(), "sk-host");
    EXPECT_EQ(secrets_->itemCount(), 1u);
}

// A failed save used to pass as success; it reaches the caller now.
TEST_F(SecuredValuesTest, UnavailableKeychainIsReportedNotTakenAsNoSecret) {
    ScopedMainBundle main(hostApp());
    ASSERT_TRUE(secrets_->save(KeychainHelper::service(), "k", "kept").has_value());
    // Making the store unavailable after seeding shows that a failed load gives nullopt without
    // erasing the kept value.
    secrets_->setAvailable(false);
    ScopedLogCapture capture;

    EXPECT_EQ(defaults_->loadSecuredValue("k"), std::nullopt);
    EXPECT_EQ(defaults_->lookUpSecuredValue("k").outcome, Outcome::unavailable);
    EXPECT_THROW(defaults_->securelySave("sk-secret-new", "k"), SecuredValueError);
    defaults_->removeSecuredValue("k");

    auto texts = capture.texts();
    EXPECT_THAT(texts, ::testing::Contains(HasSubstr("Failed to load secured value for k")));
    EXPECT_THAT(texts, ::testing::Contains(HasSubstr("Failed to save secured value for k")));
    EXPECT_THAT(texts, ::testing::Contains(HasSubstr("Failed to remove secured value for k")));
    // The "sk-secret" prefix matches the value passed to the failed save, so no log line may echo
    // it.
    for (const auto& text : texts) EXPECT_THAT(text, ::testing::Not(HasSubstr("sk-secret")));

    secrets_->setAvailable(true);
    // Once the store is available again, the seeded value is still there.
    EXPECT_EQ(defaults_->loadSecuredValue("k"), "kept");
}

TEST_F(SecuredValuesTest, PlaceholderIsNeverStoredAsASecret) {
    ScopedMainBundle main(hostApp());
    // Saving the placeholder itself is refused before anything reaches the store.
    EXPECT_THROW(defaults_->securelySave(securedValuePlaceholder("k"), "k"), SecuredValueError);
    EXPECT_EQ(secrets_->itemCount(), 0u);
}

TEST(KeychainServiceName, IsTheSharedSuiteNameOrTheFallback) {
    EXPECT_EQ(keychainServiceName(extension()), "ZK4Q8RWM3T.dev.quorin.shared");
    // A missing suite key or a non-text one gives the fixed fallback service name.
    EXPECT_EQ(keychainServiceName(Bundle::withInfoDictionary({})), "dev.quorin.keychain");
    EXPECT_EQ(keychainServiceName(Bundle::withInfoDictionary({{"UserDefaultsSharedSuiteName", 7}})),
              "dev.quorin.keychain");
}

TEST(SecuredValuesKeyring, RoundTripThroughTheSecretService) {
    // Runs only when KIV_TEST_KEYRING is set in the environment.
    if (!std::getenv("KIV_TEST_KEYRING")) GTEST_SKIP() << "needs a Secret Service keyring (KIV_TEST_KEYRING unset)";
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "libsecret's GLib is not built for ThreadSanitizer; the address-sanitizer build runs this";
#endif
    ScopedSecretStore store(makeSecretServiceStore());
    ScopedMainBundle main(hostApp());
    testing::TemporaryHome home;
    auto defaults = PlatformUserDefaults::suite("keyring");
    // The process-id suffix keeps concurrent runs from sharing one keyring item.
    std::string key = "kiv-test-" + std::to_string(::getpid());

    // The key must be absent at the start, and the final remove leaves the keyring as it was
    // found.
    EXPECT_EQ(defaults->lookUpSecuredValue(key).outcome, Outcome::notFound);
    defaults->securelySave("first", key);
    defaults->securelySave("second", key);
    EXPECT_EQ(defaults->loadSecuredValue(key), "second");
    defaults->removeSecuredValue(key);
    EXPECT_EQ(defaults->lookUpSecuredValue(key).outcome, Outcome::notFound);
}

}  // namespace
}  // namespace tolvane
