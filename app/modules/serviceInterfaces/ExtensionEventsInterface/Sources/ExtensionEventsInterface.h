#pragma once
// What the host app does with the extension's requests: the app event that
// carries one to its handlers, and the execution of a user-defined shortcut.
#include "ExecuteExtensionRequestEvent.h"
#include "UserDefinedXcodeShortcutExecution.h"
