#pragma once
// The process's dependency container: values looked up by key type, with a
// live value the program registers and overrides that tests put in place.
//
// A key is a type with the entry's value type and name:
//
//     struct SharedUserDefaultsDependencyKey {
//         using Value = std::shared_ptr<UserDefaultsI>;
//         static constexpr std::string_view name = "userDefaults";
//     };
//
// and, optionally, `static Value testValue()`. Reading an entry (`dependency<K>()`)
// gives, in this order: the value of the innermost override in force; in the
// live context, the value the program registered with `registerLiveDependency`;
// in the test context, `K::testValue()`. A key without a test value refuses to
// be read in the test context, and an entry without a live value refuses in the
// live context: both stop the program with a message that names the entry.
//
// The context is test in a test process (AppFoundation's
// `isRunningInTestEnvironment()`), live otherwise; `setDependencyContext`
// switches it.
// Overrides (`DependencyOverride`, `withDependencies`) hold for every thread of
// the process until they end, and nest last-in-first-out; they are meant for
// tests. Everything here is safe to call from any thread.
#include <any>
#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace tolvane {

template <typename K>
concept DependencyKey = requires {
    typename K::Value;
    { K::name } -> std::convertible_to<std::string_view>;
};

template <typename K>
concept DependencyKeyWithTestValue = DependencyKey<K> && requires {
    { K::testValue() } -> std::convertible_to<typename K::Value>;
};

enum class DependencyContext { live, test };

void setDependencyContext(DependencyContext context);
DependencyContext dependencyContext();

// Stops the program: a dependency was read where it has no value.
[[noreturn]] void dependencyUnavailable(std::string_view name, DependencyContext context);

namespace dependency_detail {
// The registered live value of a key, or an empty `any`.
std::any liveValue(std::type_index key);
void setLiveValue(std::type_index key, std::any value);
}  // namespace dependency_detail

// A set of entries: what overrides write into, and what readers resolve
// against. A value type; entries not set fall back to the context's value.
class DependencyValues {
public:
    template <DependencyKey K>
    typename K::Value get() const {
        auto found = entries_.find(std::type_index(typeid(K)));
        if (found != entries_.end()) return std::any_cast<typename K::Value>(found->second);
        return fallback<K>();
    }

    template <DependencyKey K>
    void set(typename K::Value value) {
        entries_.insert_or_assign(std::type_index(typeid(K)), std::any(std::move(value)));
    }

    // Changes the entry in place: reads it (as `get` would), lets `change`
    // modify it and stores the result.
    template <DependencyKey K, typename Change>
        requires std::invocable<Change&, typename K::Value&>
    void modify(Change&& change) {
        typename K::Value value = get<K>();
        change(value);
        set<K>(std::move(value));
    }

    // The values in force now, overrides included.
    static DependencyValues current();

private:
    template <DependencyKey K>
    static typename K::Value fallback() {
        if (dependencyContext() == DependencyContext::live) {
            std::any live = dependency_detail::liveValue(std::type_index(typeid(K)));
            if (!live.has_value()) dependencyUnavailable(K::name, DependencyContext::live);
            return std::any_cast<typename K::Value>(std::move(live));
        }
        if constexpr (DependencyKeyWithTestValue<K>) {
            return K::testValue();
        } else {
            dependencyUnavailable(K::name, DependencyContext::test);
        }
    }

    std::unordered_map<std::type_index, std::any> entries_;
};

// The program registers an entry's live value once, early at start-up.
template <DependencyKey K>
void registerLiveDependency(typename K::Value value) {
    dependency_detail::setLiveValue(std::type_index(typeid(K)), std::any(std::move(value)));
}

// Reads an entry.
template <DependencyKey K>
typename K::Value dependency() {
    return DependencyValues::current().get<K>();
}

// Puts the entries set by `update` in force for its lifetime (on every thread),
// on top of the values in force when it was made. Overrides end in the reverse
// order of their making.
class DependencyOverride {
public:
    explicit DependencyOverride(const std::function<void(DependencyValues&)>& update);
    ~DependencyOverride();
    DependencyOverride(const DependencyOverride&) = delete;
    DependencyOverride& operator=(const DependencyOverride&) = delete;

private:
    std::shared_ptr<const DependencyValues> previous_;
    std::shared_ptr<const DependencyValues> installed_;
};

// Runs `operation` with the entries set by `update` in force.
template <typename Update, typename Operation>
decltype(auto) withDependencies(Update&& update, Operation&& operation) {
    DependencyOverride override(std::forward<Update>(update));
    return std::forward<Operation>(operation)();
}

}  // namespace tolvane
