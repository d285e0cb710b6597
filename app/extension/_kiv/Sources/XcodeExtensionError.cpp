/*
 * Builds the shown description, putting the prefix before the message unless the message already
 * starts with it.
 */
#include "XcodeExtensionError.h"

namespace tolvane {

std::string XcodeExtensionError::localizedDescription() const {
    if (message_.starts_with(prefix)) return message_;
    return std::string(prefix) + message_;
}

}  // namespace tolvane
