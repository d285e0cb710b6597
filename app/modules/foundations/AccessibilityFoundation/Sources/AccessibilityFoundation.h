#pragma once
// Accessibility helpers over the UI elements of other applications: the
// notification names an Xcode observer publishes, caller-steered tree
// searches, the timing monitor of attribute reads, the element vocabulary and
// `AnyAXUIElement`.
#include "AXError.h"
#include "AXNotification.h"
#include "AXTimingMonitor.h"
#include "AXUIElementHelpers.h"
#include "AnyAXUIElement.h"
#include "Accessibility.h"
#include "TreeSearch.h"
