// Throughput of a task queue: jobs per second through `queue` until their
// futures are settled.
#include "ConcurrencyFoundation.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using tolvane::Future;
using tolvane::TaskQueue;

// A batch queued back to back, then the last future awaited: the queue's
// hand-over from job to job is the cost measured.
void queueBatch(benchmark::State& state) {
    const auto batch = static_cast<int>(state.range(0));
    auto queue = TaskQueue<int>::create();
    for (auto _ : state) {
        Future<int> last = queue->queue([] { return 0; });
        for (int i = 1; i < batch; ++i) last = queue->queue([i] { return i; });
        benchmark::DoNotOptimize(last.value());
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(queueBatch)->Arg(100)->Arg(1000)->UseRealTime();

// One job at a time: queue, then wait for it to settle.
void queueAndAwaitOne(benchmark::State& state) {
    auto queue = TaskQueue<int>::create();
    for (auto _ : state) benchmark::DoNotOptimize(queue->queueAndAwait([] { return 1; }));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(queueAndAwaitOne)->UseRealTime();

}  // namespace
