#pragma once
// Helpers both programs share: starting the host app.
#include "OpenHostApp.h"
