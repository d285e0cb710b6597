#pragma once
// Dependency scopes (`BaseProviding`, `ScopeStorage`) and the process's
// dependency container (keys, live values, test overrides).
#include "BaseProviding.h"
#include "Dependencies.h"
#include "ScopeStorage.h"
