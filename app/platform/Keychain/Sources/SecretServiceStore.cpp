#include <libsecret/secret.h>

#include <fmt/format.h>

#include <string>

#include "Keychain.h"
#include "SharedLibrary.h"

namespace tolvane {
namespace {

// libsecret and GLib, loaded on first use: a process that never touches the
// keyring (the extension) maps neither them nor the dozen libraries they pull.
struct SecretLibrary {
    decltype(&::g_hash_table_new) hashTableNew = nullptr;
    decltype(&::g_hash_table_insert) hashTableInsert = nullptr;
    decltype(&::g_hash_table_unref) hashTableUnref = nullptr;
    decltype(&::g_str_hash) stringHash = nullptr;
    decltype(&::g_str_equal) stringEqual = nullptr;
    decltype(&::g_clear_error) clearError = nullptr;
    decltype(&::g_utf8_validate) utf8Validate = nullptr;
    decltype(&::secret_value_new) valueNew = nullptr;
    decltype(&::secret_value_get) valueGet = nullptr;
    decltype(&::secret_value_unref) valueUnref = nullptr;
    decltype(&::secret_password_storev_binary_sync) store = nullptr;
    decltype(&::secret_password_lookupv_binary_sync) lookup = nullptr;
    decltype(&::secret_password_clearv_sync) clear = nullptr;
    // Why the library could not be used; empty once it is loaded.
    std::string failure;
};

// Loaded once and never unloaded (GLib keeps threads and types alive).
const SecretLibrary& secretLibrary() {
    static const SecretLibrary library = [] {
        SecretLibrary loaded;
        // Looked up through libsecret's handle, which reaches GLib, its dependency.
        SharedLibrary shared("libsecret-1.so.0");
        shared.bind(loaded.hashTableNew, "g_hash_table_new");
        shared.bind(loaded.hashTableInsert, "g_hash_table_insert");
        shared.bind(loaded.hashTableUnref, "g_hash_table_unref");
        shared.bind(loaded.stringHash, "g_str_hash");
        shared.bind(loaded.stringEqual, "g_str_equal");
        shared.bind(loaded.clearError, "g_clear_error");
        shared.bind(loaded.utf8Validate, "g_utf8_validate");
        shared.bind(loaded.valueNew, "secret_value_new");
        shared.bind(loaded.valueGet, "secret_value_get");
        shared.bind(loaded.valueUnref, "secret_value_unref");
        shared.bind(loaded.store, "secret_password_storev_binary_sync");
        shared.bind(loaded.lookup, "secret_password_lookupv_binary_sync");
        shared.bind(loaded.clear, "secret_password_clearv_sync");
        loaded.failure = shared.failure();
        return loaded;
    }();
    return library;
}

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
    Attributes(const SecretLibrary& library, std::string_view service, std::string_view account)
        : library_(library),
          service_(service),
          account_(account),
          table_(library.hashTableNew(library.stringHash, library.stringEqual)) {
        library.hashTableInsert(table_, const_cast<char*>("service"), service_.data());
        library.hashTableInsert(table_, const_cast<char*>("account"), account_.data());
    }
    ~Attributes() { library_.hashTableUnref(table_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    GHashTable* table() const { return table_; }

private:
    const SecretLibrary& library_;
    std::string service_;
    std::string account_;
    GHashTable* table_;
};

struct ErrorHolder {
    const SecretLibrary& library;
    GError* error = nullptr;
    ~ErrorHolder() { library.clearError(&error); }
    std::string message() const { return error ? error->message : "unknown error"; }
};

AnyError storeError(std::string_view operation, const ErrorHolder& holder) {
    return SecretStoreError(fmt::format("Secret Service {} failed: {}", operation, holder.message()));
}

class SecretServiceStore final : public SecretStore {
public:
    Result<void> save(std::string_view service, std::string_view account, std::string_view value) override {
        const SecretLibrary& library = secretLibrary();
        if (!library.failure.empty()) return std::unexpected(unavailable("save", library));
        Attributes attributes(library, service, account);
        SecretValue* secret = library.valueNew(value.data(), static_cast<gssize>(value.size()), "text/plain");
        std::string label = fmt::format("{} ({})", service, account);
        ErrorHolder holder{library};
        // Storing with the attributes of an existing item replaces it.
        gboolean stored = library.store(&kSchema, attributes.table(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret,
                                        nullptr, &holder.error);
        library.valueUnref(secret);
        if (!stored || holder.error) return std::unexpected(storeError("save", holder));
        return {};
    }

    Result<std::optional<std::string>> load(std::string_view service, std::string_view account) override {
        const SecretLibrary& library = secretLibrary();
        if (!library.failure.empty()) return std::unexpected(unavailable("load", library));
        Attributes attributes(library, service, account);
        ErrorHolder holder{library};
        SecretValue* secret = library.lookup(&kSchema, attributes.table(), nullptr, &holder.error);
        if (holder.error) {
            if (secret) library.valueUnref(secret);
            return std::unexpected(storeError("load", holder));
        }
        if (!secret) return std::optional<std::string>();
        gsize length = 0;
        const gchar* bytes = library.valueGet(secret, &length);
        std::string text(bytes, length);
        library.valueUnref(secret);
        // A damaged item is not "no item": the caller must not take it as absent.
        if (!library.utf8Validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
            return std::unexpected(AnyError(SecretStoreError("Secret Service item holds bytes that are not UTF-8")));
        }
        return std::optional<std::string>(std::move(text));
    }

    Result<void> remove(std::string_view service, std::string_view account) override {
        const SecretLibrary& library = secretLibrary();
        if (!library.failure.empty()) return std::unexpected(unavailable("remove", library));
        Attributes attributes(library, service, account);
        ErrorHolder holder{library};
        // False without an error means there was nothing to remove.
        library.clear(&kSchema, attributes.table(), nullptr, &holder.error);
        if (holder.error) return std::unexpected(storeError("remove", holder));
        return {};
    }

private:
    static AnyError unavailable(std::string_view operation, const SecretLibrary& library) {
        return SecretStoreError(fmt::format("Secret Service {} failed: {}", operation, library.failure));
    }
};

}  // namespace

std::shared_ptr<SecretStore> makeSecretServiceStore() { return std::make_shared<SecretServiceStore>(); }

}  // namespace tolvane
