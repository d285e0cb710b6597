#pragma once
// UserDefaultsI: the one interface through which the system reads and writes
// preference values (the shared app-group suite of the host app and its
// companions, or a process's standard defaults) and reaches the keychain-held
// secret values. A service handed one UserDefaultsI reaches both kinds of
// storage through it. `PlatformUserDefaults` is the implementation, over the
// platform's user-defaults store.
//
// All implementations are safe for concurrent use from any thread. None of
// the operations fails, with one exception: `securelySave` throws when the
// secret could not be stored. A missing or mistyped entry reads as none, 0 or
// false.
//
// Overriders: `set` has convenience overloads (text, any integer) that
// forward to the virtual ones; an implementation brings them back with
// `using UserDefaultsI::set;`.
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Bundles.h"
#include "Defaults.h"
#include "Errors.h"
#include "FileSystem.h"
#include "PropertyList.h"
#include "Reactive.h"
#include "SecuredValues.h"

namespace tolvane {

// A suite lookup found no suite name in the bundle's Info.plist.
class UserDefaultsError final : public Error {
public:
    enum class Code { sharedSuiteNameNotFound };

    static UserDefaultsError sharedSuiteNameNotFound() { return UserDefaultsError(Code::sharedSuiteNameNotFound); }

    Code code() const { return code_; }
    std::string localizedDescription() const override;

    friend bool operator==(const UserDefaultsError& a, const UserDefaultsError& b) { return a.code_ == b.code_; }

private:
    explicit UserDefaultsError(Code code) : code_(code) {}
    Code code_;
};

// Key constants of this module.
namespace UserDefaultKeys {
// The host app's local HTTP server port, an integer in the shared suite.
inline constexpr std::string_view localServerPort = "localServerPort";
}  // namespace UserDefaultKeys

class UserDefaultsI {
public:
    UserDefaultsI() = default;
    UserDefaultsI(const UserDefaultsI&) = delete;
    UserDefaultsI& operator=(const UserDefaultsI&) = delete;
    virtual ~UserDefaultsI() = default;

    virtual std::optional<PropertyListValue> object(std::string_view key) const = 0;
    // Stores the value; none removes the entry.
    virtual void set(std::optional<PropertyListValue> value, std::string_view key) = 0;
    // `set` that tells whether the store now holds the value: false when it
    // could not be written. This default reads the value back; stores that
    // know better say so directly.
    virtual bool storeValue(std::optional<PropertyListValue> value, std::string_view key) {
        set(value, key);
        return object(key) == value;
    }
    // Replaces `files` (FileSystem's `replaceFiles`, in order) and stores each
    // value that the store does not hold yet, in one step where the store
    // writes a file of its own, so they share its waits for the disk. Throws
    // the PosixError of a file that could not be replaced (no value stored
    // then); false when a value could not be stored (the files are replaced
    // all the same). This default replaces the files, then stores the values
    // one by one.
    virtual bool replaceFilesAndStoreValues(std::span<const FileReplacement> files,
                                            std::span<const KeyedValue> values);
    virtual void removeObject(std::string_view key) = 0;
    virtual std::optional<std::string> string(std::string_view key) const = 0;
    virtual std::optional<PropertyListValue::Array> array(std::string_view key) const = 0;
    virtual std::optional<PropertyListValue::Dictionary> dictionary(std::string_view key) const = 0;
    virtual std::optional<PropertyListValue::Data> data(std::string_view key) const = 0;
    virtual std::optional<std::vector<std::string>> stringArray(std::string_view key) const = 0;
    virtual std::int64_t integer(std::string_view key) const = 0;
    virtual float floatValue(std::string_view key) const = 0;
    virtual double doubleValue(std::string_view key) const = 0;
    virtual bool boolValue(std::string_view key) const = 0;
    // A file URL (see `UserDefaults::url`).
    virtual std::optional<std::filesystem::path> url(std::string_view key) const = 0;
    virtual void set(std::int64_t value, std::string_view key) = 0;
    virtual void set(float value, std::string_view key) = 0;
    virtual void set(double value, std::string_view key) = 0;
    virtual void set(bool value, std::string_view key) = 0;
    // Stores a file URL; remove one with `set(std::nullopt, key)`.
    virtual void set(const std::filesystem::path& url, std::string_view key) = 0;

    // Calls `handler` on the main thread after each change announced for this
    // store object (see `UserDefaults`), until the returned token is cancelled
    // or released. Each call registers a handler of its own.
    [[nodiscard]] virtual AnyCancellable onChange(std::function<void()> handler) = 0;
    // Grows with every change of the store's values this process has seen,
    // whoever made it; a reader may keep what it read while it stays.
    virtual std::uint64_t changeCount() const = 0;

