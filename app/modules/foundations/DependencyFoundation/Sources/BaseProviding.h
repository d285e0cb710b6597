#pragma once
// The interface of a dependency scope: the one object per process that builds
// its services on first use and keeps them for the life of the process.
//
// A scope implements `_shared` with the contract of `ScopeStorage::shared`
// (as a rule by forwarding to a `ScopeStorage` member): the value kept under
// the key when it is of the requested type, else the builder's result, kept
// under the key; each key built at most once; builders may ask the same scope
// for other keys. Keys are plain strings, one per service and type
// ("settingsService", "fileManager", "sharedUserDefaults").
//
// Safe to call from any thread.
#include <any>
#include <functional>
#include <string_view>
#include <type_traits>
#include <typeinfo>

namespace tolvane {

class BaseProviding {
public:
    virtual ~BaseProviding() = default;

    // The one operation a scope implements, type-erased: `build` returns a
    // value of `type`, and so must the result.
    virtual std::any _shared(std::string_view key, const std::type_info& type,
                             const std::function<std::any()>& build) = 0;

    // The value of the builder's type kept under `key`, built by `build` on
    // first use. Forwards to `_shared`.
    template <typename Builder>
    std::invoke_result_t<Builder&> shared(std::string_view key, Builder&& build) {
        using Value = std::invoke_result_t<Builder&>;
        static_assert(std::is_copy_constructible_v<Value>, "scope values are shared: hold services by shared_ptr");
        std::any value = _shared(key, typeid(Value), [&build]() -> std::any { return std::any(build()); });
        return std::any_cast<Value>(std::move(value));
    }
};

}  // namespace tolvane
