#pragma once
// Stand-in for the platform keychain: a store of secret texts keyed by
// (service, account).
//
// Every operation tells its outcome apart: a load is found (the text), not
// found (none) or failed (the store is unreachable, locked or refused the
// call); a save replaces any earlier item of the same service and account in
// one step. There is no clear-text fallback: when no Secret Service runs, the
// operations fail and nothing is written anywhere else.
//
// Two implementations: `makeSecretServiceStore()` over libsecret (the user's
// Secret Service, as a rule gnome-keyring), and `InMemorySecretStore` for
// tests. Both are safe to call from any thread. The operations block while the
// Secret Service answers, so keep them off the main thread where that matters.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Errors.h"

namespace tolvane {

// The secret store could not do what was asked. Its texts never hold a secret.
class SecretStoreError final : public Error {
public:
    explicit SecretStoreError(std::string detail) : detail_(std::move(detail)) {}

    std::string localizedDescription() const override { return "The secret store is unavailable."; }
    std::string debugDescription() const override { return detail_; }

private:
    std::string detail_;
};

class SecretStore {
public:
    SecretStore() = default;
    virtual ~SecretStore() = default;
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;

    // Stores `value` under (service, account), replacing an earlier item in
    // one step. Fails with a `SecretStoreError` when nothing was stored.
    virtual Result<void> save(std::string_view service, std::string_view account, std::string_view value) = 0;
    // The stored text, none when there is no item, or a `SecretStoreError`
    // when the store could not be asked (or holds bytes that are not UTF-8).
    virtual Result<std::optional<std::string>> load(std::string_view service, std::string_view account) = 0;
    // Removes the item; removing an item that is not there succeeds.
    virtual Result<void> remove(std::string_view service, std::string_view account) = 0;
};

// The user's Secret Service through libsecret. Items carry the attributes
// "service" and "account" and live in the default collection.
std::shared_ptr<SecretStore> makeSecretServiceStore();

// Keeps items in memory, for tests. `setAvailable(false)` makes every
// operation fail as an unreachable Secret Service would.
class InMemorySecretStore final : public SecretStore {
public:
    Result<void> save(std::string_view service, std::string_view account, std::string_view value) override;
    Result<std::optional<std::string>> load(std::string_view service, std::string_view account) override;
    Result<void> remove(std::string_view service, std::string_view account) override;

    void setAvailable(bool available);
    std::size_t itemCount() const;

private:
    mutable std::mutex mutex_;
    bool available_ = true;
    std::map<std::pair<std::string, std::string>, std::string, std::less<>> items_;
};

}  // namespace tolvane
