#pragma once
// The concurrency toolkit: locked value cells, main-thread helpers, futures,
// raced continuations and task queues.
#include "Atomic.h"
#include "MainThread.h"
#include "ReplaceableTaskQueue.h"
#include "TaskQueue.h"
