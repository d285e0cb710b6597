#pragma once
// The container entry of the Xcode observer. The host app registers the live
// observer; there is no test value, so a test or preview that reads the entry
// without overriding it stops the program with a message naming it.
#include "DependencyFoundation.h"
#include "XcodeObserver.h"

#include <memory>
#include <string_view>

namespace tolvane {

struct XcodeObserverDependencyKey {
    using Value = std::shared_ptr<XcodeObserver>;
    static constexpr std::string_view name = "xcodeObserver";
};

}  // namespace tolvane
