// The end of a run: the process exits with the code it is given.
#include <cstdlib>

#include "game/game.h"

void EndRun(int code) { std::exit(code); }
