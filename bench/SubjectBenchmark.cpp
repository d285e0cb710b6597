// A subject's send to 1, 10 and 100 subscribers: straight to sinks, and
// through an operator chain (map + removeDuplicates, state per subscription),
// beside the floor of a send: a locked snapshot of the subscribers, then a
// loop of calls.
#include "BenchmarkRatios.h"
#include "Reactive.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvane {
namespace {

using Subject = CurrentValueSubject<std::int64_t>;

template <typename MakeRecipe>
void sendToSubscribers(benchmark::State& state, MakeRecipe makeRecipe) {
    Subject subject(0);
    auto recipe = makeRecipe(subject);
    std::int64_t sum = 0;
    CancellableSet tokens;
    for (std::int64_t index = 0; index < state.range(0); ++index) {
        recipe.sink([&sum](std::int64_t value) { sum += value; }).store(tokens);
    }
    std::int64_t value = 0;
    for (auto _ : state) subject.send(++value);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void currentValueSubjectSend(benchmark::State& state) {
    sendToSubscribers(state, [](const Subject& subject) { return subject; });
}
BENCHMARK(currentValueSubjectSend)->Arg(1)->Arg(10)->Arg(100);

void currentValueSubjectSendThroughOperators(benchmark::State& state) {
    sendToSubscribers(state, [](const Subject& subject) {
        return subject.map([](std::int64_t value) { return value / 2; }).removeDuplicates();
    });
}
BENCHMARK(currentValueSubjectSendThroughOperators)->Arg(1)->Arg(10)->Arg(100);

// The floor: subscribers as shared closures in a vector kept behind a mutex;
// a send copies the vector under the lock, then calls each.
void lockedSnapshotThenCalls(benchmark::State& state) {
    using Callback = std::function<void(std::int64_t)>;
    std::mutex lock;
    auto subscribers = std::make_shared<const std::vector<std::shared_ptr<Callback>>>();
    std::int64_t sum = 0;
    for (std::int64_t index = 0; index < state.range(0); ++index) {
        auto next = std::make_shared<std::vector<std::shared_ptr<Callback>>>(*subscribers);
        next->push_back(std::make_shared<Callback>([&sum](std::int64_t value) { sum += value; }));
        subscribers = std::move(next);
    }
    std::int64_t value = 0;
    for (auto _ : state) {
        std::shared_ptr<const std::vector<std::shared_ptr<Callback>>> snapshot;
        {
            std::lock_guard guard(lock);
            snapshot = subscribers;
        }
        ++value;
        for (const auto& subscriber : *snapshot) (*subscriber)(value);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(lockedSnapshotThenCalls)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
}  // namespace tolvane

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tolvane::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fmt::print("\n");
    for (const char* count : {"1", "10", "100"}) {
        reporter.printRatio(fmt::format("currentValueSubjectSend/{}", count),
                            fmt::format("lockedSnapshotThenCalls/{}", count),
                            fmt::format("send to {} subscribers / locked snapshot and calls", count));
    }
    return 0;
}
