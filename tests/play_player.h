// A player for the soak and the fuzzer: where to put the falling piece, judged by the rules' own
// tests, so that play reaches full rows, the speed levels and the wrap past 1000 points.
#pragma once

// Where a piece should go: so many quarter turns, then so many columns, then down.
struct Plan {
  int turns = 0;
  int shift = 0;
  bool hurry = true;  // Down after every tick once in place, or let gravity bring it down
};

// How good the place is where the falling piece would land after the plan: rows cleared count
// for it; height, covered holes and a ragged top count against it. A plan that the movement or
// rotation tests refuse on the way scores lowest.
int ScorePlan(const Plan &plan);

// The best plan for the falling piece as the game stands. tieBreak(n), a number below n, picks
// among equally good plans.
Plan BestPlan(int (*tieBreak)(void *context, int n), void *context);
