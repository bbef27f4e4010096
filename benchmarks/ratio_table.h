// Runs the registered benchmarks and prints each figure of the game beside its floor and ratio.
//
// Every figure is measured in the same run as its floor, on the same machine, so the ratio holds
// even where the machine is shared and its speed changes from one run to the next.
#pragma once

#include <string>
#include <vector>

struct RatioFigure {
  std::string title;  // what the figure shows, as the table prints it
  std::string game;   // the benchmark that measures the game
  std::string floor;  // the benchmark that measures its floor; empty: fixedFloorNs is the floor
  double fixedFloorNs = 0;  // a floor that is a given length of time, such as one tick
  double goal = 0;          // the largest ratio that meets the goal; 0: the figure is only shown
};

// Runs every benchmark (Google Benchmark's flags apply; by default each one runs in several
// interleaved repetitions), then prints the figures with the median time of each (CPU time, or
// real time for benchmarks that run on real or manual time: they wait for the X server) and the
// ratio taken repetition by repetition, its geometric mean and 95 % interval; a goal is met or
// not only when the whole interval lies on one side of it. Returns 0 unless the benchmarks could
// not run: a missed goal is reported, not failed.
int RunWithRatioTable(int argc, char **argv, const std::vector<RatioFigure> &figures);
