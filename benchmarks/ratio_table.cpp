// The ratio table: medians of each benchmark's repetitions, and the game's figure over its floor
// taken repetition by repetition, as benchmarks/ratios.py takes the whole processes' ratios.
#include "ratio_table.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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
    const std::vector<double> &found = TimesNs(name);
    if (found.empty()) return -1;
    std::vector<double> times = found;
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  }

  // The time of one iteration in each repetition, in ns, in the order they ran.
  const std::vector<double> &TimesNs(const std::string &name) const {
    static const std::vector<double> none;
    const auto found = times_.find(name);
    return found == times_.end() ? none : found->second;
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

// Two-sided 95 % quantiles of Student's t by degrees of freedom (as benchmarks/ratios.py has
// them); beyond the table, 2.0.
double StudentT95(size_t freedom) {
  static const double table[] = {12.71, 4.30, 3.18, 2.78, 2.57, 2.45, 2.36, 2.31,
                                 2.26,  2.23, 2.20, 2.18, 2.16, 2.14, 2.13};
  if (freedom >= 1 && freedom <= 15) return table[freedom - 1];
  return freedom < 20 ? 2.09 : freedom < 30 ? 2.05 : 2.0;
}

// The ratio of the game's repetitions to the floor's, one by one (the k-th of each: with the
// repetitions interleaved, each pair ran amid the same spells of a shared machine, and at worst
// the pairing is a random one): their geometric mean, and its 95 % interval from their logs (low
// and high are NaN for fewer than two). mean is negative when nothing was measured.
struct RatioInterval {
  double mean = -1, low = NAN, high = NAN;
};

RatioInterval RoundByRound(const std::vector<double> &game, const std::vector<double> &floor) {
  std::vector<double> logs;
  for (size_t i = 0; i < game.size() && i < floor.size(); i++) {
    if (game[i] > 0 && floor[i] > 0) logs.push_back(std::log(game[i] / floor[i]));
  }
  RatioInterval interval;
  if (logs.empty()) return interval;
  double mean = 0;
  for (double value : logs) mean += value;
  mean /= static_cast<double>(logs.size());
  interval.mean = std::exp(mean);
  if (logs.size() < 2) return interval;
  double squares = 0;
  for (double value : logs) squares += (value - mean) * (value - mean);
  const double n = static_cast<double>(logs.size());
  const double half = StudentT95(logs.size() - 1) * std::sqrt(squares / (n - 1)) / std::sqrt(n);
  interval.low = std::exp(mean - half);
  interval.high = std::exp(mean + half);
  return interval;
}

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

  std::printf("\n%-58s %12s %12s %9s %17s %7s  %s\n", "Figure (medians; CPU time unless waiting)",
              "floor", "game", "ratio", "95 % interval", "goal", "");
  for (const RatioFigure &figure : figures) {
    const double game = reporter.MedianNs(figure.game);
    const double floor =
        figure.floor.empty() ? figure.fixedFloorNs : reporter.MedianNs(figure.floor);
    const std::vector<double> &games = reporter.TimesNs(figure.game);
    const std::vector<double> floors = figure.floor.empty()
                                           ? std::vector<double>(games.size(), figure.fixedFloorNs)
                                           : reporter.TimesNs(figure.floor);
    const RatioInterval ratio = RoundByRound(games, floors);
    if (game < 0 || floor <= 0 || ratio.mean < 0) {
      std::printf("%-58s %12s %12s %9s\n", figure.title.c_str(), "-", "-", "not run");
      continue;
    }
    char spread[40] = "-";
    if (!std::isnan(ratio.low)) {
      std::snprintf(spread, sizeof spread, "%.3g-%.3g", ratio.low, ratio.high);
    }
    char goal[16] = "-";
    const char *verdict = "";
    if (figure.goal > 0) {
      std::snprintf(goal, sizeof goal, "%.4g", figure.goal);
      // Decided only when the whole interval lies on one side of the goal.
      verdict = !std::isnan(ratio.high) && ratio.high <= figure.goal ? "met"
                : !std::isnan(ratio.low) && ratio.low > figure.goal  ? "NOT met"
                                                                     : "undecided: more rounds";
    }
    std::printf("%-58s %12s %12s %9.4g %17s %7s  %s\n", figure.title.c_str(),
                FormatTime(floor).c_str(), FormatTime(game).c_str(), ratio.mean, spread, goal,
                verdict);
  }
  std::fflush(stdout);
  return 0;
}
