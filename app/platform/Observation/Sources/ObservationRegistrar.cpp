/*
 * Each thread keeps a stack of tracking scopes through a thread-local pointer to the innermost
 * scope. `access` appends (registrar, property) to that scope, and `commit` makes one shared
 * registration and adds it to the list of every property that was read. `willSet` takes a
 * property's whole list under the registrar's lock and fires each entry after the lock is
 * released. The `fired` flag makes a registration's callback run once, even when several
 * properties or threads reach it.
 */
#include "ObservationRegistrar.h"

#include <atomic>
#include <map>
#include <mutex>

namespace tolvane {

namespace detail {

// One `withObservationTracking`'s callback, shared by every property it read.
struct TrackingRegistration {
    explicit TrackingRegistration(std::move_only_function<void()> onChange) : onChange(std::move(onChange)) {}

    std::atomic<bool> fired = false;
    std::move_only_function<void()> onChange;  // touched only by the caller that sets `fired`

    void fire() {
        // `exchange` returns the previous value, so only the first caller sees false and runs the
        // callback; every later caller returns at once.
        if (fired.exchange(true)) return;
        auto callback = std::move(onChange);
        // After firing, the registration may still sit in other properties' lists, so it is left
        // holding no callback or captures.
        onChange = nullptr;
        callback();
    }
};

struct RegistrarState {
    std::mutex mutex;
    std::map<std::string, std::vector<std::shared_ptr<TrackingRegistration>>, std::less<>> observers;

    void add(const std::string& property, const std::shared_ptr<TrackingRegistration>& registration) {
        std::lock_guard lock(mutex);
        auto& list = observers[property];
        // Registrations that fired through another property linger here; drop them.
        std::erase_if(list, [](const auto& each) { return each->fired.load(); });
        list.push_back(registration);
    }

    std::vector<std::shared_ptr<TrackingRegistration>> take(std::string_view property) {
        std::lock_guard lock(mutex);
        auto found = observers.find(property);
        if (found == observers.end()) return {};
        // The list is moved out and its key erased under the lock, but firing happens in `willSet`
        // after the lock is gone. A callback can therefore start a new tracking on this registrar
        // without relocking the non-recursive mutex, and that new tracking lands in a fresh list.
        auto taken = std::move(found->second);
        observers.erase(found);
        return taken;
    }
};

namespace {
thread_local TrackingScope* innermostScope = nullptr;
}

TrackingScope::TrackingScope() : enclosing_(innermostScope) { innermostScope = this; }

TrackingScope::~TrackingScope() {
    // The inner scope's `commit` has already run by now, so handing the reads to the enclosing
    // scope afterwards registers them for both trackings.
    innermostScope = enclosing_;
    if (enclosing_) {
        for (auto& access : accesses_) enclosing_->accesses_.push_back(std::move(access));
    }
}

void TrackingScope::recordAccess(const std::shared_ptr<RegistrarState>& registrar, std::string_view property) {
    auto* scope = innermostScope;
    if (!scope) return;
    for (const auto& access : scope->accesses_) {
        // A property read twice in one scope is recorded once, so it gets one registration.
        if (access.registrar == registrar && access.property == property) return;
    }
    scope->accesses_.push_back({registrar, std::string(property)});
}

void TrackingScope::commit(std::move_only_function<void()> onChange) {
    // The callback is dropped unused.
    if (accesses_.empty()) return;  // nothing read: nothing can report a change
    auto registration = std::make_shared<TrackingRegistration>(std::move(onChange));
    for (const auto& access : accesses_) access.registrar->add(access.property, registration);
}

}  // namespace detail

ObservationRegistrar::ObservationRegistrar() : state_(std::make_shared<detail::RegistrarState>()) {}

void ObservationRegistrar::access(std::string_view property) const {
    detail::TrackingScope::recordAccess(state_, property);
}

void ObservationRegistrar::willSet(std::string_view property) const {
    for (const auto& registration : state_->take(property)) registration->fire();
}

}  // namespace tolvane
