/*
 * Implements the store objects of named preference suites. `create` checks the name, gets the
 * shared SuiteFile for `<folder>/<name>.plist` and registers the new object with it under a
 * process-wide id. `standard` caches one such object and keys it by suite name and path. Reads go
 * straight to the SuiteFile's copy and are narrowed by typed accessors that fall back to none, 0
 * or false. Writes hand a closure to `SuiteFile::modify`, and only a `changed` outcome announces
 * to this object's handlers, which are called from a snapshot of ids with the mutex released.
 */
#include "UserDefaults.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>

#include "Bundles.h"
#include "Dispatch.h"
#include "URL.h"
#include "internal/SuiteFile.h"

namespace tolvane {

// Handler table of one store object. `nextId` starts at 1 and only grows, so no id is reused
// within one object. Each handler is held by shared_ptr so that a running call keeps it alive
// after it is removed.
struct UserDefaults::Observers {
    std::mutex mutex;
    ObserverId nextId = 1;
    std::map<ObserverId, std::shared_ptr<std::function<void()>>> handlers;
};

namespace {

// Process-wide source of the ids that key each SuiteFile's store map. Starting at 1 keeps every
// assigned id apart from the default 0 of `id_`.
std::atomic<std::uint64_t> nextStoreId{1};

// The name becomes the file name `<name>.plist` inside the defaults folder. A leading dot (which
// covers "." and "..") and any "/" are refused, as is NUL, which would end the path early at the
// system call. The longest accepted name plus the suffix is 206 bytes.
bool isUsableSuiteName(std::string_view name) {
    return !name.empty() && name.size() <= 200 && name.front() != '.' &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// A relative HOME is used as it stands; an unset or empty one gives "/".
std::filesystem::path homeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::filesystem::path(home) : std::filesystem::path("/");
}

// Tried in order: the bundle identifier, then the executable's file name, then "standard". Each
// candidate must pass the same check as `create`, so the name handed to `create` always passes it.
std::string standardSuiteName() {
    Bundle main = Bundle::main();
    if (auto identifier = main.bundleIdentifier(); identifier && isUsableSuiteName(*identifier)) return *identifier;
    if (auto executable = main.executablePath()) {
        std::string name = executable->filename().string();
        if (isUsableSuiteName(name)) return name;
    }
    return "standard";
}

}  // namespace

// Recomputed from the environment on each call, so a change of HOME or XDG_CONFIG_HOME takes
// effect at once.
std::filesystem::path UserDefaults::folder() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base = configHome && *configHome && configHome[0] == '/'
                                     ? std::filesystem::path(configHome)
                                     : homeFolder() / ".config";
    return base / "defaults";
}

// Public so make_shared can call it, but the private Token leaves `create` as the only caller, so
// every object gets an id and is registered.
UserDefaults::UserDefaults(Token, std::string suiteName, std::shared_ptr<SuiteFile> file)
    : suiteName_(std::move(suiteName)), file_(std::move(file)), observers_(std::make_shared<Observers>()) {}

// The id is assigned before `addStore`, so the SuiteFile keys the store by the same id the
// destructor later removes.
std::shared_ptr<UserDefaults> UserDefaults::create(std::string_view suiteName) {
    if (!isUsableSuiteName(suiteName)) return nullptr;
    auto file = SuiteFile::forPath(folder() / (std::string(suiteName) + ".plist"));
    auto store = std::make_shared<UserDefaults>(Token{}, std::string(suiteName), file);
    store->id_ = nextStoreId++;
    file->addStore(store->id_, store);
    return store;
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    static std::mutex mutex;
    // Heap-allocated and never freed, so the cached store is not destroyed during static
    // destruction.
    static std::shared_ptr<UserDefaults>* current = new std::shared_ptr<UserDefaults>();
    std::string name = standardSuiteName();
    std::lock_guard lock(mutex);
    // If HOME moves from /a to /b, the expected path changes from /a/.config/defaults/x.plist to
    // /b/.config/defaults/x.plist, so a new store replaces the cached one.
    if (!*current || (*current)->suiteName_ != name || (*current)->file_->path() != folder() / (name + ".plist")) {
        *current = create(name);
    }
    return *current;
}

