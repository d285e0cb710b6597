#pragma once
// The concurrency toolkit: locked value cells, main-thread helpers, futures,
// raced continuations, task queues, broadcasted and current-value streams,
// observation bridges, observable values and boxes.
#include "Atomic.h"
#include "BroadcastedStream.h"
#include "CurrentValueStream.h"
#include "MainThread.h"
#include "ObservableObjectBox.h"
#include "ObservableValue.h"
#include "ObservationBridges.h"
#include "RacedContinuation.h"
#include "ReadonlyCurrentValueSubject.h"
#include "ReplaceableTaskQueue.h"
#include "RetainedPublisher.h"
#include "TaskQueue.h"
