// Search/replace blocks on about 1 MB: reading 1,000 blocks out of a model's
// reply and applying them to a 1 MB file, beside ICU's regular-expression
// engine running the block pattern over the same reply in the same run; a
// 1 MB malformed reply (openers without end markers) at three sizes, whose
// time per byte must stay flat, and its first 4 KB beside ICU's engine; and
// about the most work the limits let through. Inputs come from a fixed seed.
// The ratios are printed after the table.
#include "BenchmarkRatios.h"
#include "FileDiffFoundation.h"
#include "RegexBlockMatcher.h"
#include "internal/BlockMatcher.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tolvane;

struct Inputs {
    std::string file;
    std::string reply;
    std::string malformed;
    // About the most work the limits let through: 2,048 one-line blocks
    // whose lines all sit at the end of a file of almost 1 MB.
    std::string hostileFile;
    std::string hostileReply;
};

// A 20,000-line file of distinct lines, and a reply of 1,000 blocks that each
// replace 10 of its lines (every other 10-line chunk), in file order.
const Inputs& inputs() {
    static const Inputs made = [] {
        std::mt19937 random(2024);
        const auto word = [&] {
            std::string text;
            for (int i = 0, length = 3 + static_cast<int>(random() % 6); i < length; ++i) {
                text += static_cast<char>('a' + random() % 26);
            }
            return text;
        };
        std::vector<std::string> lines;
        for (int i = 0; i < 20'000; ++i) {
            lines.push_back(fmt::format("    let value{} = {}({}, {}) // {}\n", i, word(), word(), word(), word()));
        }
        Inputs result;
        for (const auto& line : lines) result.file += line;
        for (int block = 0; block < 1'000; ++block) {
            std::string search;
            std::string replace;
            for (int i = 0; i < 10; ++i) {
                search += lines[static_cast<std::size_t>(block * 20 + i)];
                replace += fmt::format("    let changed{} = {}()\n", block * 20 + i, word());
            }
            result.reply += "<<<<<<< SEARCH\n" + search + "=======\n" + replace + ">>>>>>> REPLACE\n\n";
        }
        while (result.malformed.size() < (1u << 20)) {
            result.malformed += "<<<<<<< SEARCH\n" + lines[random() % lines.size()] + "=======\n" + word() + "\n";
        }
        for (int i = 0; i < (1 << 19) - 2'048 * 6; ++i) result.hostileFile += "a\n";
        for (int i = 0; i < 2'048; ++i) {
            const std::string line = fmt::format("{:05}\n", i);
            result.hostileFile += line;
            result.hostileReply += "<<<<<<< SEARCH\n" + line + "=======\n" + line + ">>>>>>> REPLACE\n";
        }
        return result;
    }();
    return made;
}

void ourMatcher(benchmark::State& state) {
    const auto& reply = inputs().reply;
    for (auto _ : state) benchmark::DoNotOptimize(FileDiff::detail::findBlocks(reply));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(ourMatcher)->Unit(benchmark::kMillisecond);

void icuRegexMatcher(benchmark::State& state) {
    const auto& reply = inputs().reply;
    for (auto _ : state) benchmark::DoNotOptimize(testing::regexBlocks(reply));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(icuRegexMatcher)->Unit(benchmark::kMillisecond);

void parseBlocks(benchmark::State& state) {
    const auto& in = inputs();
    for (auto _ : state) benchmark::DoNotOptimize(FileDiff::parse(in.reply, in.file));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.reply.size()));
}
BENCHMARK(parseBlocks)->Unit(benchmark::kMillisecond);

void parseAndApplyBlocks(benchmark::State& state) {
    const auto& in = inputs();
    for (auto _ : state) benchmark::DoNotOptimize(FileDiff::apply(FileDiff::parse(in.reply, in.file), in.file));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.reply.size()));
}
BENCHMARK(parseAndApplyBlocks)->Unit(benchmark::kMillisecond);

void parseAndApplyAtTheLimits(benchmark::State& state) {
    const auto& in = inputs();
    for (auto _ : state) {
        benchmark::DoNotOptimize(FileDiff::apply(FileDiff::parse(in.hostileReply, in.hostileFile), in.hostileFile));
    }
}
BENCHMARK(parseAndApplyAtTheLimits)->Unit(benchmark::kMillisecond);

// The malformed reply's first 256 KB, 512 KB and 1 MB: not a diff, so
// `parse` refuses it once it has looked at every opener.
void parseMalformed(benchmark::State& state) {
    const std::string_view reply =
        std::string_view(inputs().malformed).substr(0, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        try {
            FileDiff::parse(reply, inputs().file);
            state.SkipWithError("a malformed reply parsed");
        } catch (const DiffError&) {
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(parseMalformed)->Arg(1 << 12)->Arg(1 << 18)->Arg(1 << 19)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// ICU's engine backtracks cubically on a malformed reply: 4 KB only.
void icuRegexMatcherMalformed(benchmark::State& state) {
    const std::string_view reply =
        std::string_view(inputs().malformed).substr(0, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(testing::regexBlocks(reply));
}
BENCHMARK(icuRegexMatcherMalformed)->Arg(1 << 12)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tolvane::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&](const std::string& name, const std::string& over, const std::string& what) {
        reporter.printRatio(name, over, what);
    };
    fmt::print("\n{} KB reply of 1,000 blocks, {} KB file\n", inputs().reply.size() / 1024,
               inputs().file.size() / 1024);
    ratio("icuRegexMatcher", "ourMatcher", "ICU regex matcher / our matcher (same reply, matching only)");
    ratio("parseAndApplyBlocks", "icuRegexMatcher", "our parse + apply / ICU regex matching alone");
    ratio("parseMalformed/1048576", "parseBlocks", "parse: 1 MB malformed / 1 MB well-formed");
    ratio("parseMalformed/1048576", "parseMalformed/262144", "parse malformed: 1 MB / 256 KB (linear: about 4)");
    ratio("icuRegexMatcherMalformed/4096", "parseMalformed/4096", "malformed 4 KB: ICU regex matcher / our parse");
    ratio("parseAndApplyAtTheLimits", "parseAndApplyBlocks", "2,048 blocks at the end of ~1 MB / the 1,000 blocks");
    return 0;
}
