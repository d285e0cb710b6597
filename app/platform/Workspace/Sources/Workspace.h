#pragma once
// The workspace stand-in: the interface, this machine's implementation and a
// fake for tests; which application is in front and the notifications as
// that changes.
#include "ApplicationActivation.h"
#include "FakeWorkspace.h"
#include "SystemWorkspace.h"
#include "WorkspaceI.h"
#include "WorkspaceNotifications.h"
#include "X11ApplicationActivation.h"
