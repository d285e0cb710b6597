#pragma once
// The settings store's module: the stored forms of the settings, their
// member-by-member reading and the whole record's own JSON form.
#include "ResilientDecoding.h"
#include "SettingsCoding.h"
#include "StoredSettings.h"
