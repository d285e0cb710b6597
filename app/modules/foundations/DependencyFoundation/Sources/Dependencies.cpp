/*
 * Keeps the container's state in one process-wide Container reached through container(): a mutex
 * guards the registered live values and the pointer to the snapshot of overrides in force, and an
 * atomic context is read without it. Readers copy the snapshot pointer under the lock and read the
 * snapshot outside it. An override copies the snapshot, edits the copy and swaps it in; its
 * destructor swaps the earlier snapshot back.
 */
#include "Dependencies.h"

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "AppFoundation.h"
#include "internal/ProgrammingError.h"

namespace tolvane {
namespace {

struct Container {
    std::mutex mutex;
    std::unordered_map<std::type_index, std::any> live;
    std::shared_ptr<const DependencyValues> current = std::make_shared<const DependencyValues>();
    // Test executables start in the test context, so a test that reaches an
    // entry it has not overridden stops instead of using the live value.
    std::atomic<DependencyContext> context{isRunningInTestEnvironment() ? DependencyContext::test
                                                                        : DependencyContext::live};
};

Container& container() {
    static Container* instance = new Container();  // outlives static destructors that may read it
    return *instance;
}

}  // namespace

void setDependencyContext(DependencyContext context) { container().context.store(context); }

DependencyContext dependencyContext() { return container().context.load(); }

void dependencyUnavailable(std::string_view name, DependencyContext context) {
    if (context == DependencyContext::live) {
        dependency_detail::fatalProgrammingError(
            fmt::format("Dependency \"{}\" has no live value: the program must register one at start-up", name));
    }
    // Reached only in the test context, since fatalProgrammingError does not return.
    dependency_detail::fatalProgrammingError(
        fmt::format("Dependency \"{}\" has no test value: override it in the test before it is used", name));
}

namespace dependency_detail {

std::any liveValue(std::type_index key) {
    std::lock_guard lock(container().mutex);
    auto found = container().live.find(key);
    return found == container().live.end() ? std::any() : found->second;
}

void setLiveValue(std::type_index key, std::any value) {
    std::any previous;  // released outside the lock
    // previous is declared before the guard, so it is destroyed after the mutex unlocks, and a
    // destructor of the replaced value that reads the container does not run under the held mutex.
    std::lock_guard lock(container().mutex);
    auto& slot = container().live[key];
    previous = std::exchange(slot, std::move(value));
}

}  // namespace dependency_detail

DependencyValues DependencyValues::current() {
    std::shared_ptr<const DependencyValues> current;
    {
        std::lock_guard lock(container().mutex);
        current = container().current;
    }
    // Snapshots are held as const, and this shared_ptr keeps this one alive even if its override
    // ends meanwhile, so the copy needs no lock.
    return *current;
}

DependencyOverride::DependencyOverride(const std::function<void(DependencyValues&)>& update) {
    {
        std::lock_guard lock(container().mutex);
        previous_ = container().current;
    }
    // Starting from a copy of the snapshot in force keeps the entries the update leaves alone: an
    // inner override that sets only CountKey still reads the outer override's clock.
    auto values = std::make_shared<DependencyValues>(*previous_);
    update(*values);  // may read entries: not under the lock
    installed_ = values;
    std::lock_guard lock(container().mutex);
    container().current = installed_;
}

DependencyOverride::~DependencyOverride() {
    bool inOrder = false;
    std::shared_ptr<const DependencyValues> replaced;  // released outside the lock
    {
        std::lock_guard lock(container().mutex);
        // If another override made after this one is still alive, current differs from installed_;
        // the earlier snapshot is restored either way.
        inOrder = container().current == installed_;
        replaced = std::exchange(container().current, previous_);
    }
    if (!inOrder) dependency_detail::programmingError("Dependency overrides ended out of order");
}

}  // namespace tolvane
