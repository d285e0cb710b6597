#pragma once
// The model of Xcode's state, the `XcodeObserver` interface with its derived
// queries, its container entries and providing interfaces, and the observer
// for tests.
#include "AXState.h"
#include "AppsActivationState+Dependency.h"
#include "AppsActivationState.h"
#include "CursorPosition.h"
#include "MockXcodeObserver.h"
#include "XcodeObserver+Dependency.h"
#include "XcodeObserver.h"
#include "XcodeState.h"
