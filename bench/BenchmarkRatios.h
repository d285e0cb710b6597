#pragma once
// A console reporter that keeps each benchmark's time per iteration, so a
// benchmark program can print the ratios it compares after the table; and
// what the programs that also take their sides in turns share.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tolvane::bench {

// Mean seconds of `count` runs of `job`.
template <typename Job>
double meanSeconds(int count, Job&& job) {
    const auto started = std::chrono::steady_clock::now();
    for (int index = 0; index < count; ++index) job();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / count;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                seconds_[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    bool ran(const std::string& name) const { return seconds_.contains(name); }

    // Prints "<what>  <name time> / <over time> = <ratio>x" when both ran.
    void printRatio(const std::string& name, const std::string& over, const std::string& what) const {
        if (seconds_.contains(name) && seconds_.contains(over)) {
            fmt::print("{:<62} {:>12} / {:>12} = {:.2f}x\n", what, readable(seconds_.at(name)),
                       readable(seconds_.at(over)), seconds_.at(name) / seconds_.at(over));
        }
    }

private:
    static std::string readable(double seconds) {
        if (seconds >= 1e-3) return fmt::format("{:.3f} ms", seconds * 1e3);
        if (seconds >= 1e-6) return fmt::format("{:.3f} us", seconds * 1e6);
        return fmt::format("{:.2f} ns", seconds * 1e9);
    }

    std::map<std::string, double> seconds_;
};

}  // namespace tolvane::bench
