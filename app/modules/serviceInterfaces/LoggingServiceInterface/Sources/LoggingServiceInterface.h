#pragma once
// The logging interface: `LogLevel`, `StaticString`, `Logger` with the
// process-wide `defaultLogger()`, `TransientLogger`, and the helpers that run
// a job and log its failure.
#include "LogLevel.h"
#include "Logger.h"
#include "RunLoggingError.h"
#include "StaticString.h"
#include "TransientLogger.h"
