#pragma once
// The console reporter, also keeping each benchmark's real time per
// iteration, so that a run can print how it compares with its peer tool.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

class TimesReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations > 0 && !run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The time of the first benchmark whose name starts with `name`; 0 when none ran.
  double time(std::string_view name) const {
    for (const auto& [key, t] : times_)
      if (key.starts_with(name)) return t;
    return 0;
  }

 private:
  std::map<std::string, double> times_;
};
