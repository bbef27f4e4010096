"""The one way the benchmarks take a ratio to a floor: round by round, each round's figure of the
game over the floor's of the same round (which lived through the same seconds of the machine),
then the geometric mean of those ratios with its 95 % interval. A goal is decided only when the
whole interval lies on one side of it."""

import math
import statistics

# Two-sided 95 % quantiles of Student's t by degrees of freedom; beyond the table, 2.0.
STUDENT_T95 = {
    1: 12.71,
    2: 4.30,
    3: 3.18,
    4: 2.78,
    5: 2.57,
    6: 2.45,
    7: 2.36,
    8: 2.31,
    9: 2.26,
    10: 2.23,
    11: 2.20,
    12: 2.18,
    13: 2.16,
    14: 2.14,
    15: 2.13,
    19: 2.09,
    29: 2.05,
}


def round_ratios(game, floor):
    """The ratio of each round: game[i] / floor[i], for the rounds where both were measured
    (a figure of None is a round not measured) and the floor's is not 0."""
    return [g / f for g, f in zip(game, floor) if g is not None and f]


def ratio_interval(ratios):
    """The geometric mean of the ratios and its 95 % interval (low, high), from their logs; the
    interval is (nan, nan) for fewer than two ratios. None for no ratios at all."""
    if not ratios:
        return None
    logs = [math.log(r) for r in ratios]
    mean = statistics.mean(logs)
    if len(logs) < 2:
        return math.exp(mean), float("nan"), float("nan")
    t = STUDENT_T95.get(len(logs) - 1) or (2.0 if len(logs) > 30 else 2.09)
    half = t * statistics.stdev(logs) / math.sqrt(len(logs))
    return math.exp(mean), math.exp(mean - half), math.exp(mean + half)


def verdict(interval, goal):
    """Whether the ratio meets goal (at most goal times the floor), by its whole interval."""
    _, low, high = interval
    if high <= goal:
        return "met"
    if low > goal:
        return "NOT met"
    return "undecided: more rounds"
