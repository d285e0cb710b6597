#pragma once
// Stand-in for the platform's observation tracking.
//
// An observable object owns an `ObservationRegistrar`. The getter of each
// observed property calls `access(name)`; the setter stores through
// `withMutation(name, store)`.
//
// `withObservationTracking(apply, onChange)` runs `apply` on the calling thread
// and records every observed property it reads (of any object). Then, the
// first time one of those properties is about to change, `onChange` is called
// once: synchronously, on the thread making the change, before the new value
// is stored. That ends the registration; following changes need a new
// `withObservationTracking`. A tracking started inside `apply` reports its
// reads to the enclosing one as well.
//
// Everything is safe to call from any thread. `onChange` runs with no lock
// held; it should do little (schedule work elsewhere). A change made on
// another thread between `apply`'s reads and the end of the call may go
// unreported.
#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tolvane {

namespace detail {

struct RegistrarState;

// Collects the reads of one `withObservationTracking` on the calling thread.
class TrackingScope {
public:
    TrackingScope();
    ~TrackingScope();
    TrackingScope(const TrackingScope&) = delete;
    TrackingScope& operator=(const TrackingScope&) = delete;

    // Called by `access` on the innermost scope of the thread.
    static void recordAccess(const std::shared_ptr<RegistrarState>& registrar, std::string_view property);

    // Installs `onChange` on every property read so far.
    void commit(std::move_only_function<void()> onChange);

private:
    struct Access {
        std::shared_ptr<RegistrarState> registrar;
        std::string property;
    };
    std::vector<Access> accesses_;
    TrackingScope* enclosing_;
};

}  // namespace detail

class ObservationRegistrar {
public:
    ObservationRegistrar();
    ObservationRegistrar(const ObservationRegistrar&) = delete;
    ObservationRegistrar& operator=(const ObservationRegistrar&) = delete;

    // Records a read of `property` for the tracking running on this thread,
    // if any.
    void access(std::string_view property) const;

    // Calls, once each, the change callbacks of the trackings that read
    // `property`, and forgets them.
    void willSet(std::string_view property) const;

    // `willSet(property)`, then `mutation()` (which stores the new value).
    template <std::invocable Mutation>
    decltype(auto) withMutation(std::string_view property, Mutation&& mutation) const {
        willSet(property);
        return std::invoke(std::forward<Mutation>(mutation));
    }

private:
    std::shared_ptr<detail::RegistrarState> state_;
};

template <std::invocable Apply>
std::invoke_result_t<Apply&> withObservationTracking(Apply&& apply, std::move_only_function<void()> onChange) {
    detail::TrackingScope scope;
    if constexpr (std::is_void_v<std::invoke_result_t<Apply&>>) {
        std::invoke(apply);
        scope.commit(std::move(onChange));
    } else {
        auto result = std::invoke(apply);
        scope.commit(std::move(onChange));
        return result;
    }
}

}  // namespace tolvane
