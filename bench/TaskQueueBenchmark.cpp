// Throughput of a task queue: jobs per second through `queue` until their
// futures are settled, beside the floor of a serial queue: one thread of its
// own taking jobs from a deque behind a mutex and a condition variable, each
// job settling a std::promise.
#include "BenchmarkRatios.h"
#include "ConcurrencyFoundation.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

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

class BareWorker {
public:
    BareWorker()
        : thread_([this](std::stop_token stop) {
              std::unique_lock lock(mutex_);
              for (;;) {
                  wake_.wait(lock, [&] { return !jobs_.empty() || stop.stop_requested(); });
                  if (jobs_.empty()) return;
                  auto job = std::move(jobs_.front());
                  jobs_.pop_front();
                  lock.unlock();
                  job();
                  lock.lock();
              }
          }) {}
    ~BareWorker() {
        {
            std::lock_guard lock(mutex_);
            thread_.request_stop();
        }
        wake_.notify_one();
    }

    std::future<int> queue(std::function<int()> work) {
        auto task = std::make_shared<std::packaged_task<int()>>(std::move(work));
        auto future = task->get_future();
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back([task] { (*task)(); });
        }
        wake_.notify_one();
        return future;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::jthread thread_;  // last: stopped and joined first
};

void bareWorkerBatch(benchmark::State& state) {
    const auto batch = static_cast<int>(state.range(0));
    BareWorker worker;
    for (auto _ : state) {
        std::future<int> last = worker.queue([] { return 0; });
        for (int i = 1; i < batch; ++i) last = worker.queue([i] { return i; });
        benchmark::DoNotOptimize(last.get());
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(bareWorkerBatch)->Arg(100)->Arg(1000)->UseRealTime();

void bareWorkerAwaitOne(benchmark::State& state) {
    BareWorker worker;
    for (auto _ : state) benchmark::DoNotOptimize(worker.queue([] { return 1; }).get());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bareWorkerAwaitOne)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tolvane::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fmt::print("\n");
    reporter.printRatio("queueBatch/100/real_time", "bareWorkerBatch/100/real_time",
                        "batch of 100: TaskQueue / mutex + condition variable");
    reporter.printRatio("queueBatch/1000/real_time", "bareWorkerBatch/1000/real_time",
                        "batch of 1000: TaskQueue / mutex + condition variable");
    reporter.printRatio("queueAndAwaitOne/real_time", "bareWorkerAwaitOne/real_time",
                        "one at a time: TaskQueue / mutex + condition variable");
    return 0;
}
