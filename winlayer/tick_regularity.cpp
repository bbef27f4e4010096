// Measures the layer's 10 ms timer: the intervals between WM_TIMER messages, and the CPU it costs.
//
// Usage: winlayer_tick_regularity [ticks]   (default 500; needs a display, e.g. Xvfb)
#include <sys/resource.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr UINT_PTR TimerId = 1;
constexpr UINT Period = 10;  // milliseconds, the game's tick
constexpr int DefaultTicks = 500;

LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Closing the window early comes here through DefWindowProcA; the quit message then makes
  // GetMessageA return FALSE, which ends the measuring loop before its count is full.
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// User and system time of the whole process, all threads together; callers subtract two readings.
double CpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Needs ascending, non-empty values: with none, size() - 1 would wrap around. The index is rounded
// down without interpolation, so for 500 intervals 0.99 * 499 = 494.01 picks element 494, and the
// median is element 249, the lower of the middle two.
double Percentile(std::vector<double> sorted, double fraction) {
  const size_t index = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1));
  return sorted[index];
}

}  // namespace

int main(int argc, char **argv) {
  // Text that is no number reads as 0 and so becomes 2, as do negative counts.
  const int ticks = argc > 1 ? std::max(2, std::atoi(argv[1])) : DefaultTicks;
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = ProbeProc;
  // A system colour index plus one stands in for a brush handle here; the layer erases with white
  // for it.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
  windowClass.lpszClassName = "tick_probe";
  RegisterClassExA(&windowClass);
  HWND window = CreateWindowExA(0, "tick_probe", "tick probe", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, SW_SHOWDEFAULT);
  if (SetTimer(window, TimerId, Period, nullptr) == 0) {
    std::fprintf(stderr, "tick probe: SetTimer failed\n");
    return 1;
  }

  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> times;
  // Read after the window and timer are set up, so that their cost stays out of the figure.
  const double cpuBefore = CpuSeconds();
  MSG message;
  // N intervals need N + 1 time stamps, hence <=. The count is tested first, so no further message
  // is waited for once it is full.
  while (static_cast<int>(times.size()) <= ticks && GetMessageA(&message, nullptr, 0, 0)) {
    // Stamped before dispatch, so this message's own handling does not delay its time.
    if (message.message == WM_TIMER) times.push_back(Clock::now());
    DispatchMessageA(&message);
  }
  const double cpu = CpuSeconds() - cpuBefore;
  DestroyWindow(window);

  std::vector<double> intervals;
  for (size_t i = 1; i < times.size(); i++) {
    intervals.push_back(std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
  }
  double sum = 0;
  for (double interval : intervals) sum += interval;
  const double mean = sum / static_cast<double>(intervals.size());
  double squares = 0;
  for (double interval : intervals) squares += (interval - mean) * (interval - mean);
  // Divides by the count itself, not by one less: the deviation of exactly these intervals.
  const double spread = std::sqrt(squares / static_cast<double>(intervals.size()));
  std::vector<double> sorted = intervals;
  std::sort(sorted.begin(), sorted.end());
  const double elapsed = std::chrono::duration<double>(times.back() - times.front()).count();

  std::printf("ticks: %zu intervals over %.3f s (%.1f ticks/s)\n", intervals.size(), elapsed,
              static_cast<double>(intervals.size()) / elapsed);
  std::printf("interval ms: mean %.3f, std dev %.3f, min %.3f, median %.3f, p99 %.3f, max %.3f\n",
              mean, spread, sorted.front(), Percentile(sorted, 0.5), Percentile(sorted, 0.99),
              sorted.back());
  // For example, 0.05 s of CPU over 5 s elapsed prints 50.0 ms and 1.00 %.
  std::printf("cpu: %.1f ms in all, %.2f %% of one core\n", cpu * 1e3, 100 * cpu / elapsed);
  return 0;
}
