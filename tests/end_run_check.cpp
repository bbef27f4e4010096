// The end of a run for the test programs: an unexpected game over must not pass for success.
#include "end_run_check.h"

#include <cstdio>
#include <cstdlib>

#include "game/game.h"

bool gameOverExpected = false;

void EndRun(int code) {
  if (gameOverExpected) std::exit(code);
  // A test that did not ask for it reached game over: the rest of the program would never run,
  // and exit code 0 would look like a pass.
  std::fprintf(stderr, "Game over in a test that does not expect it (the game's code %d).\n", code);
  std::fflush(stderr);
  std::exit(1);
}
