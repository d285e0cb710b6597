#pragma once
// Keychain-held secret values (the user's API keys): items of the secret
// store keyed by `KeychainHelper::service()` and the caller's key.
//
// Only the host app touches these items. In every other process the
// operations do nothing and a load gives the placeholder text, which is not a
// secret: `SecuredValueLookup` tells the caller so, and a save refuses to
// store it. Safe to call from any thread; the calls block while the secret
// store answers.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Bundles.h"
#include "Errors.h"
#include "Keychain.h"

namespace tolvane {

// A secret could not be stored (or removed) in the host app.
class SecuredValueError final : public Error {
public:
    SecuredValueError(std::string key, AnyError underlying) : key_(std::move(key)), underlying_(std::move(underlying)) {}

    const std::string& key() const { return key_; }
    const AnyError& underlying() const { return underlying_; }
    std::string localizedDescription() const override;
    std::string debugDescription() const override { return underlying_.debugDescription(); }

private:
    std::string key_;
    AnyError underlying_;
};

// "<cannot load secured value for " followed by the key and ">".
std::string securedValuePlaceholder(std::string_view key);
// Whether the text has the placeholder's form (for any key).
bool isSecuredValuePlaceholder(std::string_view text);

// What a load of a secured value found.
struct SecuredValueLookup {
    enum class Outcome {
        found,        // `value` holds the secret
        notFound,     // the host app has no item for the key
        unavailable,  // the keychain could not be asked (no Secret Service, locked, damaged item)
        notHostApp,   // this process may not read secrets
    };

    Outcome outcome = Outcome::notFound;
    std::string value;

    bool isFound() const { return outcome == Outcome::found; }

    friend bool operator==(const SecuredValueLookup&, const SecuredValueLookup&) = default;
};

// The keychain operations behind the secured values; a class of static
// operations over the process's secret store.
class KeychainHelper {
public:
    KeychainHelper() = delete;

    // The items' service: the main bundle's "UserDefaultsSharedSuiteName"
    // when it is text, else "dev.quorin.keychain". Computed once per process.
    static const std::string& service();

    // Stores the value, replacing an earlier item in one step.
    static Result<void> save(std::string_view value, std::string_view key);
    // The stored text, none when there is no item, or the store's error.
    static Result<std::optional<std::string>> load(std::string_view key);
    // Removes the item; no item is no failure.
    static Result<void> remove(std::string_view key);

    // The store every operation uses; starts as the user's Secret Service.
    static std::shared_ptr<SecretStore> store();
    // Replaces the store and returns the previous one.
    static std::shared_ptr<SecretStore> exchangeStore(std::shared_ptr<SecretStore> store);
};

// The service rule of `KeychainHelper::service()` for a given bundle.
std::string keychainServiceName(const Bundle& bundle);

// The secured-value operations of the platform store, deciding at every call
// whether the main bundle is the host app.
void securelySave(std::string_view value, std::string_view key);
SecuredValueLookup lookUpSecuredValue(std::string_view key);
void removeSecuredValue(std::string_view key);

// For tests: makes `KeychainHelper` use the given store for its lifetime.
class ScopedSecretStore {
public:
    explicit ScopedSecretStore(std::shared_ptr<SecretStore> store);
    ~ScopedSecretStore();
    ScopedSecretStore(const ScopedSecretStore&) = delete;
    ScopedSecretStore& operator=(const ScopedSecretStore&) = delete;

private:
    std::shared_ptr<SecretStore> previous_;
};

}  // namespace tolvane
