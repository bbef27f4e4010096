// The test pages' probe of the browser layer: user.cpp tells it of ticks, presents and each
// SetTimer, and weblayer_testing.js keeps the figures and the switches that tests set.
#include <emscripten.h>

extern "C" {
// weblayer_testing.js: the same events, by the same numbers; 1 when the event is to fail.
int weblayer_testing_event(int event);

// Strong, where user.cpp's declaration is weak: linking this object turns the probe on.
int weblayer_probe(int event) { return weblayer_testing_event(event); }
}
