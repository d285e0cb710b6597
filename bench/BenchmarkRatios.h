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

    // Prints "<what>  <name> ms / <over> ms = <ratio>x" when both ran.
    void printRatio(const std::string& name, const std::string& over, const std::string& what) const {
        if (seconds_.contains(name) && seconds_.contains(over)) {
            fmt::print("{:<62} {:>9.3f} ms / {:>9.3f} ms = {:.2f}x\n", what, seconds_.at(name) * 1e3,
                       seconds_.at(over) * 1e3, seconds_.at(name) / seconds_.at(over));
        }
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace tolvane::bench
