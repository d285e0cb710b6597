/*
 * Implements sharedAny in one recursive-mutex critical section. It finds the key and returns a
 * kept value of the asked type, or else builds and stores. A type mismatch becomes a message that
 * is reported after the lock is released.
 */
#include "ScopeStorage.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "internal/ProgrammingError.h"

namespace tolvane {

std::string readableTypeName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, freed here by std::free; when demangling fails,
    // the mangled name is used.
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

std::any ScopeStorage::sharedAny(std::string_view key, const std::type_info& type,
                                 const std::function<std::any()>& build) {
    std::optional<std::string> mismatch;
    std::any value;
    {
        std::lock_guard lock(mutex_);
        auto found = values_.find(key);
        if (found != values_.end()) {
            if (found->second.type() == type) return found->second;
            mismatch = fmt::format("Scope key \"{}\" holds a {} but a {} was asked for; use one type per key", key,
                                   readableTypeName(found->second.type()), readableTypeName(type));
#ifndef NDEBUG
            dependency_detail::fatalProgrammingError(*mismatch);
#endif
        }
        // The builder runs under the lock, so a nested request from it re-enters on this thread,
        // and other threads wait until the value is stored.
        value = build();
        values_.insert_or_assign(std::string(key), value);
    }
    // Reported outside the lock; release builds carry on with the new value.
    if (mismatch) dependency_detail::programmingError(*mismatch);
    return value;
}

}  // namespace tolvane
