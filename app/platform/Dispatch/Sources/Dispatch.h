#pragma once
// The concurrency runtime: the elastic task pool (`spawn`, `Task`,
// `sleepFor`), timers (`after`, `TimerHandle`) and the main queue.
#include "MainQueue.h"
#include "TaskPool.h"
#include "Timer.h"