// Unregisters this object so the SuiteFile's announcements no longer look it up; `file_` is still
// held during the call.
UserDefaults::~UserDefaults() { file_->removeStore(id_); }

std::optional<PropertyListValue> UserDefaults::object(std::string_view key) const { return file_->value(key); }

std::uint64_t UserDefaults::changeCount() const { return file_->changeCount(); }

bool UserDefaults::set(std::optional<PropertyListValue> value, std::string_view key) {
    // A one-element span over a local, used by `setValues` only during the call.
    const KeyedValue one{key, std::move(value)};
    return setValues({&one, 1});
}

bool UserDefaults::setValues(std::span<const KeyedValue> values, std::span<const FileReplacement> alongside) {
    const auto outcome = file_->modify(
        [&](PropertyListValue::Dictionary& dictionary) {
            // The closure runs on the dictionary read under the suite lock, so keys another
            // process wrote meanwhile are kept. Entries apply in order, so a later entry for the
            // same key wins. Removing a missing key changes nothing, which lets `modify` report
            // `unchanged`.
            for (const auto& [key, value] : values) {
                if (value) {
                    dictionary.insert_or_assign(std::string(key), *value);
                } else if (auto found = dictionary.find(key); found != dictionary.end()) {
                    dictionary.erase(found);
                }
            }
        },
        alongside);
    if (outcome == SuiteFile::Outcome::changed) announceOwnChange();
    // `unchanged` counts as success because the suite already holds the requested values.
    return outcome != SuiteFile::Outcome::failed;
}

void UserDefaults::removeObject(std::string_view key) { set(std::nullopt, key); }

PropertyListValue UserDefaults::setIfAbsent(PropertyListValue value, std::string_view key) {
    std::optional<PropertyListValue> held;
    const auto outcome = file_->modify([&](PropertyListValue::Dictionary& dictionary) {
        // `value` is copied rather than moved so that it is still there for the fallback below.
        // The insert is decided against the file's dictionary, so the first value stored by any
        // process wins.
        auto [position, inserted] = dictionary.try_emplace(std::string(key), value);
        held = position->second;
    });
    if (outcome == SuiteFile::Outcome::changed) announceOwnChange();
    // A write that could not be stored leaves nothing read: give the caller
    // the value it would have stored, as the copy may not hold one either.
    if (!held) return object(key).value_or(std::move(value));
    return std::move(*held);
}

namespace {
// A copy of the stored value when it is of the kind `get` reads.
template <typename T>
std::optional<T> storedAs(const std::optional<PropertyListValue>& value, const T* (PropertyListValue::*get)() const) {
    if (value) {
        if (const T* stored = ((*value).*get)()) return *stored;
    }
    return std::nullopt;
}
}  // namespace

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    return storedAs(object(key), &PropertyListValue::string);
}

std::optional<PropertyListValue::Array> UserDefaults::array(std::string_view key) const {
    return storedAs(object(key), &PropertyListValue::array);
}

std::optional<PropertyListValue::Dictionary> UserDefaults::dictionary(std::string_view key) const {
    return storedAs(object(key), &PropertyListValue::dictionary);
}

std::optional<PropertyListValue::Data> UserDefaults::data(std::string_view key) const {
    return storedAs(object(key), &PropertyListValue::data);
}

// All or nothing: one non-text item, as in ["a", 1], makes the whole result none.
std::optional<std::vector<std::string>> UserDefaults::stringArray(std::string_view key) const {
    auto value = object(key);
    if (!value || !value->array()) return std::nullopt;
    std::vector<std::string> strings;
    for (const auto& item : *value->array()) {
        if (!item.string()) return std::nullopt;
        strings.push_back(*item.string());
    }
    return strings;
}

