#pragma once
// The storage behind a dependency scope: a map from key to built value, kept
// for the storage's whole life.
//
// `sharedAny(key, type, build)` returns the value kept under `key` when it is
// of `type`; otherwise it runs the builder, keeps its result and returns it.
// Scopes forward their `_shared` to it (`BaseProviding::shared` is the typed
// form callers use). Lookup, build and store form one critical section under a
// recursive lock, so each key is built at most once however many threads ask,
// and a builder may ask the same storage for other keys. A builder must not
// wait for another thread that asks this storage.
//
// One type per key: finding a value of another type under a key is a
// programming error. Debug builds stop there; release builds log it, build the
// requested value and replace the old one.
//
// Safe to call from any thread.
#include <any>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>

namespace tolvane {

class ScopeStorage {
public:
    ScopeStorage() = default;
    ScopeStorage(const ScopeStorage&) = delete;
    ScopeStorage& operator=(const ScopeStorage&) = delete;

    // `build` must return a value of `type`.
    std::any sharedAny(std::string_view key, const std::type_info& type, const std::function<std::any()>& build);

private:
    std::recursive_mutex mutex_;
    std::map<std::string, std::any, std::less<>> values_;
};

// The readable name of a type, for messages.
std::string readableTypeName(const std::type_info& type);

}  // namespace tolvane
