/*
 * Keeps secrets in a map keyed by the (service, account) pair, guarded by one mutex. While the
 * store is marked unavailable, save, load and remove fail with a SecretStoreError and leave the
 * map as it is. setAvailable switches that state, and itemCount reports the size in either state.
 */
#include "Keychain.h"

namespace tolvane {
namespace {
AnyError unavailable() { return SecretStoreError("in-memory secret store set unavailable"); }
}  // namespace

Result<void> InMemorySecretStore::save(std::string_view service, std::string_view account, std::string_view value) {
    std::lock_guard lock(mutex_);
    if (!available_) return std::unexpected(unavailable());
    // Saving again for the same pair overwrites the earlier value.
    items_[{std::string(service), std::string(account)}] = std::string(value);
    return {};
}

Result<std::optional<std::string>> InMemorySecretStore::load(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (!available_) return std::unexpected(unavailable());
    auto found = items_.find(std::pair{std::string(service), std::string(account)});
    // A missing item is a success with an empty optional, which is distinct from the unavailable
    // error.
    if (found == items_.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
}

Result<void> InMemorySecretStore::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (!available_) return std::unexpected(unavailable());
    // Removing a pair that is not stored still succeeds.
    items_.erase(std::pair{std::string(service), std::string(account)});
    return {};
}

void InMemorySecretStore::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

std::size_t InMemorySecretStore::itemCount() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

}  // namespace tolvane
