#pragma once
// The settings interface module: the settings service interface and its field
// selectors, the settings record and the values it holds (shortcuts, MCP
// server configurations, enumerations). The user-defaults key names that the
// settings and the loggers share live with the user-defaults interface.
#include "CopyOnWrite.h"
#include "KeyEquivalentCoding.h"
#include "MCPServerConfiguration.h"
#include "Settings.h"
#include "SettingsEnumerations.h"
#include "SettingsKeyPath.h"
#include "SettingsRecords.h"
#include "SettingsServiceContract.h"
#include "Shortcuts.h"
