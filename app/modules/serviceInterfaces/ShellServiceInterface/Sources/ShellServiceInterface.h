#pragma once
// The shell-service interface, its result, its companion interfaces, the
// scope interface and the container entry.
#include "CommandExecutionResult.h"
#include "ShellService+Dependency.h"
#include "ShellService.h"