    // Keychain-held secret values; only the host app reaches the keychain.
    // Elsewhere save and remove do nothing and a load gives the placeholder
    // text `securedValuePlaceholder(key)`. Throws `SecuredValueError` when
    // the host app could not store the secret (logged).
    virtual void securelySave(std::string_view value, std::string_view key) = 0;
    // The secret, or none when there is none or the keychain could not be
    // asked; the placeholder outside the host app. Callers that must tell
    // these apart (before persisting or sending a key) use
    // `lookUpSecuredValue`.
    virtual std::optional<std::string> loadSecuredValue(std::string_view key) const = 0;
    // Removes the secret; a failure is logged.
    virtual void removeSecuredValue(std::string_view key) = 0;

    // What a load found, with "not found", "keychain unavailable" and "not
    // the host app" told apart.
    virtual SecuredValueLookup lookUpSecuredValue(std::string_view key) const = 0;

    // Stores `value` unless the store holds a value under `key`, in one step
    // under the store's lock, so that processes racing to create a value
    // (a first device identifier) store one. Returns the value held afterwards.
    virtual PropertyListValue setIfAbsent(PropertyListValue value, std::string_view key) = 0;

    // Text goes in as text, any integer as a 64-bit integer (without these a
    // string literal would pick the Boolean overload).
    void set(const char* value, std::string_view key) { set(std::optional<PropertyListValue>(value), key); }
    void set(const std::string& value, std::string_view key) { set(std::optional<PropertyListValue>(value), key); }
    void set(std::string_view value, std::string_view key) { set(std::optional<PropertyListValue>(value), key); }
    template <std::integral Integer>
        requires(!std::same_as<Integer, bool> && !std::same_as<Integer, std::int64_t>)
    void set(Integer value, std::string_view key) {
        set(static_cast<std::int64_t>(value), key);
    }
};

// The platform's user-defaults store as a UserDefaultsI. Each object wraps one
// store object, so `onChange` handlers hear the changes made through this
// object and those of other processes (see `UserDefaults`).
class PlatformUserDefaults final : public UserDefaultsI {
public:
    // The process's standard defaults (one object while the configuration
    // folder stays the same).
    static std::shared_ptr<PlatformUserDefaults> standard();

    // The suite named by the bundle's Info.plist value under
    // "UserDefaultsSharedSuiteName", "DebugUserDefaultsSharedSuiteName" or
    // "ReleaseUserDefaultsSharedSuiteName". Every call makes a new object.
    // Throws `UserDefaultsError::sharedSuiteNameNotFound` when the value is
    // missing or not text; none when the store refuses the name.
    static std::shared_ptr<PlatformUserDefaults> shared(const Bundle& bundle);
    static std::shared_ptr<PlatformUserDefaults> debugShared(const Bundle& bundle);
    static std::shared_ptr<PlatformUserDefaults> releaseShared(const Bundle& bundle);

    // A new object over the store of that suite, or none when refused.
    static std::shared_ptr<PlatformUserDefaults> suite(std::string_view suiteName);

    explicit PlatformUserDefaults(std::shared_ptr<UserDefaults> store) : store_(std::move(store)) {}

    const std::string& suiteName() const { return store_->suiteName(); }
    const std::shared_ptr<UserDefaults>& store() const { return store_; }

    using UserDefaultsI::set;

    std::optional<PropertyListValue> object(std::string_view key) const override;
    void set(std::optional<PropertyListValue> value, std::string_view key) override;
    bool storeValue(std::optional<PropertyListValue> value, std::string_view key) override;
    bool replaceFilesAndStoreValues(std::span<const FileReplacement> files,
                                    std::span<const KeyedValue> values) override;
    void removeObject(std::string_view key) override;
    std::optional<std::string> string(std::string_view key) const override;
    std::optional<PropertyListValue::Array> array(std::string_view key) const override;
    std::optional<PropertyListValue::Dictionary> dictionary(std::string_view key) const override;
    std::optional<PropertyListValue::Data> data(std::string_view key) const override;
    std::optional<std::vector<std::string>> stringArray(std::string_view key) const override;
    std::int64_t integer(std::string_view key) const override;
    float floatValue(std::string_view key) const override;
    double doubleValue(std::string_view key) const override;
    bool boolValue(std::string_view key) const override;
    std::optional<std::filesystem::path> url(std::string_view key) const override;
    void set(std::int64_t value, std::string_view key) override;
    void set(float value, std::string_view key) override;
    void set(double value, std::string_view key) override;
    void set(bool value, std::string_view key) override;
    void set(const std::filesystem::path& url, std::string_view key) override;
    AnyCancellable onChange(std::function<void()> handler) override;
    std::uint64_t changeCount() const override;
    void securelySave(std::string_view value, std::string_view key) override;
    std::optional<std::string> loadSecuredValue(std::string_view key) const override;
    void removeSecuredValue(std::string_view key) override;
    SecuredValueLookup lookUpSecuredValue(std::string_view key) const override;
    PropertyListValue setIfAbsent(PropertyListValue value, std::string_view key) override;

private:
    std::shared_ptr<UserDefaults> store_;
};

}  // namespace tolvane
