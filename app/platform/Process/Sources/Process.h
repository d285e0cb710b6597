#pragma once
// The process stand-in, the one place that starts child processes: the runner
// that waits for a child and reads its output, children their owner keeps
// and waits for, detached children, and the reaper that collects those.
#include "ChildProcess.h"
#include "ChildReaper.h"
#include "DetachedProcess.h"
#include "ProcessInvocation.h"
#include "ProcessRunner.h"
