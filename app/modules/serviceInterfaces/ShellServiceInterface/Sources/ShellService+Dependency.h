#pragma once
// The container entry of the shell service. The host app registers the live
// service; there is no test value, so a test that reads the entry without
// overriding it stops the program with a message naming it.
#include "DependencyFoundation.h"
#include "ShellService.h"

#include <memory>
#include <string_view>

namespace tolvane {

struct ShellServiceDependencyKey {
    using Value = std::shared_ptr<ShellService>;
    static constexpr std::string_view name = "shellService";
};

}  // namespace tolvane
