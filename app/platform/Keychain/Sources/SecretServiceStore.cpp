#include <libsecret/secret.h>

#include <fmt/format.h>

#include "Keychain.h"

namespace tolvane {
namespace {

// One schema for every item of the system; its name is stored with the item
// and matched on lookup, so items of other programs with the same attribute
// names are never touched.
const SecretSchema kSchema = {
    "dev.quorin.tolvane.GenericPassword",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

struct Attributes {
    Attributes(std::string_view service, std::string_view account)
        : service_(service), account_(account), table_(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table_, const_cast<char*>("service"), service_.data());
        g_hash_table_insert(table_, const_cast<char*>("account"), account_.data());
    }
    ~Attributes() { g_hash_table_unref(table_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    GHashTable* table() const { return table_; }

private:
    std::string service_;
    std::string account_;
    GHashTable* table_;
};

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() { g_clear_error(&error); }
    std::string message() const { return error ? error->message : "unknown error"; }
};

AnyError storeError(std::string_view operation, const ErrorHolder& holder) {
    return SecretStoreError(fmt::format("Secret Service {} failed: {}", operation, holder.message()));
}

class SecretServiceStore final : public SecretStore {
public:
    Result<void> save(std::string_view service, std::string_view account, std::string_view value) override {
        Attributes attributes(service, account);
        SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
        std::string label = fmt::format("{} ({})", service, account);
        ErrorHolder holder;
        // Storing with the attributes of an existing item replaces it.
        gboolean stored = secret_password_storev_binary_sync(&kSchema, attributes.table(), SECRET_COLLECTION_DEFAULT,
                                                             label.c_str(), secret, nullptr, &holder.error);
        secret_value_unref(secret);
        if (!stored || holder.error) return std::unexpected(storeError("save", holder));
        return {};
    }

    Result<std::optional<std::string>> load(std::string_view service, std::string_view account) override {
        Attributes attributes(service, account);
        ErrorHolder holder;
        SecretValue* secret = secret_password_lookupv_binary_sync(&kSchema, attributes.table(), nullptr, &holder.error);
        if (holder.error) {
            if (secret) secret_value_unref(secret);
            return std::unexpected(storeError("load", holder));
        }
        if (!secret) return std::optional<std::string>();
        gsize length = 0;
        const gchar* bytes = secret_value_get(secret, &length);
        std::string text(bytes, length);
        secret_value_unref(secret);
        // A damaged item is not "no item": the caller must not take it as absent.
        if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
            return std::unexpected(AnyError(SecretStoreError("Secret Service item holds bytes that are not UTF-8")));
        }
        return std::optional<std::string>(std::move(text));
    }

    Result<void> remove(std::string_view service, std::string_view account) override {
        Attributes attributes(service, account);
        ErrorHolder holder;
        // False without an error means there was nothing to remove.
        secret_password_clearv_sync(&kSchema, attributes.table(), nullptr, &holder.error);
        if (holder.error) return std::unexpected(storeError("remove", holder));
        return {};
    }
};

}  // namespace

std::shared_ptr<SecretStore> makeSecretServiceStore() { return std::make_shared<SecretServiceStore>(); }

}  // namespace tolvane
