// A subject's send to 1, 10 and 100 subscribers: straight to sinks, and
// through an operator chain (map + removeDuplicates, state per subscription),
// beside the floor of a send: a locked snapshot of the subscribers, then a
// loop of calls. The send and its floor are also taken in turns, rounds of
// each.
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
class LockedSnapshotThenCalls {
public:
    using Callback = std::function<void(std::int64_t)>;

    explicit LockedSnapshotThenCalls(std::int64_t count) {
        for (std::int64_t index = 0; index < count; ++index) {
            auto next = std::make_shared<std::vector<std::shared_ptr<Callback>>>(*subscribers_);
            next->push_back(std::make_shared<Callback>([this](std::int64_t value) { sum_ += value; }));
            subscribers_ = std::move(next);
        }
    }

    void send(std::int64_t value) {
        std::shared_ptr<const std::vector<std::shared_ptr<Callback>>> snapshot;
        {
            std::lock_guard guard(lock_);
            snapshot = subscribers_;
        }
        for (const auto& subscriber : *snapshot) (*subscriber)(value);
    }

    std::int64_t sum() const { return sum_; }

private:
    std::mutex lock_;
    std::shared_ptr<const std::vector<std::shared_ptr<Callback>>> subscribers_ =
        std::make_shared<const std::vector<std::shared_ptr<Callback>>>();
    std::int64_t sum_ = 0;
};

void lockedSnapshotThenCalls(benchmark::State& state) {
    LockedSnapshotThenCalls floor(state.range(0));
    std::int64_t value = 0;
    for (auto _ : state) floor.send(++value);
    benchmark::DoNotOptimize(floor.sum());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(lockedSnapshotThenCalls)->Arg(1)->Arg(10)->Arg(100);

// A subject's send and its floor, taken in turns so that both see the same
// moment of the machine; each round and the median ratio.
void printRoundsInTurn() {
    constexpr int rounds = 9;
    constexpr int sendsPerRound = 200'000;
    fmt::print("\nin turns, {} rounds of {} sends each: the subject's send, then its floor\n", rounds, sendsPerRound);
    for (const std::int64_t count : {1, 10, 100}) {
        Subject subject(0);
        std::int64_t sum = 0;
        CancellableSet tokens;
        for (std::int64_t index = 0; index < count; ++index)
            subject.sink([&sum](std::int64_t value) { sum += value; }).store(tokens);
        LockedSnapshotThenCalls floor(count);
        std::int64_t value = 0;
        std::vector<double> ratios;
        fmt::print("  {:3} subscribers:", count);
        for (int round = 0; round < rounds; ++round) {
            const double send = bench::meanSeconds(sendsPerRound, [&] { subject.send(++value); });
            const double snapshot = bench::meanSeconds(sendsPerRound, [&] { floor.send(++value); });
            ratios.push_back(send / snapshot);
            fmt::print(" {:.2f}", ratios.back());
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(floor.sum());
        fmt::print("\n  median ratio send to {} subscribers / locked snapshot and calls: {:.2f}x (goal: at most 4)\n",
                   count, bench::median(ratios));
    }
}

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
    if (reporter.ran("currentValueSubjectSend/1") && reporter.ran("lockedSnapshotThenCalls/1"))
        tolvane::printRoundsInTurn();
    return 0;
}
