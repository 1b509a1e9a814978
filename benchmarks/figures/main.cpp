// The main of every benchmark program: the usual console report, then each figure its benchmarks allow,
// beside its target.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "figures/figures.h"

namespace {

class FigureReporter : public benchmark::ConsoleReporter {
 public:
  // In colour on a terminal only, as the library's own report.
  FigureReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      kd::bench::Measurement& m = measured[run.benchmark_name()];
      m.seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      for (const auto& [name, counter] : run.counters) m.counters[name] = counter.value;
    }
  }

  std::map<std::string, kd::bench::Measurement> measured;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  FigureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto lines = kd::bench::Evaluate(kd::bench::Figures(), reporter.measured);
  if (lines.empty()) return 0;
  std::printf("\nFigures against their targets:\n");
  for (const auto& line : lines) {
    std::printf("  %-4s %s: %s; target %s\n", line.met ? "met" : "NOT", line.what.c_str(), line.valueText.c_str(),
                line.targetText.c_str());
  }
  return 0;
}
