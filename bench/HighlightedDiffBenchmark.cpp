// `getColoredDiff` on a 2,400-line Swift change beside its floor, the two
// texts highlighted at once by the same highlighter, in one run: the gap is
// what the presentation adds (reading git's output into line changes,
// indexing both highlighted texts, cutting every line). The git run itself is
// left out on both sides (the caller passes its output; GitDiffBenchmark
// times git). Also the cutting alone, indexing included, at 2,400 and at
// 24,000 lines, whose time per line must stay flat.
#include "BenchmarkRatios.h"
#include "FileDiffFoundation.h"
#include "SwiftSource.h"
#include "internal/DiffHighlighting.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace tolvane;

constexpr int lines = 2'400;
constexpr int manyLines = 24'000;

struct Change {
    explicit Change(int count)
        : oldText(bench::swiftSource(count, 0)),
          newText(bench::swiftSource(count, 1)),
          gitDiff(FileDiff::getGitDiff(oldText, newText)) {}

    std::string oldText;
    std::string newText;
    std::string gitDiff;
};

const Change& change() {
    static const Change shared(lines);
    return shared;
}

// One highlighter for both sides, made and warmed before anything is timed.
SyntaxHighlighter& highlighter() {
    static auto* const shared = [] {
        auto* made = new JavaScriptHighlighter();
        for (int round = 0; round < 3; ++round) {
            FileDiff::detail::highlightBoth(*made, change().newText, change().oldText, "swift",
                                            HighlightColors::xcode(Appearance::light), {});
        }
        return made;
    }();
    return *shared;
}

const HighlightColors& colors() {
    static const HighlightColors shared = HighlightColors::xcode(Appearance::light);
    return shared;
}

void BM_GetColoredDiff(benchmark::State& state) {
    SyntaxHighlighter& h = highlighter();
    for (auto _ : state) {
        benchmark::DoNotOptimize(FileDiff::detail::getColoredDiff(h, change().oldText, change().newText,
                                                                  change().gitDiff, colors(), {}));
    }
}
BENCHMARK(BM_GetColoredDiff)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_BothTextsHighlightedAlone(benchmark::State& state) {
    SyntaxHighlighter& h = highlighter();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            FileDiff::detail::highlightBoth(h, change().newText, change().oldText, "swift", colors(), {}));
    }
}
BENCHMARK(BM_BothTextsHighlightedAlone)->Unit(benchmark::kMillisecond)->MinTime(3);

// The line changes and both highlighted texts of a change, made once.
struct Highlighted {
    explicit Highlighted(int count) : texts(count) {
        lineChanges = FileDiff::getLineChanges(texts.oldText, texts.newText, texts.gitDiff);
        auto pair = FileDiff::detail::highlightBoth(highlighter(), texts.oldText, texts.newText, "swift", colors(), {});
        styledOld = std::move(pair.first);
        styledNew = std::move(pair.second);
    }

    Change texts;
    std::vector<LineChange> lineChanges;
    AttributedString styledOld;
    AttributedString styledNew;
};

void BM_CuttingAlone(benchmark::State& state) {
    static std::map<int, Highlighted> made;
    const int count = static_cast<int>(state.range(0));
    const Highlighted& h = made.try_emplace(count, count).first->second;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FileDiff::detail::formatLines(h.lineChanges, IndexedAttributedString(h.styledOld),
                                                               IndexedAttributedString(h.styledNew)));
    }
    state.counters["lines"] = static_cast<double>(h.lineChanges.size());
}
BENCHMARK(BM_CuttingAlone)->Arg(lines)->Arg(manyLines)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    fmt::print("\nA {}-line Swift change ({} and {} bytes), git's output given:\n", lines, change().oldText.size(),
               change().newText.size());
    // Google Benchmark names a run after its minimum time too.
    reporter.printRatio("BM_GetColoredDiff/min_time:3.000", "BM_BothTextsHighlightedAlone/min_time:3.000",
                        "getColoredDiff / both texts highlighted alone");
    reporter.printRatio(fmt::format("BM_CuttingAlone/{}", manyLines), fmt::format("BM_CuttingAlone/{}", lines),
                        fmt::format("cutting {} lines / cutting {} (linear: {}x)", manyLines, lines,
                                    manyLines / lines));
    return 0;
}
