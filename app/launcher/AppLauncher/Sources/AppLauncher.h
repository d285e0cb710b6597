#pragma once
// The launcher's own code: its scope, its start-up, the Xcode activity
// monitor and its XPC service.
#include "AppLauncherScope.h"
#include "AppLauncherXPCService.h"
#include "LauncherStartup.h"
#include "XcodeActivityMonitor.h"
