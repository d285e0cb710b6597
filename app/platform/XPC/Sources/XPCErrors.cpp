/*
 * Formats the message of a connection error from its service name and reason.
 */
#include "XPCErrors.h"

#include <fmt/format.h>

namespace tolvane {

std::string XPCConnectionError::localizedDescription() const {
    return fmt::format("The connection to service named {} was invalidated: {}.", serviceName_, reason_);
}

}  // namespace tolvane
