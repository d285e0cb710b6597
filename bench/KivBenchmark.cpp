// The extension's two costs, each beside its baseline, from one run:
//
// 1. A "Kiv" round trip: the editor host hands a 12-line buffer to a running
//    kiv, kiv fetches a queued change from the host app's peer, applies it
//    and posts the result, and the buffer comes back. Beside it: one plain
//    POST of the same fetch request to the same peer over loopback, sent
//    from another process as kiv's are (and, for scale, from this one, where
//    client and server wake each other within one process). That POST goes
//    through the HTTP stand-in, which takes the same loopback client kiv
//    does; a second floor sends it with libcurl itself, a fresh easy handle
//    per POST as a typical client does. Not like for
//    like, against kiv: its round trip holds two such exchanges (fetch and
//    post) plus the two frames to and from the editor host and the buffer
//    update; the goal is at most 3x. Also kiv's memory. The ratios that
//    count come from rounds taken in turns (round trips, then each floor's
//    POSTs), so both sides of a ratio see the machine in the same state;
//    the benchmarks' own figures, taken one after the other, swing with it.
// 2. Applying a change of 10,000 lines to a 100,000-line buffer through the
//    buffer adapter (every line checked, the removals from the bottom up and
//    the insertions from the top down), beside copying the 100,000 lines
//    once; the goal is at most 3x.
#include "BenchmarkRatios.h"
#include "EditorHost.h"
#include "FileChangeBuilder.h"
#include "HostAppPeer.h"
#include "KivProcess.h"
#include "_kiv.h"

#include "Coding.h"
#include "HTTP.h"
#include "Process.h"
#include "SharedValuesFoundation.h"
#include "TestSupport.h"
#include "Unicode.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tolvane;
using Peer = testing::HostAppPeer;
using bench::measuredExtension;

const std::string sample =
    "import Foundation\n\nstruct Greeter {\n    let name: String\n\n    func greet() -> String {\n"
    "        return \"Hello, \" + name\n    }\n}\n\nprint(Greeter(name: \"world\").greet())\n";

double roundTripSeconds = 0;
double postSeconds = 0;
double postInProcessSeconds = 0;
double curlPostSeconds = 0;
double updateSeconds = 0;
double copySeconds = 0;
struct Memory {
    long resident = 0;
    long proportional = 0;
    long privateKilobytes = 0;
};
Memory kivMemory;
// kiv's own processor time (user and system) per round trip.
double kivCPUSecondsPerRoundTrip = 0;

// Resident, proportional (shared pages split among their processes) and
// private memory, in kilobytes.
Memory memoryOf(pid_t pid) {
    Memory memory;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        const auto value = [&] { return std::stol(line.substr(line.find(':') + 1)); };
        if (line.starts_with("Rss:")) memory.resident = value();
        if (line.starts_with("Pss:")) memory.proportional = value();
        if (line.starts_with("Private_Clean:") || line.starts_with("Private_Dirty:")) memory.privateKilobytes += value();
    }
    return memory;
}

HTTPRequest fetchRequest(std::uint16_t port) {
    return {.method = "POST",
            .url = "http://127.0.0.1:" + std::to_string(port) + "/execute-command",
            .headers = {{"Content-Type", "application/json"}},
            .body = R"({"command":"getQueuedInput","input":{}})"};
}

constexpr int postsPerClient = 2000;

// The peer, kiv and the editor host, with the shared suite in a private home.
struct Stage {
    testing::TemporaryHome home;
    Peer peer;
    EditorHost host{{.extension = measuredExtension(), .extensionLog = home.path() / "kiv.log"}};
    std::string change = JSONEncoder().encode(ExtensionInput::applyEdit(
        testing::fileChangeReplacingLines(sample, {{2, {"/// Greets.\n", "struct Greeter {\n"}}})));

    Stage() {
        peer.publishPort(KIV_SHARED_SUITE_NAME);
        peer.setDefaultReply(Peer::wrapped("{}"));
        host.commandDefinitions();
    }
};

Stage& stage() {
    static Stage* const shared = new Stage();
    return *shared;
}

XCSourceTextBufferContents sampleBuffer() {
    XCSourceTextBufferContents buffer{.contentUTI = "public.swift-source"};
    for (std::string_view line : unicode::splitLines(sample)) buffer.lines.emplace_back(std::string(line));
    return buffer;
}

// One "Kiv" round trip; false when the change did not come back applied.
bool roundTrip(Stage& s) {
    s.peer.enqueue(Peer::wrapped(s.change));
    return s.host.perform("Kiv", sampleBuffer()).buffer.lines.size() == 12;
}

void BM_KivRoundTrip(benchmark::State& state) {
    Stage& s = stage();
    const auto kiv = s.host.extensionProcessIdentifier();
    const double cpuBefore = kiv ? bench::cpuSeconds(*kiv) : 0;
    for (auto _ : state) {
        if (!roundTrip(s)) state.SkipWithError("the change was not applied");
    }
    if (const auto pid = s.host.extensionProcessIdentifier()) {
        kivMemory = memoryOf(*pid);
        if (pid == kiv && state.iterations() > 0)
            kivCPUSecondsPerRoundTrip = (bench::cpuSeconds(*pid) - cpuBefore) / static_cast<double>(state.iterations());
    }
}

