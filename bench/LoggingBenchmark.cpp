// Throughput of the default logger's file outlet beside spdlog's synchronous
// and asynchronous file loggers, in the same run: lines per second from the
// first call until every byte is in the file, with 1 and 8 threads logging.
// The asynchronous one gets a queue that holds every line of a run, so it
// never blocks (nor drops) a caller.
//
// Both write the same line ("<UTC time>Z dev.example.host.tolvane [Info]
// <message>\n"). The logger's system-log outlet goes to a sink that drops
// entries, so the file path is what is measured.
#include "BenchmarkRatios.h"
#include "FoundationInterfaces.h"
#include "LoggingService.h"
#include "SystemLog.h"

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

constexpr const char* hostAppId = "dev.example.host";
constexpr int linesPerIteration = 200'000;
const std::string message = "benchmark line with some typical length, about sixty chars";
// "2024-05-01T09:03:07Z " + "dev.example.host.tolvane [Info] " + message + "\n"
const std::uintmax_t lineBytes = 21 + 32 + message.size() + 1;

class DropSink final : public LogSink {
public:
    void write(const LogEntryView&) override {}
};

// A private home for the run: the logger's store and log folder live there.
struct Environment {
    Environment() {
        char pattern[] = "/tmp/logging-benchmark-XXXXXX";
        folder = ::mkdtemp(pattern);
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        defaults = PlatformUserDefaults::suite("logging-benchmark");
        defaults->set(true, SettingsKeys::enableDiskLogging);
        exchangeLogSink(std::make_shared<DropSink>());
    }
    ~Environment() { fs::remove_all(folder); }

    fs::path folder;
    ScopedMainBundle mainBundle{
        Bundle::withInfoDictionary({{"CFBundleIdentifier", hostAppId}, {"HOST_APP_BUNDLE_IDENTIFIER", hostAppId}})};
    std::shared_ptr<UserDefaultsI> defaults;
    std::shared_ptr<FileManagerI> fileManager = FileManager::create();
};

Environment& environment() {
    static Environment shared;
    return shared;
}

void waitForSize(const fs::path& file, std::uintmax_t bytes) {
    std::error_code error;
    while (fs::file_size(file, error) < bytes) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

template <typename Log>
void logFromThreads(int threads, Log&& log) {
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < linesPerIteration / threads; ++i) log();
        });
}

void defaultLoggerToFile(benchmark::State& state) {
    auto& env = environment();
    const int threads = static_cast<int>(state.range(0));
    const fs::path logs = env.folder / "data" / hostAppId / "logs";
    for (auto _ : state) {
        fs::remove_all(logs);
        auto logger = DefaultLogger::create(hostAppId, "tolvane", env.fileManager, env.defaults, ExternalReporting{});
        const fs::path file = fs::directory_iterator(logs)->path();
        const auto start = std::chrono::steady_clock::now();
        logFromThreads(threads, [&] { logger->info(message); });
        waitForSize(file, lineBytes * linesPerIteration);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * linesPerIteration);
}
BENCHMARK(defaultLoggerToFile)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

// spdlog writing the same lines; the asynchronous logger's queue holds every
// line of an iteration.
void spdlogToFile(benchmark::State& state, bool asynchronous) {
    auto& env = environment();
    const int threads = static_cast<int>(state.range(0));
    const fs::path file = env.folder / "spdlog.txt";
    for (auto _ : state) {
        fs::remove(file);
        std::shared_ptr<spdlog::logger> logger;
        if (asynchronous) {
            spdlog::init_thread_pool(linesPerIteration, 1);
            logger = spdlog::basic_logger_mt<spdlog::async_factory>("dev.example.host.tolvane", file.string());
        } else {
            logger = spdlog::basic_logger_mt("dev.example.host.tolvane", file.string());
        }
        logger->set_pattern("%Y-%m-%dT%H:%M:%SZ %n [Info] %v", spdlog::pattern_time_type::utc);
        const auto start = std::chrono::steady_clock::now();
        logFromThreads(threads, [&] { logger->info(message); });
        logger->flush();
        waitForSize(file, lineBytes * linesPerIteration);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        spdlog::drop_all();
    }
    state.SetItemsProcessed(state.iterations() * linesPerIteration);
}
BENCHMARK_CAPTURE(spdlogToFile, async, true)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(spdlogToFile, sync, false)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Ratios of times: above 1 the default logger is slower (its rate is the
// inverse).
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tolvane::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fmt::print("\n");
    for (const char* threads : {"1", "8"}) {
        reporter.printRatio(fmt::format("defaultLoggerToFile/{}/manual_time", threads),
                            fmt::format("spdlogToFile/sync/{}/manual_time", threads),
                            fmt::format("{} thread(s): default logger / spdlog synchronous", threads));
        reporter.printRatio(fmt::format("defaultLoggerToFile/{}/manual_time", threads),
                            fmt::format("spdlogToFile/async/{}/manual_time", threads),
                            fmt::format("{} thread(s): default logger / spdlog asynchronous", threads));
    }
    return 0;
}
