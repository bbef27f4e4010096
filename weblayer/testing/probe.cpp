// The test pages' probe of the browser layer: linked into the test pages and the benchmarks' page
// alone, it hooks the USER core's seams as the page starts, so that weblayer_testing.js hears of
// every tick, present and SetTimer and may fail a SetTimer; the game's page has none of it.
#include "page_events.h"
#include "user_window.h"

extern "C" {
// weblayer_testing.js: 1 when the event is to fail.
int weblayer_testing_event(int event);
}

namespace {

using weblayer::ProbePresent;
using weblayer::ProbeSetTimer;
using weblayer::ProbeTick;

bool RefuseTimer() { return weblayer_testing_event(ProbeSetTimer) != 0; }
void TookTimer() { weblayer_testing_event(ProbeTick); }
void Presented() { weblayer_testing_event(ProbePresent); }

// Runs before main: the page's program starts only once the page has loaded it.
struct Hooks {
  Hooks() {
    winLayerSeams.refuseTimer = RefuseTimer;
    winLayerSeams.tookTimer = TookTimer;
    winLayerSeams.presented = Presented;
  }
} hooks;

}  // namespace
