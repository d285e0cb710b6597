#pragma once
// The app-event interfaces, the scope interface that offers the registry and
// its container entry.
#include "AppEvent.h"
#include "AppEventHandlerRegistry+Dependency.h"
