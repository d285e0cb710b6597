#pragma once
// The concurrency toolkit: locked value cells, main-thread helpers, futures,
// raced continuations and task queues.
#include "Atomic.h"
#include "MainThread.h"
#include "RacedContinuation.h"
#include "ReadonlyCurrentValueSubject.h"
#include "ReplaceableTaskQueue.h"
#include "RetainedPublisher.h"
#include "TaskQueue.h"
