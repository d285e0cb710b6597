#pragma once
// How parts of the host app hand events to one another. An event is an
// `AppEvent`; an `AppEventHandler` handles events; an `AppEventHandlerRegistry`
// holds handlers and passes events to them. The host app implements the
// registry and the handlers; this module only declares them.
//
// Implementations are safe to use from any thread.
#include <memory>

namespace tolvane {

// A type is an event by deriving from it. Events are shared, immutable
// values.
class AppEvent {
public:
    virtual ~AppEvent();
};

class AppEventHandler {
public:
    virtual ~AppEventHandler();
    // Handles the event when it is of a kind this handler takes (it asks the
    // event's type) and says whether it took it.
    virtual bool handle(const std::shared_ptr<const AppEvent>& event) = 0;
};

class AppEventHandlerRegistry {
public:
    virtual ~AppEventHandlerRegistry();
    // Adds a handler; handlers are offered events in the order they were
    // registered.
    virtual void registerHandler(std::shared_ptr<AppEventHandler> handler) = 0;
    // Offers the event to the handlers until one takes it; says whether one
    // did. Blocks while the handlers run: call it from a task.
    virtual bool dispatch(std::shared_ptr<const AppEvent> event) = 0;
};

// A dependency scope that offers the registry. None in this system does.
class AppEventHandlerRegistryProviding {
public:
    virtual ~AppEventHandlerRegistryProviding();
    virtual std::shared_ptr<AppEventHandlerRegistry> appEventHandlerRegistry() = 0;
};

}  // namespace tolvane
