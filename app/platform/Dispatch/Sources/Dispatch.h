#pragma once
// The concurrency runtime: the elastic task pool (`spawn`, `Task`,
// `sleepFor`), a brief watch before a sleep (`watchBriefly`), timers
// (`after`, `TimerHandle`), the main queue, per-thread run loops, asynchronous
// streams (`Channel`), and `bindWeak`, which hands an object to any of them
// without keeping it alive.
#include "BriefWatch.h"
#include "Channel.h"
#include "MainQueue.h"
#include "RunLoop.h"
#include "TaskPool.h"
#include "Timer.h"
#include "WeakBinding.h"