std::int64_t UserDefaults::integer(std::string_view key) const {
    auto value = object(key);
    if (!value) return 0;
    // An integer entry is returned exactly. Any other number is cast, which truncates toward zero,
    // so -2.75 gives -2.
    if (auto integer = value->integer()) return *integer;
    auto number = value->number();
    if (!number || std::isnan(*number)) return 0;
    // Clamped before the conversion, which is undefined out of range.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    // 2^63 itself is out of range, hence >=. -2^63 fits, hence the strict < below.
    if (*number >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (*number < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(*number);
}

float UserDefaults::floatValue(std::string_view key) const { return static_cast<float>(doubleValue(key)); }

double UserDefaults::doubleValue(std::string_view key) const {
    auto value = object(key);
    return value ? value->number().value_or(0.0) : 0.0;
}

bool UserDefaults::boolValue(std::string_view key) const {
    auto value = object(key);
    if (!value) return false;
    auto number = value->number();
    // True only for a nonzero number. Text reads as false because `number()` gives none for it.
    return number && *number != 0.0;
}

std::optional<std::filesystem::path> UserDefaults::url(std::string_view key) const {
    auto text = string(key);
    if (!text) return std::nullopt;
    std::string_view path = *text;
    if (path.starts_with("file://")) {
        path.remove_prefix(7);
        // Drops the nine characters of "localhost" and keeps the "/" that starts the path.
        if (path.starts_with("localhost/")) path.remove_prefix(9);
        if (!path.starts_with('/')) return std::nullopt;
        // Percent-encoded bytes of a file URL's path; one naming a NUL names no file.
        auto decoded = removingPercentEncoding(path, PercentDecoding::filePath());
        if (!decoded) return std::nullopt;
        return std::filesystem::path(std::move(*decoded));
    }
    if (path.starts_with('/')) return std::filesystem::path(path);
    if (path.starts_with("~/")) return homeFolder() / path.substr(2);
    return std::nullopt;
}

void UserDefaults::setURL(const std::optional<std::filesystem::path>& url, std::string_view key) {
    if (!url) {
        set(std::nullopt, key);
        return;
    }
    set(PropertyListValue(std::filesystem::absolute(*url).string()), key);
}

UserDefaults::ObserverId UserDefaults::addChangeObserver(std::function<void()> handler) {
    std::lock_guard lock(observers_->mutex);
    ObserverId id = observers_->nextId++;
    observers_->handlers.emplace(id, std::make_shared<std::function<void()>>(std::move(handler)));
    return id;
}

void UserDefaults::removeChangeObserver(ObserverId id) {
    // Destroyed after `lock`, so destructors of the handler's captures run with the mutex free and
    // can call back into this object.
    std::shared_ptr<std::function<void()>> removed;  // released outside the lock
    std::lock_guard lock(observers_->mutex);
    auto found = observers_->handlers.find(id);
    if (found == observers_->handlers.end()) return;
    removed = std::move(found->second);
    observers_->handlers.erase(found);
}

void UserDefaults::announceChange() {
    std::vector<ObserverId> ids;
    {
        std::lock_guard lock(observers_->mutex);
        // Handlers added during a round are not in this snapshot, so they are not called until the
        // next announcement.
        for (const auto& [id, handler] : observers_->handlers) ids.push_back(id);
    }
    for (ObserverId id : ids) {
        std::shared_ptr<std::function<void()>> handler;
        {
            // A handler removed by an earlier one in this round is skipped.
            std::lock_guard lock(observers_->mutex);
            auto found = observers_->handlers.find(id);
            if (found == observers_->handlers.end()) continue;
            handler = found->second;
        }
        (*handler)();
    }
}

void UserDefaults::announceOwnChange() {
    // On the main thread the handlers run before `set` returns. Elsewhere the announcement runs at
    // a later pump of the main queue.
    if (MainQueue::main().isMainThread()) return announceChange();
    MainQueue::main().post(bindWeak(this, &UserDefaults::announceChange));
}

}  // namespace tolvane
