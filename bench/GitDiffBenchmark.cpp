// The line and character diffs beside git alone on the same texts, in one
// run: rounds alternate between our operation and the bare git command, and
// the medians and their ratio are printed.
//
//   - line diff: `getGitDiff` + `getLineChanges` on two 1 MB texts (20,000
//     lines, one changed every 200) and on two 40-line texts, beside
//     `git diff --no-index` on the two files;
//   - character diff: `getCharacterDiff` + `characterDiffToLineChanges` on a
//     200-line region with 20 scattered edits, beside
//     `git diff --no-index --word-diff-regex=.` on the two files.
//
// Ours includes what git alone does not: writing the texts to new temporary
// files (marked, for the line diff), reading git's output back into line
// changes or runs, and removing the files; and git reads files written just
// before it more slowly than files written long before, which one more row
// shows for the 1 MB texts. Both sides start git through the
// same process runner. Inputs come from a fixed seed; the user's git
// settings are kept out.
#include "FileDiffFoundation.h"
#include "Process.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tolvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string word(std::mt19937& random) {
    std::string text;
    for (int i = 0, length = 3 + static_cast<int>(random() % 6); i < length; ++i) {
        text += static_cast<char>('a' + random() % 26);
    }
    return text;
}

// Lines of code-like text; every `changeEvery`-th line of the new text (from
// the middle of the first stretch on) is another line.
std::pair<std::string, std::string> lineTexts(int lines, int changeEvery, unsigned seed) {
    std::mt19937 random(seed);
    std::pair<std::string, std::string> texts;
    for (int i = 0; i < lines; ++i) {
        const std::string line =
            fmt::format("    let value{} = {}({}, {}) // {}\n", i, word(random), word(random), word(random), word(random));
        texts.first += line;
        texts.second += i % changeEvery == changeEvery / 2
                            ? fmt::format("    let value{} = {}({}) // {}\n", i, word(random), word(random), word(random))
                            : line;
    }
    return texts;
}

// 200 lines in which 20 lines, spread over the region, have one word
// changed, one character inserted or one removed.
std::pair<std::string, std::string> characterTexts(unsigned seed) {
    std::mt19937 random(seed);
    std::pair<std::string, std::string> texts;
    for (int i = 0; i < 200; ++i) {
        std::string line = fmt::format("    let value{} = {}({}, {}) // {}\n", i, word(random), word(random),
                                       word(random), word(random));
        texts.first += line;
        if (i % 10 == 3) {
            const std::size_t at = 4 + random() % (line.size() - 6);
            switch (i % 3) {
                case 0: line.insert(at, 1, static_cast<char>('A' + random() % 26)); break;
                case 1: line.erase(at, 1); break;
                default: line.replace(line.find("= ") + 2, 3, word(random)); break;
            }
        }
        texts.second += line;
    }
    return texts;
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

double millisecondsOf(const std::function<void()>& body) {
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Alternates the two sides for `rounds` rounds (after one warm-up each) and
// prints both medians and their ratio. `beforeGit`, when given, runs before
// each run of git alone, untimed.
void compare(const std::string& what, int rounds, const std::function<void()>& ours,
             const std::function<void()>& gitAlone, const std::function<void()>& beforeGit = {}) {
    const auto timedGit = [&] {
        if (beforeGit) beforeGit();
        return millisecondsOf(gitAlone);
    };
    ours();
    timedGit();
    std::vector<double> oursTimes;
    std::vector<double> gitTimes;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            oursTimes.push_back(millisecondsOf(ours));
            gitTimes.push_back(timedGit());
        } else {
            gitTimes.push_back(timedGit());
            oursTimes.push_back(millisecondsOf(ours));
        }
    }
    const double oursMedian = median(oursTimes);
    const double gitMedian = median(gitTimes);
    fmt::print("{:<58} {:>9.2f} ms {:>9.2f} ms {:>7.2f}x\n", what, oursMedian, gitMedian, oursMedian / gitMedian);
}

void runGitAlone(const fs::path& folder, std::vector<std::string> arguments) {
    const ProcessOutcome outcome = runProcess({.program = "git", .arguments = std::move(arguments), .workingFolder = folder});
    if (outcome.termination.value != 1) throw std::runtime_error("git found no difference");
    benchmark::DoNotOptimize(outcome.standardOutput.data());
}

}  // namespace

int main() {
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    std::string pattern = (fs::temp_directory_path() / "git-diff-benchmark.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path folder = pattern;

    const auto large = lineTexts(20'000, 200, 2024);
    const auto small = lineTexts(40, 40, 2025);
    const auto region = characterTexts(2026);
    const auto lineDiff = [](const std::pair<std::string, std::string>& texts) {
        return [&texts] {
            const std::string diff = FileDiff::getGitDiff(texts.first, texts.second);
            benchmark::DoNotOptimize(FileDiff::getLineChanges(texts.first, texts.second, diff));
        };
    };
    const auto gitDiff = [&](const std::string& name, const std::pair<std::string, std::string>& texts,
                             std::vector<std::string> options) {
        writeFile(folder / (name + "-old"), texts.first);
        writeFile(folder / (name + "-new"), texts.second);
        std::vector<std::string> arguments{"diff", "--no-index"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {name + "-old", name + "-new"});
        return [&folder, arguments] { runGitAlone(folder, arguments); };
    };

    fmt::print("{} KB and {} lines against {} KB; {} and {} bytes; a region of {} bytes\n\n", large.first.size() / 1024,
               std::ranges::count(large.first, '\n'), large.second.size() / 1024, small.first.size(),
               small.second.size(), region.first.size());
    fmt::print("{:<58} {:>12} {:>12} {:>8}\n", "median of alternating rounds", "ours", "git alone", "ratio");
    compare("getGitDiff + getLineChanges, 1 MB (goal 1.1x)", 21, lineDiff(large), gitDiff("large", large, {}));
    // Not a goal: git reads files written just before it more slowly, as it
    // does ours; here they are rewritten before each run, untimed.
    compare("  the same beside git on files written just before it", 21, lineDiff(large),
            gitDiff("fresh", large, {}), [&] {
                writeFile(folder / "fresh-old", large.first);
                writeFile(folder / "fresh-new", large.second);
            });
    compare("getGitDiff + getLineChanges, 40 lines (goal 1.2x)", 101, lineDiff(small), gitDiff("small", small, {}));
    compare("getCharacterDiff + characterDiffToLineChanges, 200 lines (goal 1.2x)", 101,
            [&] {
                const std::string diff = FileDiff::getCharacterDiff(region.first, region.second);
                benchmark::DoNotOptimize(FileDiff::characterDiffToLineChanges(diff, region.first, region.second));
            },
            gitDiff("region", region, {"--word-diff-regex=."}));

    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
