// Throughput of a task queue: jobs per second through `queue` until their
// futures are settled, beside the floor of a serial queue: one thread of its
// own taking jobs from a deque behind a mutex and a condition variable, each
// job settling a std::promise. One at a time is also set beside that worker
// watching 5 us for the next job and its caller waiting on an atomic flag,
// which is how TaskQueue's worker and future wait.
#include "BenchmarkRatios.h"
#include "ConcurrencyFoundation.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

// With a watch, the worker first watches that long for the next job before it
// blocks, as TaskQueue's worker does: the like-for-like floor for it.
class BareWorker {
public:
    explicit BareWorker(std::chrono::microseconds watch = {})
        : watch_(watch), thread_([this](std::stop_token stop) {
              std::unique_lock lock(mutex_);
              for (;;) {
                  if (jobs_.empty() && watch_.count() > 0) {
                      const auto seen = queued_.load(std::memory_order_relaxed);
                      lock.unlock();
                      const auto until = std::chrono::steady_clock::now() + watch_;
                      for (unsigned looks = 1; queued_.load(std::memory_order_relaxed) == seen; ++looks) {
                          if (looks % 64 != 0) continue;
                          if (std::chrono::steady_clock::now() >= until) break;
                          std::this_thread::yield();
                      }
                      lock.lock();
                  }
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
        post([task] { (*task)(); });
        return future;
    }

    // Runs `work` and waits for it on an atomic flag (`atomic::wait`, which
    // spins briefly before its futex wait), as TaskQueue's future does.
    int queueAndAwaitOnFlag(std::function<int()> work) {
        struct Slot {
            std::atomic<int> isDone = 0;
            int value = 0;
        };
        auto slot = std::make_shared<Slot>();
        post([slot, work = std::move(work)] {
            slot->value = work();
            slot->isDone.store(1, std::memory_order_release);
            slot->isDone.notify_all();
        });
        slot->isDone.wait(0, std::memory_order_acquire);
        return slot->value;
    }

private:
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            queued_.store(queued_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        }
        wake_.notify_one();
    }

    const std::chrono::microseconds watch_;
    std::atomic<std::uint64_t> queued_ = 0;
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

void watchingWorkerAwaitOne(benchmark::State& state) {
    BareWorker worker(std::chrono::microseconds(5));
    for (auto _ : state) benchmark::DoNotOptimize(worker.queueAndAwaitOnFlag([] { return 1; }));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(watchingWorkerAwaitOne)->UseRealTime();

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
    reporter.printRatio("queueAndAwaitOne/real_time", "watchingWorkerAwaitOne/real_time",
                        "one at a time: TaskQueue / the same, watching 5 us, flag wait");
    return 0;
}
