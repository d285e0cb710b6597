#include "AppEvent.h"

namespace tolvane {

// Out of line, so that each interface's type information lives in this module.
AppEvent::~AppEvent() = default;
AppEventHandler::~AppEventHandler() = default;
AppEventHandlerRegistry::~AppEventHandlerRegistry() = default;
AppEventHandlerRegistryProviding::~AppEventHandlerRegistryProviding() = default;

}  // namespace tolvane
