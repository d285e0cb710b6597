/*
 * Runs one contract suite against both store kinds: the in-memory store always, and the Secret
 * Service store only when the keyring variable is set, since `SetUp` skips it otherwise. Three
 * further tests cover what only one implementation can show: that repeated saves leave exactly one
 * item, counted by asking the Secret Service over the session bus; that an unavailable in-memory
 * store fails every call yet keeps its items; and that with no reachable session bus every call
 * fails. Each test works under a service name of its own and removes what it wrote.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>

#include <fmt/format.h>

#include <gio/gio.h>

#include "Keychain.h"

namespace tolvane {
namespace {

// Only presence is checked, so the variable set to any value, even an empty one, turns the keyring
// tests on.
bool realKeyringAvailable() { return std::getenv("KIV_TEST_KEYRING") != nullptr; }

// `name` becomes the instance suffix in the test names, `make` builds a fresh store for each test
// in `SetUp`, and `needsKeyring` lets `SetUp` skip before anything is built.
struct StoreKind {
    const char* name;
    std::function<std::shared_ptr<SecretStore>()> make;
    bool needsKeyring;
};

const StoreKind kStores[] = {
    {"InMemory", [] { return std::make_shared<InMemorySecretStore>(); }, false},
    {"SecretService", [] { return makeSecretServiceStore(); }, true},
};

// Each test uses a service of its own, so parallel test processes sharing one
// keyring never see each other's items.
std::string uniqueService() {
    static std::atomic<int> counter{0};
    // The process id keeps parallel processes apart and the counter keeps tests within one process
    // apart: with pid 4211 the first two calls give "kiv.test.4211.0" and "kiv.test.4211.1".
    return fmt::format("kiv.test.{}.{}", ::getpid(), counter++);
}

class SecretStoreContract : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        // The skip comes before `make`, so a skipped test never builds a Secret Service store.
        if (GetParam().needsKeyring && !realKeyringAvailable()) {
            GTEST_SKIP() << "needs a Secret Service keyring: run through tools/with-test-session (KIV_TEST_KEYRING unset)";
        }
        store_ = GetParam().make();
    }

    std::optional<std::string> loaded(const std::string& account) {
        auto result = store_->load(service_, account);
        // The streamed message is evaluated only when the expectation fails, so `error()` is
        // reached only for a failed load. The test is then marked failed, and `value_or` still
        // returns none, so the caller's comparison has a value to work with.
        EXPECT_TRUE(result.has_value()) << result.error().debugDescription();
        return result.value_or(std::nullopt);
    }

    std::shared_ptr<SecretStore> store_;
    // Initialised per fixture instance, so every test of the suite gets a distinct service.
    std::string service_ = uniqueService();
};

TEST_P(SecretStoreContract, SavesLoadsReplacesAndRemoves) {
    // A load before any save checks that a missing item comes back as none and not as an error.
    EXPECT_EQ(loaded("openAI"), std::nullopt) << "never saved is not found";

    ASSERT_TRUE(store_->save(service_, "openAI", "sk-first").has_value());
    EXPECT_EQ(loaded("openAI"), "sk-first");

    ASSERT_TRUE(store_->save(service_, "openAI", "sk-second").has_value());
    EXPECT_EQ(loaded("openAI"), "sk-second") << "a second save replaces the item";

    ASSERT_TRUE(store_->remove(service_, "openAI").has_value());
    EXPECT_EQ(loaded("openAI"), std::nullopt);
    // A second remove of the same item exercises the "nothing to remove" path.
    EXPECT_TRUE(store_->remove(service_, "openAI").has_value()) << "removing nothing is no failure";
}

TEST_P(SecretStoreContract, KeepsItemsApartByServiceAndAccount) {
    // A second unique service, so the same account name can exist under two services.
    std::string otherService = uniqueService();
    ASSERT_TRUE(store_->save(service_, "a", "one").has_value());
    ASSERT_TRUE(store_->save(service_, "b", "two").has_value());
    ASSERT_TRUE(store_->save(otherService, "a", "three").has_value());

    EXPECT_EQ(loaded("a"), "one");
    EXPECT_EQ(loaded("b"), "two");
    // This load goes through `store_` directly, because `loaded` always uses `service_`;
    // `.value()` throws if the load failed.
    EXPECT_EQ(store_->load(otherService, "a").value(), "three");

    // Removing one item must leave both the same service with another account and the other
    // service with the same account.
    ASSERT_TRUE(store_->remove(service_, "a").has_value());
    EXPECT_EQ(loaded("b"), "two");
    EXPECT_EQ(store_->load(otherService, "a").value(), "three");
    (void)store_->remove(service_, "b");
    (void)store_->remove(otherService, "a");
}

TEST_P(SecretStoreContract, KeepsTextExactly) {
    // An empty text, whitespace, a multibyte UTF-8 text (which must pass the UTF-8 check on load)
    // and a 4096-byte text. All are saved under the same account, so each save also replaces the
    // previous one.
    const std::string values[] = {"", "key with spaces\tand tab", "ünïcødé ✓ 🔑", std::string(4096, 'x')};
    for (const auto& value : values) {
        ASSERT_TRUE(store_->save(service_, "k", value).has_value());
        EXPECT_EQ(loaded("k"), value);
    }
    (void)store_->remove(service_, "k");
}

// Counts the items with these attributes by asking the Secret Service itself.
std::size_t itemCount(const std::string& service, const std::string& account) {
    // Reports any bus or call failure as a test failure and returns 0, so the caller's check for
    // exactly one item fails as well.
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return 0;
    }
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", service.c_str());
    g_variant_builder_add(&attributes, "{ss}", "account", account.c_str());
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "SearchItems",
        g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return 0;
    }
    GVariant* unlocked = g_variant_get_child_value(reply, 0);
    GVariant* locked = g_variant_get_child_value(reply, 1);
    // The reply holds two object-path arrays, unlocked items and then locked items. Both are
    // counted so that an item in a locked collection is not missed.
    std::size_t count = g_variant_n_children(unlocked) + g_variant_n_children(locked);
    g_variant_unref(unlocked);
    g_variant_unref(locked);
    g_variant_unref(reply);
    return count;
}

// A save over an existing item replaces it; it never leaves two items (or,
// between a delete and an add, none).
TEST(SecretServiceStore, SaveOverAnItemKeepsOneItem) {
    if (!realKeyringAvailable()) GTEST_SKIP() << "needs a Secret Service keyring (KIV_TEST_KEYRING unset)";
    auto store = makeSecretServiceStore();
    std::string service = uniqueService();
    // Three saves to one account; a replace done as delete-then-add, or as add-without-delete,
    // would show up in the count below.
    for (const char* value : {"one", "two", "three"}) ASSERT_TRUE(store->save(service, "k", value).has_value());

    EXPECT_EQ(itemCount(service, "k"), 1u);
    EXPECT_EQ(store->load(service, "k").value(), "three");
    (void)store->remove(service, "k");
}

// Names the instances "Stores/SecretStoreContract.<test>/InMemory" and ".../SecretService".
INSTANTIATE_TEST_SUITE_P(Stores, SecretStoreContract, ::testing::ValuesIn(kStores),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InMemorySecretStore, UnavailableFailsEveryOperationAndKeepsItems) {
    InMemorySecretStore store;
    ASSERT_TRUE(store.save("s", "a", "secret").has_value());
    // While unavailable, every operation must fail, including `load`, which must not report
    // not-found.
    store.setAvailable(false);
    EXPECT_FALSE(store.save("s", "a", "other").has_value());
    EXPECT_FALSE(store.load("s", "a").has_value()) << "unavailable is not \"not found\"";
    EXPECT_FALSE(store.remove("s", "a").has_value());
    store.setAvailable(true);
    EXPECT_EQ(store.load("s", "a").value(), "secret");
    // The failed save while unavailable changed nothing: the original text remains and there is
    // still one item.
    EXPECT_EQ(store.itemCount(), 1u);
}

// Without a reachable session bus every operation fails; nothing falls back
// to storing the secret elsewhere. Runs in a fresh child so no bus
// connection of an earlier test is reused.
TEST(SecretServiceStoreDeathTest, WithoutSessionBusReportsUnavailable) {
    // The threadsafe style re-executes the test binary for the death test, so the child has no bus
    // connection left over from an earlier test, and `setenv` affects only that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kiv-test-bus", 1);
            auto store = makeSecretServiceStore();
            auto saved = store->save("kiv.test.unavailable", "a", "secret");
            auto loaded = store->load("kiv.test.unavailable", "a");
            auto removed = store->remove("kiv.test.unavailable", "a");
            bool allFailed = !saved.has_value() && !loaded.has_value() && !removed.has_value() &&
                             loaded.error().as<SecretStoreError>() != nullptr;
            std::exit(allFailed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tolvane
