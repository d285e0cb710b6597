/*
 * Maps each `XPCError` code to its user-facing text.
 */
#include "XPCError.h"

namespace tolvane {

std::string XPCError::localizedDescription() const {
    switch (code_) {
    case Code::notConnected: return "Not connected to XPC service";
    case Code::invalidProxy: return "Invalid XPC proxy";
    case Code::versionMismatch: return "XPC service version mismatch";
    }
    // A value outside the enum gets the invalid-proxy text.
    return "Invalid XPC proxy";
}

}  // namespace tolvane
