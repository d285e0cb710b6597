#pragma once
// The extension's own code: the command base and the client of the host
// app's local server.
#include "CommandType.h"
#include "LocalServer.h"
#include "XcodeExtensionError.h"
