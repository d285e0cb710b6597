#pragma once
// `AXState<T>`: what an observation of Xcode through the accessibility API
// gives: the observed value (`state`), nothing yet (`unknown`), or nothing
// because the process lacks the accessibility permission
// (`missingAXPermission`). A plain value; comparable when T is.
#include <concepts>
#include <optional>
#include <utility>
#include <variant>

namespace tolvane {

template <typename T>
class AXState {
public:
    enum class Case { state, unknown, missingAXPermission };

    static AXState state(T value) { return AXState(std::in_place_index<0>, std::move(value)); }
    static AXState unknown() { return AXState(std::in_place_index<1>); }
    static AXState missingAXPermission() { return AXState(std::in_place_index<2>); }

    Case kind() const { return static_cast<Case>(storage_.index()); }

    // The observed value; none for `unknown` and `missingAXPermission`.
    std::optional<T> wrapped() const {
        if (const T* value = std::get_if<0>(&storage_)) return *value;
        return std::nullopt;
    }
    // The observed value without a copy; null when there is none.
    const T* get() const { return std::get_if<0>(&storage_); }

    friend bool operator==(const AXState& a, const AXState& b)
        requires std::equality_comparable<T>
    {
        return a.storage_ == b.storage_;
    }

private:
    struct Unknown {
        friend bool operator==(Unknown, Unknown) = default;
    };
    struct MissingAXPermission {
        friend bool operator==(MissingAXPermission, MissingAXPermission) = default;
    };

    template <std::size_t I, typename... Args>
    explicit AXState(std::in_place_index_t<I> index, Args&&... args) : storage_(index, std::forward<Args>(args)...) {}

    std::variant<T, Unknown, MissingAXPermission> storage_;
};

}  // namespace tolvane
