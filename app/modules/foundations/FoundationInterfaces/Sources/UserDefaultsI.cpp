/*
 * Binds UserDefaultsI to the platform store: PlatformUserDefaults wraps one UserDefaults object
 * and forwards each read, write and change subscription to it, wrapping most typed values in
 * PropertyListValue. Suites are found by name or through an Info.plist key, and the
 * standard-defaults wrapper is cached until the platform hands out a different store object.
 * Secret-value calls skip the store and go to the free secured-value functions, with
 * loadSecuredValue folding their outcomes into an optional. The interface's default batch write is
 * defined here too, for implementations without a one-step write.
 */
#include "UserDefaultsI.h"

#include <cassert>
#include <mutex>

#include "Dispatch.h"

namespace tolvane {
namespace {

// A missing Info.plist entry throws; a name the store refuses gives null rather than throwing.
std::shared_ptr<PlatformUserDefaults> sharedSuite(const Bundle& bundle, std::string_view infoKey) {
    auto name = bundle.string(infoKey);
    if (!name) throw UserDefaultsError::sharedSuiteNameNotFound();
    return PlatformUserDefaults::suite(*name);
}

}  // namespace

std::string UserDefaultsError::localizedDescription() const {
    return "The Info.plist names no shared user-defaults suite.";
}

std::shared_ptr<PlatformUserDefaults> PlatformUserDefaults::suite(std::string_view suiteName) {
    auto store = UserDefaults::create(suiteName);
    if (!store) return nullptr;
    return std::make_shared<PlatformUserDefaults>(std::move(store));
}

std::shared_ptr<PlatformUserDefaults> PlatformUserDefaults::standard() {
    static std::mutex mutex;
    // Heap-allocated and never deleted, so the cached wrapper survives static destruction.
    static auto* current = new std::shared_ptr<PlatformUserDefaults>();
    // Fetched outside the lock; the cached wrapper is replaced only when the platform returns a
    // different store object, so callers holding the old wrapper keep the old store.
    auto store = UserDefaults::standard();
    std::lock_guard lock(mutex);
    if (!*current || (*current)->store_ != store) *current = std::make_shared<PlatformUserDefaults>(store);
    return *current;
}

std::shared_ptr<PlatformUserDefaults> PlatformUserDefaults::shared(const Bundle& bundle) {
    return sharedSuite(bundle, "UserDefaultsSharedSuiteName");
}

std::shared_ptr<PlatformUserDefaults> PlatformUserDefaults::debugShared(const Bundle& bundle) {
    return sharedSuite(bundle, "DebugUserDefaultsSharedSuiteName");
}

std::shared_ptr<PlatformUserDefaults> PlatformUserDefaults::releaseShared(const Bundle& bundle) {
    return sharedSuite(bundle, "ReleaseUserDefaultsSharedSuiteName");
}

std::optional<PropertyListValue> PlatformUserDefaults::object(std::string_view key) const { return store_->object(key); }

void PlatformUserDefaults::set(std::optional<PropertyListValue> value, std::string_view key) {
    store_->set(std::move(value), key);
}

// Uses the store's own result in place of the base class's read-back check.
bool PlatformUserDefaults::storeValue(std::optional<PropertyListValue> value, std::string_view key) {
    return store_->set(std::move(value), key);
}

bool UserDefaultsI::replaceFilesAndStoreValues(std::span<const FileReplacement> files,
                                               std::span<const KeyedValue> values) {
    // Files go first, so a throwing replacement leaves every value unwritten.
    replaceFiles(files);
    bool stored = true;
    for (const auto& [key, value] : values) {
        // storeValue comes before && so a failure does not skip later keys: with a failing and b
        // succeeding, b is still stored and the result is false. Keys already holding the value
        // are not rewritten.
        if (object(key) != value) stored = storeValue(value, key) && stored;
    }
    return stored;
}

bool PlatformUserDefaults::replaceFilesAndStoreValues(std::span<const FileReplacement> files,
                                                      std::span<const KeyedValue> values) {
    // One call to the store writes values and files together; note that setValues takes the values
    // first.
    return store_->setValues(values, files);
}

void PlatformUserDefaults::removeObject(std::string_view key) { store_->removeObject(key); }

std::optional<std::string> PlatformUserDefaults::string(std::string_view key) const { return store_->string(key); }

std::optional<PropertyListValue::Array> PlatformUserDefaults::array(std::string_view key) const {
    return store_->array(key);
}

std::optional<PropertyListValue::Dictionary> PlatformUserDefaults::dictionary(std::string_view key) const {
    return store_->dictionary(key);
}

std::optional<PropertyListValue::Data> PlatformUserDefaults::data(std::string_view key) const {
    return store_->data(key);
}

std::optional<std::vector<std::string>> PlatformUserDefaults::stringArray(std::string_view key) const {
    return store_->stringArray(key);
}

std::int64_t PlatformUserDefaults::integer(std::string_view key) const { return store_->integer(key); }

float PlatformUserDefaults::floatValue(std::string_view key) const { return store_->floatValue(key); }

double PlatformUserDefaults::doubleValue(std::string_view key) const { return store_->doubleValue(key); }

bool PlatformUserDefaults::boolValue(std::string_view key) const { return store_->boolValue(key); }

std::optional<std::filesystem::path> PlatformUserDefaults::url(std::string_view key) const { return store_->url(key); }

void PlatformUserDefaults::set(std::int64_t value, std::string_view key) { store_->set(PropertyListValue(value), key); }

void PlatformUserDefaults::set(float value, std::string_view key) { store_->set(PropertyListValue(value), key); }

void PlatformUserDefaults::set(double value, std::string_view key) { store_->set(PropertyListValue(value), key); }

void PlatformUserDefaults::set(bool value, std::string_view key) { store_->set(PropertyListValue(value), key); }

// Paths go through setURL rather than a PropertyListValue, paired with the store's url() on the
// read side.
void PlatformUserDefaults::set(const std::filesystem::path& url, std::string_view key) { store_->setURL(url, key); }

std::uint64_t PlatformUserDefaults::changeCount() const { return store_->changeCount(); }

AnyCancellable PlatformUserDefaults::onChange(std::function<void()> handler) {
    // Each call registers its own observer id, which the token removes on cancel, leaving other
    // handlers registered.
    auto id = store_->addChangeObserver([handler = std::move(handler)] {
        // Announcements run on the main queue, or inline for a change made
        // on the main thread.
        assert(MainQueue::main().isMainThread());
        handler();
    });
    return AnyCancellable([remove = bindWeak(store_, &UserDefaults::removeChangeObserver), id] { remove(id); });
}

void PlatformUserDefaults::securelySave(std::string_view value, std::string_view key) {
    tolvane::securelySave(value, key);
}

std::optional<std::string> PlatformUserDefaults::loadSecuredValue(std::string_view key) const {
    SecuredValueLookup lookup = lookUpSecuredValue(key);
    // found gives the secret; outside the host app the placeholder is returned so callers see
    // text, not none; notFound and unavailable both read as none.
    switch (lookup.outcome) {
        case SecuredValueLookup::Outcome::found:
            return std::move(lookup.value);
        case SecuredValueLookup::Outcome::notHostApp:
            return securedValuePlaceholder(key);
        case SecuredValueLookup::Outcome::notFound:
        case SecuredValueLookup::Outcome::unavailable:
            return std::nullopt;
    }
    // Reached only for an enum value outside the four listed.
    return std::nullopt;
}

void PlatformUserDefaults::removeSecuredValue(std::string_view key) { tolvane::removeSecuredValue(key); }

SecuredValueLookup PlatformUserDefaults::lookUpSecuredValue(std::string_view key) const {
    return tolvane::lookUpSecuredValue(key);
}

PropertyListValue PlatformUserDefaults::setIfAbsent(PropertyListValue value, std::string_view key) {
    return store_->setIfAbsent(std::move(value), key);
}

}  // namespace tolvane
