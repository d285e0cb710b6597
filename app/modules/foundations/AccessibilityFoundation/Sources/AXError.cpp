/*
 * Turns a status into "AX Error <name>" for the sixteen statuses the switch lists, and falls back
 * to the platform's own description for any other value the enum holds.
 */
#include "AXError.h"

namespace tolvane {

std::string AXError::description() const {
    // Without a default case, a status outside these cases leaves the switch and gets the platform
    // text below.
    switch (status_) {
        case AXStatus::success: return "AX Error success";
        case AXStatus::failure: return "AX Error failure";
        case AXStatus::illegalArgument: return "AX Error illegalArgument";
        case AXStatus::invalidUIElement: return "AX Error invalidUIElement";
        case AXStatus::invalidUIElementObserver: return "AX Error invalidUIElementObserver";
        case AXStatus::cannotComplete: return "AX Error cannotComplete";
        case AXStatus::attributeUnsupported: return "AX Error attributeUnsupported";
        case AXStatus::actionUnsupported: return "AX Error actionUnsupported";
        case AXStatus::notificationUnsupported: return "AX Error notificationUnsupported";
        case AXStatus::notImplemented: return "AX Error notImplemented";
        case AXStatus::notificationAlreadyRegistered: return "AX Error notificationAlreadyRegistered";
        case AXStatus::notificationNotRegistered: return "AX Error notificationNotRegistered";
        case AXStatus::apiDisabled: return "AX Error apiDisabled";
        case AXStatus::noValue: return "AX Error noValue";
        case AXStatus::parameterizedAttributeUnsupported: return "AX Error parameterizedAttributeUnsupported";
        case AXStatus::notEnoughPrecision: return "AX Error notEnoughPrecision";
    }
    return platformDescription(status_);
}

}  // namespace tolvane
