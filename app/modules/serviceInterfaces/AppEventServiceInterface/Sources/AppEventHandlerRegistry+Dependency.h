#pragma once
// The container entry of the app-event registry. The host app registers the
// live registry; there is no test value, so a test that reads the entry
// without overriding it stops the program with a message naming it.
#include "AppEvent.h"
#include "DependencyFoundation.h"

#include <memory>
#include <string_view>

namespace tolvane {

struct AppEventHandlerRegistryDependencyKey {
    using Value = std::shared_ptr<AppEventHandlerRegistry>;
    static constexpr std::string_view name = "appEventHandlerRegistry";
};

}  // namespace tolvane
