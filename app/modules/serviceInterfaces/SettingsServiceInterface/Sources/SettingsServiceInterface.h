#pragma once
// The settings interface module: the settings record and the values it holds.
#include "SettingsEnumerations.h"
#include "SettingsKeys.h"
