#pragma once
// `bindWeak(owner, function)`: the one way an object hands itself to a job, a
// timer or a callback without keeping itself alive.
//
// The result is a callable that holds `owner` weakly. Each call locks it and,
// while the owner lives, runs `function(owner, arguments...)` (a member
// function pointer or anything invocable with the owner first); once the
// owner is gone a call does nothing. A call returns whether the function ran
// (a function with a result: the result, or none). The owner stays alive for
// the length of a call that reached it.
//
// Objects that hand themselves out are held by std::shared_ptr, derive from
// std::enable_shared_from_this and are made by a `static create(...)`, so
// `bindWeak(this, ...)` works from the moment `create` has its pointer.
//
//   queue->post(bindWeak(this, &Monitor::refresh));
//   center.addObserver(name, bindWeak(this, [](Monitor& self, const Note& note) { self.handle(note); }));
//
// A bound callable is copyable when the function is, and safe to call from
// any thread as far as the function is.
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tolvane {

template <typename Owner, typename Function>
class WeakBinding {
public:
    WeakBinding(std::weak_ptr<Owner> owner, Function function)
        : owner_(std::move(owner)), function_(std::move(function)) {}

    template <typename... Arguments>
        requires std::invocable<const Function&, Owner&, Arguments...>
    auto operator()(Arguments&&... arguments) const {
        return call(function_, std::forward<Arguments>(arguments)...);
    }
    template <typename... Arguments>
        requires std::invocable<Function&, Owner&, Arguments...>
    auto operator()(Arguments&&... arguments) {
        return call(function_, std::forward<Arguments>(arguments)...);
    }

    // The owner is gone: no later call will run the function.
    bool expired() const { return owner_.expired(); }

private:
    template <typename F, typename... Arguments>
    auto call(F& function, Arguments&&... arguments) const {
        using Result = std::invoke_result_t<F&, Owner&, Arguments...>;
        const std::shared_ptr<Owner> owner = owner_.lock();
        if constexpr (std::is_void_v<Result>) {
            if (!owner) return false;
            std::invoke(function, *owner, std::forward<Arguments>(arguments)...);
            return true;
        } else {
            if (!owner) return std::optional<Result>();
            return std::optional<Result>(std::invoke(function, *owner, std::forward<Arguments>(arguments)...));
        }
    }

    std::weak_ptr<Owner> owner_;
    Function function_;
};

template <typename Owner, typename Function>
WeakBinding<Owner, Function> bindWeak(std::weak_ptr<Owner> owner, Function function) {
    return {std::move(owner), std::move(function)};
}

template <typename Owner, typename Function>
WeakBinding<Owner, Function> bindWeak(const std::shared_ptr<Owner>& owner, Function function) {
    return {std::weak_ptr<Owner>(owner), std::move(function)};
}

// From inside the owner: `this` of an object held by std::shared_ptr that
// derives from std::enable_shared_from_this.
template <typename Owner, typename Function>
WeakBinding<Owner, Function> bindWeak(Owner* owner, Function function) {
    // Shares the ownership of the base that enable_shared_from_this names.
    return {std::shared_ptr<Owner>(owner->weak_from_this().lock(), owner), std::move(function)};
}

}  // namespace tolvane
