// The console report of a benchmark run, keeping each benchmark's real time
// per iteration for the figures printed after it: the median when
// repetitions are asked for, else the one run. (The library reports through
// a reporter object of its own kind.)
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class TimingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                seconds_[name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                fromMedian_.insert(name);
            } else if (run.run_type == Run::RT_Iteration && run.iterations > 0 &&
                       !fromMedian_.count(name)) {
                seconds_[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The seconds one iteration of the benchmark took, where it ran.
    std::optional<double> seconds(const std::string& name) const {
        const auto found = seconds_.find(name);
        if (found == seconds_.end()) return std::nullopt;
        return found->second;
    }

    // One benchmark's time over another's, where both ran and the second took any.
    std::optional<double> ratio(const std::string& name, const std::string& baseline) const {
        const std::optional<double> a = seconds(name);
        const std::optional<double> b = seconds(baseline);
        if (!a || !b || *b <= 0) return std::nullopt;
        return *a / *b;
    }

private:
    std::map<std::string, double> seconds_;
    std::set<std::string> fromMedian_;
};
