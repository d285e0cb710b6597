// A subject's send to 1, 10 and 100 subscribers: straight to sinks, and
// through an operator chain (map + removeDuplicates, state per subscription).
#include "Reactive.h"

#include <benchmark/benchmark.h>

#include <cstdint>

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

}  // namespace
}  // namespace tolvane
