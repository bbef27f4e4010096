// The end of a run for the wasm test programs: it throws, so that a test can catch it and its code.
// One that no test expects is thrown too; GoogleTest then fails the test that reached it.
#include "end_run_check.h"
#include "game/game.h"
#include "run_ended.h"

bool gameOverExpected = false;

void EndRun(int code) { throw RunEnded{code}; }
