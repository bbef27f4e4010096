// The end of a run in the test programs: game over where a test expects it ends the process
// with the game's code, as the game does; anywhere else it fails the program, never exits 0.
#pragma once

// Set by a death test's statement just before the step that must end the run.
extern bool gameOverExpected;
