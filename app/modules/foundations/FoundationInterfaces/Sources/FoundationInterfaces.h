#pragma once
// The interfaces through which the system reaches platform services, each
// with its default implementation.
#include "FSEventsWatcher.h"
#include "FileManager.h"
#include "FileManagerI.h"
#include "FileSystemEvent.h"
#include "ScopeProviding.h"
#include "SecuredValues.h"
#include "SettingsKeys.h"
#include "UserDefaultsI.h"