const char* const postClientFlag = "--post-client";
const char* const curlPostClientFlag = "--curl-post-client";

// This program started again as a client (see `main`) with `clientFlag`: the
// mean seconds of `count` POSTs to the peer, or none when the client failed.
std::optional<double> postsFromAnotherProcess(const char* clientFlag, int count) {
    const auto outcome = runProcess({.program = "/proc/self/exe",
                                     .arguments = {clientFlag, std::to_string(stage().peer.port()),
                                                   std::to_string(count)}});
    if (!outcome.termination.succeeded()) return std::nullopt;
    return std::stod(outcome.standardOutput);
}

void timePostsFromAnotherProcess(benchmark::State& state, const char* clientFlag) {
    for (auto _ : state) {
        const auto seconds = postsFromAnotherProcess(clientFlag, postsPerClient);
        if (!seconds) {
            state.SkipWithError("the client failed");
            break;
        }
        state.SetIterationTime(*seconds);
    }
}

void BM_LoopbackPostFromAnotherProcess(benchmark::State& state) { timePostsFromAnotherProcess(state, postClientFlag); }

// The same, each POST sent with libcurl itself.
void BM_LoopbackCurlPostFromAnotherProcess(benchmark::State& state) {
    timePostsFromAnotherProcess(state, curlPostClientFlag);
}

void BM_LoopbackPostInProcess(benchmark::State& state) {
    const HTTPRequest request = fetchRequest(stage().peer.port());
    for (auto _ : state) benchmark::DoNotOptimize(performHTTPRequest(request));
}

// 100,000 lines; every tenth replaced.
struct LargeChange {
    std::vector<XCSourceTextLine> lines;
    FileChange change = [this] {
        std::string text;
        std::map<std::int64_t, std::vector<std::string>> replacements;
        for (int line = 0; line < 100'000; ++line) {
            const std::string content = "    let value" + std::to_string(line) + " = compute(" + std::to_string(line) + ")\n";
            text += content;
            lines.emplace_back(content);
            if (line % 10 == 5) replacements[line] = {"    let renamed" + std::to_string(line) + " = 0\n"};
        }
        return testing::fileChangeReplacingLines(text, replacements);
    }();
};

const LargeChange& largeChange() {
    static const LargeChange shared;
    return shared;
}

void BM_UpdateThroughAdapter(benchmark::State& state) {
    const LargeChange& large = largeChange();
    for (auto _ : state) {
        state.PauseTiming();
        XCSourceTextBuffer buffer({.lines = large.lines});
        state.ResumeTiming();
        const ExtensionResult result = KivCommand::applyFileChange(large.change, buffer);
        if (!result.as<ExtensionResult::ApplyEditResult>()->outcome) state.SkipWithError("the change did not apply");
    }
}

void BM_CopyLinesOnce(benchmark::State& state) {
    const LargeChange& large = largeChange();
    for (auto _ : state) {
        std::vector<XCSourceTextLine> copy = large.lines;
        benchmark::DoNotOptimize(copy.data());
    }
}

// Remembers each benchmark's time per iteration for the summary.
class Summary final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            const std::string name = run.benchmark_name();
            if (name.starts_with("BM_KivRoundTrip")) roundTripSeconds = seconds;
            if (name.starts_with("BM_LoopbackPostFromAnotherProcess")) postSeconds = seconds;
            if (name.starts_with("BM_LoopbackPostInProcess")) postInProcessSeconds = seconds;
            if (name.starts_with("BM_LoopbackCurlPostFromAnotherProcess")) curlPostSeconds = seconds;
            if (name.starts_with("BM_UpdateThroughAdapter")) updateSeconds = seconds;
            if (name.starts_with("BM_CopyLinesOnce")) copySeconds = seconds;
        }
    }
};

BENCHMARK(BM_KivRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_LoopbackPostFromAnotherProcess)->Unit(benchmark::kMicrosecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_LoopbackCurlPostFromAnotherProcess)->Unit(benchmark::kMicrosecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_LoopbackPostInProcess)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_UpdateThroughAdapter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyLinesOnce)->Unit(benchmark::kMillisecond);

// The round trip and its two floors, taken in turns.
struct Round {
    double roundTrip = 0;
    double post = 0;
    double curlPost = 0;
};

constexpr int interleavedRounds = 9;
constexpr int exchangesPerRound = 300;

std::optional<Round> measureRound() {
    Stage& s = stage();
    Round round;
    const auto started = std::chrono::steady_clock::now();
    for (int exchange = 0; exchange < exchangesPerRound; ++exchange)
        if (!roundTrip(s)) return std::nullopt;
    round.roundTrip = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                      exchangesPerRound;
    const auto post = postsFromAnotherProcess(postClientFlag, exchangesPerRound);
    const auto curlPost = postsFromAnotherProcess(curlPostClientFlag, exchangesPerRound);
    if (!post || !curlPost) return std::nullopt;
    round.post = *post;
    round.curlPost = *curlPost;
    return round;
}

