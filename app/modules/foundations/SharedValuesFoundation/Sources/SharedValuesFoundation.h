#pragma once
// Values that the extension and the host app share through the shared suite:
// the names of their keys.
#include "SharedKeys.h"
