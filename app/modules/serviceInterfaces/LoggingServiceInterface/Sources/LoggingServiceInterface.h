#pragma once
// The logging interface: `LogLevel` (and its JSON form), `StaticString`,
// `Logger` with the process-wide `defaultLogger()`, `TransientLogger`, and the
// helpers that run a job and log its failure.
#include "LogLevel.h"
#include "LogLevelCoding.h"
#include "Logger.h"
#include "RunLoggingError.h"
#include "StaticString.h"
#include "TransientLogger.h"
