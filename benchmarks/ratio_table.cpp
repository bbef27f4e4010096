// The ratio table: medians of each benchmark's repetitions, the game's figure over its floor.
#include "ratio_table.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// Many short repetitions, taken in turns: a slow spell of a shared machine then falls on the
// floor and the figures alike, and the median does not move with it.
constexpr const char *DefaultRepetitions = "--benchmark_repetitions=15";
constexpr const char *DefaultMinTime = "--benchmark_min_time=0.1";
// Repetitions of different benchmarks take turns, so a floor and its figure share the noise.
constexpr const char *DefaultInterleaving = "--benchmark_enable_random_interleaving=true";
constexpr double NsPerSecond = 1e9;

// Whether a run stopped with an error. Google Benchmark 1.7 (Debian 12) says so in
// `error_occurred`; from 1.8 (Debian 13) a run that ended early is `skipped` instead.
template <typename R>
auto RunFailed(const R &run, int) -> decltype(run.error_occurred) {
  return run.error_occurred;
}
template <typename R>
bool RunFailed(const R &run, long) {
  return run.skipped;
}

// Shows the console's usual lines (only the aggregates when there are repetitions) and keeps
// the time of every repetition.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    std::vector<Run> shown;
    for (const Run &run : runs) {
      if (run.run_type == Run::RT_Iteration && !RunFailed(run, 0) && run.iterations > 0) {
        // Work done in this process is timed by its CPU time, which a busy machine does not
        // stretch by taking the processor away; work that waits for the X server (benchmarks
        // on real or manual time) is timed by the clock.
        const bool clock = !run.run_name.time_type.empty();
        const double seconds = clock ? run.real_accumulated_time : run.cpu_accumulated_time;
        times_[run.run_name.function_name].push_back(seconds * NsPerSecond /
                                                     static_cast<double>(run.iterations));
      }
      if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1) shown.push_back(run);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  // The median time of one iteration in ns, or a negative value when the benchmark did not run.
  double MedianNs(const std::string &name) const {
    const auto found = times_.find(name);
    if (found == times_.end() || found->second.empty()) return -1;
    std::vector<double> times = found->second;
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

bool HasFlag(int argc, char **argv, const char *prefix) {
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

// A time with a unit that keeps three or four significant digits.
std::string FormatTime(double ns) {
  char text[32];
  if (ns < 1e3) {
    std::snprintf(text, sizeof text, "%.2f ns", ns);
  } else if (ns < 1e6) {
    std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.3f ms", ns / 1e6);
  }
  return text;
}

}  // namespace

int RunWithRatioTable(int argc, char **argv, const std::vector<RatioFigure> &figures) {
  std::vector<char *> args(argv, argv + argc);
  std::string repetitions = DefaultRepetitions;
  std::string interleaving = DefaultInterleaving;
  std::string minTime = DefaultMinTime;
  if (!HasFlag(argc, argv, "--benchmark_repetitions")) args.push_back(repetitions.data());
  if (!HasFlag(argc, argv, "--benchmark_min_time")) args.push_back(minTime.data());
  if (!HasFlag(argc, argv, "--benchmark_enable_random_interleaving")) {
    args.push_back(interleaving.data());
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%-58s %12s %12s %9s %7s  %s\n", "Figure (median; CPU time unless waiting)",
              "floor", "game", "ratio", "goal", "");
  for (const RatioFigure &figure : figures) {
    const double game = reporter.MedianNs(figure.game);
    const double floor =
        figure.floor.empty() ? figure.fixedFloorNs : reporter.MedianNs(figure.floor);
    if (game < 0 || floor <= 0) {
      std::printf("%-58s %12s %12s %9s\n", figure.title.c_str(), "-", "-", "not run");
      continue;
    }
    const double ratio = game / floor;
    char goal[16] = "-";
    const char *verdict = "";
    if (figure.goal > 0) {
      std::snprintf(goal, sizeof goal, "%.4g", figure.goal);
      verdict = ratio <= figure.goal ? "met" : "NOT MET";
    }
    std::printf("%-58s %12s %12s %9.4g %7s  %s\n", figure.title.c_str(), FormatTime(floor).c_str(),
                FormatTime(game).c_str(), ratio, goal, verdict);
  }
  std::fflush(stdout);
  return 0;
}
