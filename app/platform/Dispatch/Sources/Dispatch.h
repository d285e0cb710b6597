#pragma once
// The concurrency runtime: the elastic task pool (`spawn`, `Task`,
// `sleepFor`), timers (`after`, `TimerHandle`), the main queue, per-thread run
// loops and asynchronous streams (`Channel`).
#include "Channel.h"
#include "MainQueue.h"
#include "RunLoop.h"
#include "TaskPool.h"
#include "Timer.h"
