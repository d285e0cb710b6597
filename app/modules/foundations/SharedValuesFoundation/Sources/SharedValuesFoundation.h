#pragma once
// What crosses between the extension and the host app: the request envelope
// and its inputs, the work items, the results, and the keys and constants
// both sides agree on.
#include "ExtensionCommandName.h"
#include "ExtensionInput.h"
#include "ExtensionRequest.h"
#include "ExtensionResult.h"
#include "RequestFromXcodeExtension.h"
#include "SharedConstants.h"
#include "SharedKeys.h"
