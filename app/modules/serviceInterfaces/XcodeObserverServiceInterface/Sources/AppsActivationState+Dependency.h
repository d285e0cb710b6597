#pragma once
// The container entry of the apps' activation state. The host app registers
// the live state; there is no test value, so a test or preview that reads the
// entry without overriding it stops the program with a message naming it
// (`AppsActivationState::mockPublisher()` is what a test puts in its place).
#include "AppsActivationState.h"
#include "ConcurrencyFoundation.h"
#include "DependencyFoundation.h"

#include <memory>
#include <string_view>

namespace tolvane {

struct AppsActivationStateDependencyKey {
    using Value = std::shared_ptr<ReadonlyCurrentValueSubject<AppsActivationState>>;
    static constexpr std::string_view name = "appsActivationState";
};

}  // namespace tolvane