using bench::median;

// Prints each round and the median ratios; nothing when a round failed.
void printInterleavedRounds() {
    std::vector<Round> rounds;
    for (int index = 0; index < interleavedRounds; ++index) {
        const auto round = measureRound();
        if (!round) {
            std::printf("\ninterleaved rounds: a round trip or a POST failed\n");
            return;
        }
        rounds.push_back(*round);
    }
    std::printf("\nin turns, %d rounds of %d each: round trip, then the POST and the libcurl POST from another "
                "process\n",
                interleavedRounds, exchangesPerRound);
    std::vector<double> overPost, overCurlPost;
    for (const Round& round : rounds) {
        overPost.push_back(round.roundTrip / round.post);
        overCurlPost.push_back(round.roundTrip / round.curlPost);
        std::printf("  %7.1f us  /  POST %6.1f us = %5.2f   /  libcurl POST %6.1f us = %5.2f\n", round.roundTrip * 1e6,
                    round.post * 1e6, overPost.back(), round.curlPost * 1e6, overCurlPost.back());
    }
    std::printf("median ratio round trip / POST:                            %8.2f (goal: at most 3)\n",
                median(overPost));
    std::printf("median ratio round trip / libcurl POST:                    %8.2f\n", median(overCurlPost));
}

std::size_t keepBody(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// <count> POSTs of the fetch request with libcurl, a fresh easy handle each;
// the mean seconds of one, or none when one failed.
std::optional<double> curlPosts(std::uint16_t port, int count) {
    const HTTPRequest request = fetchRequest(port);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    const auto started = std::chrono::steady_clock::now();
    bool failed = false;
    for (int post = 0; post < count && !failed; ++post) {
        CURL* easy = curl_easy_init();
        std::string body;
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keepBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        failed = curl_easy_perform(easy) != CURLE_OK || body.empty();
        curl_easy_cleanup(easy);
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    curl_slist_free_all(headers);
    if (failed) return std::nullopt;
    return std::chrono::duration<double>(elapsed).count() / count;
}

}  // namespace

int main(int argc, char** argv) {
    // The client of BM_LoopbackPostFromAnotherProcess: prints the mean
    // seconds of <count> POSTs to the port.
    if (argc == 4 && std::string_view(argv[1]) == postClientFlag) {
        const HTTPRequest request = fetchRequest(static_cast<std::uint16_t>(std::stoi(argv[2])));
        const int count = std::stoi(argv[3]);
        const auto started = std::chrono::steady_clock::now();
        for (int post = 0; post < count; ++post) performHTTPRequest(request);
        std::printf("%.9f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / count);
        return 0;
    }
    // The client of BM_LoopbackCurlPostFromAnotherProcess, alike with libcurl.
    if (argc == 4 && std::string_view(argv[1]) == curlPostClientFlag) {
        const auto seconds = curlPosts(static_cast<std::uint16_t>(std::stoi(argv[2])), std::stoi(argv[3]));
        if (!seconds) return 1;
        std::printf("%.9f\n", *seconds);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();

    if (roundTripSeconds > 0 && postSeconds > 0) {
        std::printf("\n\"Kiv\" round trip (editor host, kiv, peer, buffer applied): %8.1f us\n", roundTripSeconds * 1e6);
        std::printf("plain loopback POST to the same peer, from another process: %7.1f us\n", postSeconds * 1e6);
        std::printf("  (sent with performHTTPRequest, which takes the same loopback client as kiv)\n");
        std::printf("ratio round trip / POST:                                   %8.2f (goal: at most 3)\n",
                    roundTripSeconds / postSeconds);
        if (curlPostSeconds > 0) {
            std::printf("the same POST sent with libcurl (an easy handle each), from another process: %.1f us\n",
                        curlPostSeconds * 1e6);
            std::printf("ratio round trip / libcurl POST:                           %8.2f\n",
                        roundTripSeconds / curlPostSeconds);
        }
        if (postInProcessSeconds > 0)
            std::printf("  (the POST from within the peer's process: %.1f us, ratio %.2f)\n",
                        postInProcessSeconds * 1e6, roundTripSeconds / postInProcessSeconds);
        std::printf("  (kiv's own processor time per round trip: %.1f us)\n", kivCPUSecondsPerRoundTrip * 1e6);
        std::printf("kiv's memory: %.1f MB resident (goal: at most 10), %.1f MB proportional, %.1f MB private\n",
                    kivMemory.resident / 1024.0, kivMemory.proportional / 1024.0, kivMemory.privateKilobytes / 1024.0);
        printInterleavedRounds();
    }
    if (updateSeconds > 0 && copySeconds > 0) {
        std::printf("update of 10,000 of 100,000 lines through the adapter:     %8.2f ms\n", updateSeconds * 1e3);
        std::printf("copying the 100,000 lines once:                            %8.2f ms\n", copySeconds * 1e3);
        std::printf("ratio update / copy:                                       %8.2f (goal: at most 3)\n",
                    updateSeconds / copySeconds);
    }
    return 0;
}
