// Highlighting the old and the new text of a 2,500-line Swift change: the
// highlighter (highlight.js in JavaScriptCore, two warm contexts) with both
// texts at once, as the diff presentation runs it, beside node running the
// same highlight.min.js on the same two texts one after the other, in the
// same run. Also the highlighter on the two texts one after the other, and
// the resident memory the engine adds.
//
// Not quite like for like, against us: the highlighter's time includes
// reading highlight.js's HTML back into attributed text; node's stops at the
// HTML string.
#include "Dispatch.h"
#include "Highlighter.h"
#include "SwiftSource.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Times highlighting the same two generated Swift texts three ways and prints their ratios and
// memory after the benchmarks finish. `Engine` builds one highlighter, warms it, and records
// resident memory before and after that. Each highlighter benchmark stores its mean seconds per
// iteration in a file-scope variable. The node benchmark writes both texts and a script to a
// temporary folder, runs node once, and reads back node's own timing and memory. `main` prints
// only the figures whose benchmarks ran.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

constexpr int lines = 2'500;
constexpr int nodeIterations = 20;

struct Texts {
    std::string oldText = bench::swiftSource(lines, 0);
    std::string newText = bench::swiftSource(lines, 1);
};

const Texts& texts() {
    static const Texts shared;
    return shared;
}

// Parses the number after "VmRSS:"; strtol skips the leading spaces and stops at " kB". Returns 0
// when the file or line is missing, and `main` treats 0 as no reading.
long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

struct Engine {
    // Members initialise in declaration order, so this reading comes before the highlighter is
    // built and the difference covers the highlighter and its warmed contexts.
    long residentBefore = residentKilobytes();
    JavaScriptHighlighter highlighter{JavaScriptHighlighter::Options{.maximumContexts = 2}};
    HighlightColors colors = HighlightColors::xcode(Appearance::light);
    long residentAfter = 0;

    Engine() {
        // Both contexts made and warm before anything is timed.
        for (int round = 0; round < 3; ++round) bothAtOnce();
        residentAfter = residentKilobytes();
    }

    void bothAtOnce() {
        // The old text is highlighted on a spawned task while this thread does the new one, so the
        // two calls overlap. `value()` then waits for the old one.
        auto old = spawn([this] { return highlighter.highlight(texts().oldText, "swift", colors); });
        benchmark::DoNotOptimize(highlighter.highlight(texts().newText, "swift", colors));
        benchmark::DoNotOptimize(old.value());
    }
};

Engine& engine() {
    // Built on first use and never deleted, so `main` can still read its memory figures after
    // `benchmark::Shutdown`.
    static auto* shared = new Engine();
    return *shared;
}

double jscBothSeconds = 0, jscSequentialSeconds = 0, nodeSeconds = 0;
long nodeResidentKilobytes = 0;

void BM_HighlighterBothTextsAtOnce(benchmark::State& state) {
    Engine& e = engine();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) e.bothAtOnce();
    // The clock spans the whole loop and is divided by the iteration count, giving the mean per
    // pair. `main` uses this value, not the reporter's figure.
    jscBothSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                     static_cast<double>(state.iterations());
}
BENCHMARK(BM_HighlighterBothTextsAtOnce)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_HighlighterOneAfterTheOther(benchmark::State& state) {
    Engine& e = engine();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(e.highlighter.highlight(texts().oldText, "swift", e.colors));
        benchmark::DoNotOptimize(e.highlighter.highlight(texts().newText, "swift", e.colors));
    }
    jscSequentialSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           static_cast<double>(state.iterations());
}
BENCHMARK(BM_HighlighterOneAfterTheOther)->Unit(benchmark::kMillisecond)->MinTime(3);

