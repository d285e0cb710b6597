#pragma once
// The workspace stand-in: the interface, this machine's implementation and a
// fake for tests.
#include "FakeWorkspace.h"
#include "SystemWorkspace.h"
#include "WorkspaceI.h"
