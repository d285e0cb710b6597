// A subject's send to 1, 10 and 100 subscribers, for a current-value subject
// and through an operator chain (map + removeDuplicates per subscription).
#include "Reactive.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace tolvane {
namespace {

void currentValueSubjectSend(benchmark::State& state) {
    CurrentValueSubject<std::int64_t> subject(0);
    std::int64_t sum = 0;
    CancellableSet tokens;
    for (std::int64_t index = 0; index < state.range(0); ++index) {
        subject.sink([&sum](std::int64_t value) { sum += value; }).store(tokens);
    }
    std::int64_t value = 0;
    for (auto _ : state) subject.send(++value);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(currentValueSubjectSend)->Arg(1)->Arg(10)->Arg(100);

void currentValueSubjectSendThroughOperators(benchmark::State& state) {
    CurrentValueSubject<std::int64_t> subject(0);
    auto recipe = subject.map([](std::int64_t value) { return value / 2; }).removeDuplicates();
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
BENCHMARK(currentValueSubjectSendThroughOperators)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
}  // namespace tolvane
