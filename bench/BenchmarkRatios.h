#pragma once
// A console reporter that keeps each benchmark's time per iteration, so a
// benchmark program can print the ratios it compares after the table.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

namespace tolvane::bench {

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
