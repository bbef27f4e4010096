// The end of a run for the wasm test programs: it throws, so that a test can catch it and its code.
#include "game/game.h"
#include "run_ended.h"

void EndRun(int code) { throw RunEnded{code}; }
