#pragma once
// The default logger (system log, log file, external reporting) and the
// reporting clients it forwards to.
#include "DefaultLogger.h"
#include "ExternalReporting.h"
#include "HTTPReporting.h"
#include "LogText.h"
