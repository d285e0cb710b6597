/*
 * Keeps a process-wide map from class names to factory functions, together with the reverse map
 * from a C++ type to its name. Both maps live in a hidden `State` and are guarded by one mutex.
 * `add` refuses a name or type that is already bound to something else. Lookups by name copy the
 * factory out under the lock and call it only after the lock is released, so a constructor may
 * consult the registry again without deadlocking. The single instance returned by `shared` is
 * never freed.
 */
#include "ClassRegistry.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace tolvane {

struct ClassRegistry::State {
    // Stores the type next to the factory so that registering a name again can be checked against
    // the original class.
    struct Entry {
        std::type_index type;
        std::function<Made()> make;
    };
    std::mutex mutex;
    std::map<std::string, Entry, std::less<>> byName;
    std::unordered_map<std::type_index, std::string> byType;
};

ClassRegistry& ClassRegistry::shared() {
    // Never destroyed: commands may be made while the process ends.
    static ClassRegistry* const registry = new ClassRegistry();
    // The instance is leaked on purpose to outlive static destruction, so no destructor runs at
    // exit.
    return *registry;
}

ClassRegistry::ClassRegistry() : state_(std::make_unique<State>()) {}

ClassRegistry::~ClassRegistry() = default;

void ClassRegistry::add(std::string name, std::type_index type, std::function<Made()> make) {
    State* registry = state_.get();
    std::lock_guard lock(registry->mutex);
    if (auto found = registry->byName.find(name); found != registry->byName.end()) {
        // The same name for the same class is a no-op and keeps the first factory.
        if (found->second.type == type) return;
        throw std::logic_error("The class name " + name + " is registered for another class");
    }
    // One class has exactly one name: registering it under a second name throws, so `className`
    // has a single answer.
    if (registry->byType.contains(type))
        throw std::logic_error("The class registered as " + registry->byType.at(type) + " cannot also be " + name);
    // `byType` is filled first because the next line moves `name` away. Both maps change under the
    // same lock, so they stay in step.
    registry->byType.emplace(type, name);
    registry->byName.emplace(std::move(name), State::Entry{type, std::move(make)});
}

std::function<ClassRegistry::Made()> ClassRegistry::maker(std::string_view name) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->byName.find(name);
    if (found == state_->byName.end()) return {};
    // Returns a copy of the factory so that the caller can run it after the lock is released.
    return found->second.make;
}

// Objects are made outside the lock: a constructor may look classes up itself.
std::shared_ptr<XCSourceEditorCommand> ClassRegistry::makeCommand(std::string_view name) const {
    auto make = maker(name);
    // A name registered for an extension class gives a `Made` whose `command` is null, so asking
    // for the wrong kind also yields null.
    return make ? make().command : nullptr;
}

std::shared_ptr<XCSourceEditorExtension> ClassRegistry::makeExtension(std::string_view name) const {
    auto make = maker(name);
    return make ? make().extension : nullptr;
}

std::optional<std::string> ClassRegistry::className(const std::type_info& type) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->byType.find(std::type_index(type));
    if (found == state_->byType.end()) return std::nullopt;
    return found->second;
}

}  // namespace tolvane
