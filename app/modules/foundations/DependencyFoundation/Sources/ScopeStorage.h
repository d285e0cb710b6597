#pragma once
// The storage behind a dependency scope: a map from key to built value, kept
// for the storage's whole life.
//
// `shared(key, build)` returns the value kept under `key` when it is of the
// builder's result type; otherwise it runs the builder, keeps its result and
// returns it. Lookup, build and store form one critical section under a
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
#include <type_traits>
#include <typeinfo>

namespace tolvane {

class ScopeStorage {
public:
    ScopeStorage() = default;
    ScopeStorage(const ScopeStorage&) = delete;
    ScopeStorage& operator=(const ScopeStorage&) = delete;

    template <typename Builder>
    std::invoke_result_t<Builder&> shared(std::string_view key, Builder&& build) {
        using Value = std::invoke_result_t<Builder&>;
        static_assert(std::is_copy_constructible_v<Value>, "scope values are shared: hold services by shared_ptr");
        std::any value = sharedAny(key, typeid(Value), [&build]() -> std::any { return std::any(build()); });
        return std::any_cast<Value>(std::move(value));
    }

    // The type-erased form: `build` must return a value of `type`.
    std::any sharedAny(std::string_view key, const std::type_info& type, const std::function<std::any()>& build);

private:
    std::recursive_mutex mutex_;
    std::map<std::string, std::any, std::less<>> values_;
};

// The readable name of a type, for messages.
std::string readableTypeName(const std::type_info& type);

}  // namespace tolvane
