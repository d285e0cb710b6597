/*
 * Backs the secured-value operations with one process-wide secret store kept in a mutex-guarded
 * slot. store() creates the Secret Service store when none is set, and exchangeStore() swaps it,
 * which ScopedSecretStore uses for tests. The free functions check for the host app on each call,
 * then go through KeychainHelper and log failures: a save throws, a lookup maps the failure to an
 * outcome, and a remove only logs.
 */
#include "SecuredValues.h"

#include <mutex>

#include <fmt/format.h>

#include "AppFoundation.h"
#include "LoggingServiceInterface.h"

namespace tolvane {
namespace {

// Shared by securedValuePlaceholder and isSecuredValuePlaceholder; the two must keep the same
// prefix and closing ">".
constexpr std::string_view kPlaceholderPrefix = "<cannot load secured value for ";

class PlaceholderNotASecretError final : public Error {
public:
    std::string localizedDescription() const override {
        return "The placeholder of a process without keychain access is not a secret.";
    }
};

struct StoreSlot {
    std::mutex mutex;
    std::shared_ptr<SecretStore> store;
};

// Created on first use and never deleted, so calls made while the process exits still find the
// mutex.
StoreSlot& storeSlot() {
    static auto* slot = new StoreSlot();  // used until the process ends
    return *slot;
}

}  // namespace

std::string SecuredValueError::localizedDescription() const {
    return fmt::format("Could not store the secured value for {}: {}", key_, underlying_.localizedDescription());
}

std::string securedValuePlaceholder(std::string_view key) { return fmt::format("{}{}>", kPlaceholderPrefix, key); }

bool isSecuredValuePlaceholder(std::string_view text) {
    return text.starts_with(kPlaceholderPrefix) && text.ends_with('>');
}

// A missing or non-text Info.plist entry falls back to the fixed name.
std::string keychainServiceName(const Bundle& bundle) {
    return bundle.string("UserDefaultsSharedSuiteName").value_or("dev.quorin.keychain");
}

const std::string& KeychainHelper::service() {
    static const std::string name = keychainServiceName(Bundle::main());
    return name;
}

std::shared_ptr<SecretStore> KeychainHelper::store() {
    auto& slot = storeSlot();
    std::lock_guard lock(slot.mutex);
    // Only created when no store is set, so a store exchanged in beforehand is used instead.
    if (!slot.store) slot.store = makeSecretServiceStore();
    return slot.store;
}

std::shared_ptr<SecretStore> KeychainHelper::exchangeStore(std::shared_ptr<SecretStore> store) {
    auto& slot = storeSlot();
    std::lock_guard lock(slot.mutex);
    // May return null when no store had been created yet.
    return std::exchange(slot.store, std::move(store));
}

Result<void> KeychainHelper::save(std::string_view value, std::string_view key) {
    return store()->save(service(), key, value);
}

Result<std::optional<std::string>> KeychainHelper::load(std::string_view key) { return store()->load(service(), key); }

Result<void> KeychainHelper::remove(std::string_view key) { return store()->remove(service(), key); }

void securelySave(std::string_view value, std::string_view key) {
    if (!isHostApp(Bundle::main())) return;
    // Checked before the store is touched, so a placeholder never overwrites a real item.
    if (isSecuredValuePlaceholder(value)) {
        // The text a process without keychain access reads is never a key.
        AnyError refused(PlaceholderNotASecretError{});
        defaultLogger()->error(fmt::format("Failed to save secured value for {}", key), refused);
        throw SecuredValueError(std::string(key), refused);
    }
    auto saved = KeychainHelper::save(value, key);
    if (!saved) {
        defaultLogger()->error(fmt::format("Failed to save secured value for {}", key), saved.error());
        throw SecuredValueError(std::string(key), saved.error());
    }
}

SecuredValueLookup lookUpSecuredValue(std::string_view key) {
    if (!isHostApp(Bundle::main())) return {SecuredValueLookup::Outcome::notHostApp, {}};
    auto loaded = KeychainHelper::load(key);
    // Keychain errors become unavailable after logging, so callers need no Result handling.
    if (!loaded) {
        defaultLogger()->error(fmt::format("Failed to load secured value for {}", key), loaded.error());
        return {SecuredValueLookup::Outcome::unavailable, {}};
    }
    if (!*loaded) return {SecuredValueLookup::Outcome::notFound, {}};
    return {SecuredValueLookup::Outcome::found, std::move(**loaded)};
}

void removeSecuredValue(std::string_view key) {
    if (!isHostApp(Bundle::main())) return;
    auto removed = KeychainHelper::remove(key);
    if (!removed) {
        defaultLogger()->error(fmt::format("Failed to remove secured value for {}", key), removed.error());
    }
}

// Nested scopes restore in reverse order; restoring a null previous store makes the next store()
// call create a fresh one.
ScopedSecretStore::ScopedSecretStore(std::shared_ptr<SecretStore> store)
    : previous_(KeychainHelper::exchangeStore(std::move(store))) {}

ScopedSecretStore::~ScopedSecretStore() { KeychainHelper::exchangeStore(std::move(previous_)); }

}  // namespace tolvane
