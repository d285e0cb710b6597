#pragma once
// The settings store's module: the store itself (`DefaultSettingsService`) and
// the scope's access to it, the loading and persisting of the stored places,
// the stored forms of the settings, their member-by-member reading and the
// whole record's own JSON form.
#include "DefaultSettingsService.h"
#include "ResilientDecoding.h"
#include "SettingsCoding.h"
#include "SettingsStorage.h"
#include "StoredSettings.h"
