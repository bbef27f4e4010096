// Writes, as JSON on standard output, what the page, the harness and the Python tests read of the
// C++: the window's sizes, the virtual-key codes of the page's named keys (and of F1, the first of
// twelve), the numbers of the page's events, a pad reading's bits and the test pages' probe's
// events. tools/harness/constants.json is its output, and a test fails when they differ.
#include <windows.h>
#include <winlayer.h>

#include <cstdio>
#include <iterator>

#include "draw/draw.h"
#include "shell/shell.h"
#include "weblayer/page_events.h"

namespace {

void Pair(const char *name, int a, int b, const char *end) {
  std::printf("    \"%s\": [%d, %d]%s\n", name, a, b, end);
}

void Number(const char *name, long value, const char *end) {
  std::printf("    \"%s\": %ld%s\n", name, value, end);
}

}  // namespace

int main() {
  std::printf("{\n  \"window\": {\n");
  Pair("outer", MainWindowWidth, MainWindowHeight, ",");
  Pair("frame", WinLayerFrameWidth, WinLayerFrameHeight, ",");
  Pair("game", GameAreaWidth, GameAreaHeight, "");
  std::printf("  },\n  \"virtualKeys\": {\n");
  const weblayer::NamedKey &lastKey = weblayer::NamedKeys[std::size(weblayer::NamedKeys) - 1];
  for (const weblayer::NamedKey &named : weblayer::NamedKeys) {
    Number(named.key, static_cast<long>(named.virtualKey), &named == &lastKey ? "" : ",");
  }
  std::printf("  },\n  \"virtualKeyOfF1\": %d,\n  \"pageEvents\": {\n", VK_F1);
  Number("KeyDown", weblayer::KeyDown, ",");
  Number("KeyUp", weblayer::KeyUp, ",");
  Number("Hidden", weblayer::Hidden, ",");
  Number("Shown", weblayer::Shown, ",");
  Number("BoxDismissed", weblayer::BoxDismissed, ",");
  Number("PadReading", weblayer::PadReading, ",");
  Number("PadGone", weblayer::PadGone, ",");
  Number("TouchHold", weblayer::TouchHold, "");
  std::printf("  },\n  \"pageEventFlags\": {\n");
  Number("Repeat", weblayer::EventRepeat, ",");
  Number("Alt", weblayer::EventAlt, ",");
  Number("Extended", weblayer::EventExtended, "");
  std::printf("  },\n  \"padReadingBits\": {\n");
  Number("Left", weblayer::PadLeft, ",");
  Number("Right", weblayer::PadRight, ",");
  Number("Up", weblayer::PadUp, ",");
  Number("Down", weblayer::PadDown, ",");
  Number("South", weblayer::PadSouth, "");
  std::printf("  },\n  \"probeEvents\": {\n");
  Number("Tick", weblayer::ProbeTick, ",");
  Number("Present", weblayer::ProbePresent, ",");
  Number("SetTimer", weblayer::ProbeSetTimer, "");
  std::printf("  }\n}\n");
  return std::fflush(stdout) == 0 ? 0 : 1;
}