// node, warmed up, then timing `nodeIterations` rounds of old then new; it
// prints nanoseconds per round and its resident memory.
void BM_NodeOneAfterTheOther(benchmark::State& state) {
    // The process id in the folder name keeps two concurrent runs from sharing files.
    const fs::path folder = fs::temp_directory_path() / fmt::format("highlighter-benchmark-{}", ::getpid());
    fs::create_directories(folder);
    auto core = [](const std::string& text) {
        const TextCore c = textCore(text);
        return text.substr(c.start, c.end - c.start);
    };
    std::ofstream(folder / "old.swift", std::ios::binary) << core(texts().oldText);
    std::ofstream(folder / "new.swift", std::ios::binary) << core(texts().newText);
    // Doubled braces are fmt escapes for literal braces in the JavaScript. The script runs 5
    // untimed warm-up rounds, then times `nodeIterations` rounds and prints nanoseconds per round
    // and rss in bytes.
    std::ofstream(folder / "run.js") << fmt::format(
        "const fs = require('fs');\n"
        "const hljs = require('{}');\n"
        "const old = fs.readFileSync('{}', 'utf8'), neu = fs.readFileSync('{}', 'utf8');\n"
        "const round = () => {{\n"
        "  hljs.highlight(old, {{ language: 'swift', ignoreIllegals: true }}).value;\n"
        "  hljs.highlight(neu, {{ language: 'swift', ignoreIllegals: true }}).value;\n"
        "}};\n"
        "for (let i = 0; i < 5; i++) round();\n"
        "const start = process.hrtime.bigint();\n"
        "for (let i = 0; i < {}; i++) round();\n"
        "console.log(Number(process.hrtime.bigint() - start) / {}, process.memoryUsage().rss);\n",
        KIV_HIGHLIGHTJS_SCRIPT, (folder / "old.swift").string(), (folder / "new.swift").string(), nodeIterations,
        nodeIterations);

    for (auto _ : state) {
        const fs::path output = folder / "out.txt";
        const std::string command = fmt::format("node '{}' > '{}'", (folder / "run.js").string(), output.string());
        // A nonzero exit, such as node not being found, skips the benchmark. `nodeSeconds` then
        // stays 0 and `main` omits the node lines.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("node failed (is it installed?)");
            break;
        }
        std::ifstream result(output);
        double nanoseconds = 0;
        // rss arrives in bytes. Dividing by 1024 gives KiB, and `main` divides again for MiB:
        // 52,428,800 bytes becomes 51,200 KiB, then 50 MiB.
        result >> nanoseconds >> nodeResidentKilobytes;
        nodeResidentKilobytes /= 1024;
        nodeSeconds = nanoseconds / 1e9;
        // Manual time reports node's own per-round figure, so node's startup and file reading are
        // left out.
        state.SetIterationTime(nodeSeconds);
    }
    fs::remove_all(folder);
}
// One iteration is enough because the script already averages over `nodeIterations` rounds.
BENCHMARK(BM_NodeOneAfterTheOther)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nOld and new text, %d lines each (%zu and %zu bytes):\n", lines, texts().oldText.size(),
                texts().newText.size());
    // A zero means that benchmark was filtered out or failed, so no ratio is printed.
    if (jscBothSeconds > 0 && nodeSeconds > 0) {
        std::printf("  highlighter, both at once on warm contexts: %8.1f ms\n", jscBothSeconds * 1e3);
        std::printf("  node, one after the other:                  %8.1f ms\n", nodeSeconds * 1e3);
        std::printf("  ratio highlighter / node:                   %8.2f (goal: at most 1.5)\n",
                    jscBothSeconds / nodeSeconds);
    }
    if (jscSequentialSeconds > 0 && nodeSeconds > 0) {
        std::printf("  highlighter one after the other / node:     %8.2f\n", jscSequentialSeconds / nodeSeconds);
    }
    // `residentAfter` is 0 when /proc could not be read, which hides this line.
    if (engine().residentAfter > 0) {
        std::printf("  resident memory the engine adds (two warm contexts): %ld MiB (node's whole process: %ld MiB)\n",
                    (engine().residentAfter - engine().residentBefore) / 1024, nodeResidentKilobytes / 1024);
    }
    return 0;
}
