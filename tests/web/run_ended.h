// The end of a run in the wasm test programs, which have no death tests: an exception with the
// code.
#pragma once

struct RunEnded {
  int code;
};
