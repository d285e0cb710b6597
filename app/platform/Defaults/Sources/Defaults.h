#pragma once
// The user-defaults stand-in: property-list values and the suites that hold
// them, shared by the user's processes.
#include "PropertyList.h"
#include "UserDefaults.h"
