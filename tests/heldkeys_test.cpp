// Held controls: a pad's reading as arrows, and held arrows as key-downs, repeats and key-ups.
#include "heldkeys/heldkeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using heldkeys::Arrows;
using heldkeys::HeldKeys;
using heldkeys::PadReading;

// Checks two stages of turning a pad into key presses: how a reading of buttons and stick becomes
// a set of arrow bits, and how arrows held by several sources over time become key-downs, repeats
// and key-ups. Both are mostly tables of named cases, run through parameterized tests that turn
// results into short text, so that a failure shows arrows or keys as words. The holding scripts
// pass their own times in milliseconds, so nothing waits on a real clock. The steps of one script
// share a single state object, so their order matters.
template <class Case>
std::string CaseName(const testing::TestParamInfo<Case> &test) {
  // GoogleTest makes this part of the test's name, so a case's name must be unique in its table
  // and hold just letters, digits and underscores, without spaces or dashes.
  return test.param.name;
}

// Writes a set of arrows as names joined by "+", in the fixed order of the table below whatever
// order the bits were combined in: Down | Left gives "Left+Down". The "+" here is a separator,
// while in Keys it marks a repeat.
std::string ArrowNames(Arrows arrows) {
  std::string names;
  const struct {
    Arrows bit;
    const char *name;
  } all[] = {{heldkeys::Left, "Left"},
             {heldkeys::Up, "Up"},
             {heldkeys::Right, "Right"},
             {heldkeys::Down, "Down"}};
  for (const auto &each : all) {
    if ((arrows & each.bit) == 0) continue;
    if (!names.empty()) names += "+";
    names += each.name;
  }
  // The empty set gets a word of its own, so that a failed comparison doesn't print a blank.
  return names.empty() ? "nothing" : names;
}

// ---- The mapping ----

struct MappingCase {
  const char *name;
  PadReading pad;
  Arrows expected;
};

// The arguments run left, right, up, down, which is not the Left, Up, Right, Down order of the
// arrow names. The fields not set here keep PadReading's defaults, which the NothingPressed case
// expects to give no arrows.
PadReading Dpad(bool left, bool right, bool up, bool down) {
  PadReading pad;
  pad.dpadLeft = left;
  pad.dpadRight = right;
  pad.dpadUp = up;
  pad.dpadDown = down;
  return pad;
}
PadReading South() {
  PadReading pad;
  pad.south = true;
  return pad;
}
// Positive x is right and positive y is down, so the cases for stick up use a negative y.
PadReading Stick(float x, float y) {
  PadReading pad;
  pad.stickX = x;
  pad.stickY = y;
  return pad;
}
PadReading DpadUpAndSouth() {
  PadReading pad = Dpad(false, false, true, false);
  pad.south = true;
  return pad;
}
// Takes the pad by value and replaces just the stick, so a D-pad reading can be combined with a
// deflection.
PadReading With(PadReading pad, float x, float y) {
  pad.stickX = x;
  pad.stickY = y;
  return pad;
}

class PadMapping : public testing::TestWithParam<MappingCase> {};

TEST_P(PadMapping, GivesTheArrows) {
  EXPECT_EQ(ArrowNames(heldkeys::PadArrows(GetParam().pad)), ArrowNames(GetParam().expected));
}

// The D-pad may give two arrows at once, but the stick gives at most one: (0.6, 0.9) is Down
// because 0.9 is larger, and the tie (-0.8, -0.8) goes to the horizontal, Left. Exactly 0.5 is
// still dead. The two controls are then united, so one arrow from both is a single bit.
INSTANTIATE_TEST_SUITE_P(
    Pads, PadMapping,
    testing::Values(
        MappingCase{"NothingPressed", PadReading(), heldkeys::NoArrows},
        MappingCase{"DpadLeftIsLeft", Dpad(true, false, false, false), heldkeys::Left},
        MappingCase{"DpadRightIsRight", Dpad(false, true, false, false), heldkeys::Right},
        MappingCase{"DpadUpTurns", Dpad(false, false, true, false), heldkeys::Up},
        MappingCase{"DpadDownIsDown", Dpad(false, false, false, true), heldkeys::Down},
        MappingCase{"SouthButtonTurns", South(), heldkeys::Up},
        MappingCase{"DpadUpWithSouthIsOneUp", DpadUpAndSouth(), heldkeys::Up},
        MappingCase{"DpadDiagonalHoldsBothAsTwoKeysWould", Dpad(true, false, false, true),
                    heldkeys::Left | heldkeys::Down},
        MappingCase{"StickAtHalfItsTravelIsStillDead", Stick(0.5f, 0.5f), heldkeys::NoArrows},
        MappingCase{"StickJustBeyondHalfCounts", Stick(-0.51f, 0), heldkeys::Left},
        MappingCase{"StickRight", Stick(1, 0.2f), heldkeys::Right},
        MappingCase{"StickUpTurns", Stick(0.1f, -0.9f), heldkeys::Up},
        MappingCase{"StickLargerAxisWins", Stick(0.6f, 0.9f), heldkeys::Down},
        MappingCase{"StickCornerIsHorizontalNotBoth", Stick(-0.8f, -0.8f), heldkeys::Left},
        MappingCase{"StickSmallAxisBeyondTheZoneStillLoses", Stick(0.7f, -0.75f), heldkeys::Up},
        MappingCase{"DpadAndStickAddUp", With(Dpad(true, false, false, false), 0, 1),
                    heldkeys::Left | heldkeys::Down}),
    CaseName<MappingCase>);

// An int16 has no step at exactly half travel. With 32767 as 1, 16383 gives about 0.49998 and
// 16384 about 0.50002, so the dead zone's edge lies between them.
TEST(AxisFromInt16, HalfTravelFallsBetweenTheTwoMiddleSteps) {
  EXPECT_FLOAT_EQ(heldkeys::AxisFromInt16(32767), 1.0f);
  EXPECT_FLOAT_EQ(heldkeys::AxisFromInt16(-32768), -1.0f);  // clamped
  EXPECT_FLOAT_EQ(heldkeys::AxisFromInt16(0), 0.0f);
  EXPECT_LT(heldkeys::AxisFromInt16(16383), heldkeys::StickDeadZone);
  EXPECT_GT(heldkeys::AxisFromInt16(16384), heldkeys::StickDeadZone);
  // Together with the next check, this shows that a middling negative value is scaled and not just
  // clamped to -1.
  EXPECT_GT(heldkeys::AxisFromInt16(-16384), -1.0f);
  EXPECT_LT(heldkeys::AxisFromInt16(-16384), -heldkeys::StickDeadZone);
}

// ---- Holding and repeating ----

// One step of a script: at time, source holds arrows (or goes away, or everything lets go, or
// the caller only asks for repeats), and the keys that must come of it, as "Left", "Left+"
// (repeat) and "Left^" (up), separated by spaces.
struct Step {
  enum Action { Hold, Drop, DropAll, Repeat };
  uint64_t time;
  Action action;
  // Steps whose action takes no source or arrows put 0 in these fields. For Drop and DropAll the
  // time is likewise not passed on and serves just the failure message.
  uint32_t source;
  Arrows arrows;
  const char *keys;
};

// Writes the changes in the order they were returned, so a script also checks that order: "Left^
// Right" and "Right Left^" differ.
std::string Keys(const heldkeys::KeyChanges &changes) {
  std::string keys;
  for (const heldkeys::KeyChange &key : changes) {
    const char *names[] = {"Left", "Up", "Right", "Down"};
    if (!keys.empty()) keys += " ";
    // The index relies on the four key codes being consecutive from KeyLeft, in the order Left,
    // Up, Right, Down, and on every change carrying one of them.
    keys += names[key.virtualKey - heldkeys::KeyLeft];
    if (key.repeat) keys += "+";
    if (key.up) keys += "^";
  }
  return keys;
}

struct HoldCase {
  const char *name;
  std::vector<Step> steps;
};

// Two distinct sources, both different from the 0 that fills unused source fields in the scripts.
constexpr uint32_t PadA = 1;
constexpr uint32_t PadB = 2;

class Holding : public testing::TestWithParam<HoldCase> {};

TEST_P(Holding, GivesTheKeysOfTheScript) {
  // One object lives through the whole script, so each step starts from what the earlier ones left
  // held and from the beat they set.
  HeldKeys held;
  for (const Step &step : GetParam().steps) {
    heldkeys::KeyChanges changes;
    switch (step.action) {
      case Step::Hold:
        changes = held.Hold(step.source, step.arrows, step.time);
        break;
      case Step::Drop:
        changes = held.Drop(step.source);
        break;
      case Step::DropAll:
        changes = held.DropAll();
        break;
      case Step::Repeat:
        changes = held.Repeat(step.time);
        break;
    }
    // A mismatch doesn't stop the script, so one early error can make later steps fail too; the
    // first time reported is the one to look at.
    EXPECT_EQ(Keys(changes), step.keys) << "at " << step.time << " ms";
  }
}

// The scripts fix these rules: key-ups come before key-downs, several downs come in arrow order,
// and the latest arrow pressed is the one that repeats. Letting go of another arrow leaves its
// beat alone: Down, pressed at 100, repeats at 600 and 633 though Left goes up at 610. An arrow
// goes up when its last source lets go, and a second source joining doesn't restart the beat. Late
// calls don't shift it either: 600 uses up the beats to 599, so the next is 599 + 33 = 632.
INSTANTIATE_TEST_SUITE_P(
    Script, Holding,
    testing::Values(
        HoldCase{"RepeatsAfterHalfASecondThenEveryThirtyThreeMs",
                 {{1000, Step::Hold, PadA, heldkeys::Left, "Left"},
                  {1010, Step::Repeat, 0, 0, ""},
                  {1499, Step::Repeat, 0, 0, ""},
                  {1500, Step::Repeat, 0, 0, "Left+"},
                  {1510, Step::Repeat, 0, 0, ""},
                  {1532, Step::Repeat, 0, 0, ""},
                  {1533, Step::Repeat, 0, 0, "Left+"},
                  {1566, Step::Repeat, 0, 0, "Left+"},
                  {1570, Step::Hold, PadA, heldkeys::NoArrows, "Left^"},
                  {1600, Step::Repeat, 0, 0, ""},
                  {3000, Step::Repeat, 0, 0, ""}}},
        HoldCase{"ALateCallGivesOneRepeatAndKeepsTheBeat",
                 {{0, Step::Hold, PadA, heldkeys::Down, "Down"},
                  {600, Step::Repeat, 0, 0, "Down+"},  // beats at 500, 533, 566, 599 missed
                  {631, Step::Repeat, 0, 0, ""},
                  {632, Step::Repeat, 0, 0, "Down+"}}},
        HoldCase{"SameReadingAgainChangesNothing",
                 {{0, Step::Hold, PadA, heldkeys::Right, "Right"},
                  {10, Step::Hold, PadA, heldkeys::Right, ""},
                  {490, Step::Hold, PadA, heldkeys::Right, ""},
                  {500, Step::Repeat, 0, 0, "Right+"}}},
        HoldCase{"OnlyTheLastArrowDownRepeatsAsOnAKeyboard",
                 {{0, Step::Hold, PadA, heldkeys::Left, "Left"},
                  {100, Step::Hold, PadA, heldkeys::Left | heldkeys::Down, "Down"},
                  {500, Step::Repeat, 0, 0, ""},
                  {600, Step::Repeat, 0, 0, "Down+"},
                  {610, Step::Hold, PadA, heldkeys::Down, "Left^"},
                  {632, Step::Repeat, 0, 0, ""},
                  {633, Step::Repeat, 0, 0, "Down+"},
                  {640, Step::Hold, PadB, heldkeys::Right, "Right"},
                  {666, Step::Repeat, 0, 0, ""},  // Down no longer repeats
                  {1140, Step::Repeat, 0, 0, "Right+"},
                  {1150, Step::Hold, PadB, heldkeys::NoArrows, "Right^"},
                  {2000, Step::Repeat, 0, 0, ""}}},  // nor does it start again: Down stays down
        HoldCase{"ArrowsDownTogetherRepeatTheLastInTheOrder",
                 {{0, Step::Hold, PadA, heldkeys::Left | heldkeys::Down, "Left Down"},
                  {500, Step::Repeat, 0, 0, "Down+"}}},
        HoldCase{"RollingFromLeftToRightLetsGoFirst",
                 {{0, Step::Hold, PadA, heldkeys::Left, "Left"},
                  {20, Step::Hold, PadA, heldkeys::Right, "Left^ Right"},
                  {519, Step::Repeat, 0, 0, ""},
                  {520, Step::Repeat, 0, 0, "Right+"}}},
        HoldCase{"TwoSourcesOneArrowUpOnlyWhenTheLastLetsGo",
                 {{0, Step::Hold, PadA, heldkeys::Left, "Left"},
                  {200, Step::Hold, PadB, heldkeys::Left, ""},
                  {300, Step::Hold, PadA, heldkeys::NoArrows, ""},
                  {500, Step::Repeat, 0, 0, "Left+"},  // the first press's beat
                  {510, Step::Hold, PadB, heldkeys::NoArrows, "Left^"},
                  {520, Step::Hold, PadA, heldkeys::Left, "Left"},
                  {1019, Step::Repeat, 0, 0, ""},
                  {1020, Step::Repeat, 0, 0, "Left+"}}},
        HoldCase{"TwoSourcesEachAct",
                 {{0, Step::Hold, PadA, heldkeys::Left, "Left"},
                  {5, Step::Hold, PadB, heldkeys::Up, "Up"},
                  {10, Step::Hold, PadB, heldkeys::NoArrows, "Up^"},
                  {20, Step::Hold, PadA, heldkeys::NoArrows, "Left^"}}},
        HoldCase{"ASourceThatGoesAwayLetsGoOfItsOwnArrowsOnly",
                 {{0, Step::Hold, PadA, heldkeys::Left | heldkeys::Up, "Left Up"},
                  {5, Step::Hold, PadB, heldkeys::Up | heldkeys::Down, "Down"},
                  {10, Step::Drop, PadA, 0, "Left^"},
                  {504, Step::Repeat, 0, 0, ""},
                  {505, Step::Repeat, 0, 0, "Down+"},
                  {520, Step::Drop, PadB, 0, "Up^ Down^"},
                  {520, Step::Drop, PadB, 0, ""},
                  {2000, Step::Repeat, 0, 0, ""}}},
        HoldCase{"LosingTheFocusLetsGoOfEverything",
                 {{0, Step::Hold, PadA, heldkeys::Right, "Right"},
                  {5, Step::Hold, PadB, heldkeys::Down, "Down"},
                  {10, Step::DropAll, 0, 0, "Right^ Down^"},
                  {900, Step::Repeat, 0, 0, ""},
                  {910, Step::Hold, PadA, heldkeys::Right, "Right"}}}),
    CaseName<HoldCase>);

// Follows the time of the next beat, which a caller could use to decide when to ask for repeats
// again.
TEST(NextRepeat, IsTheRepeatingArrowsNextBeatAndNoneWhenNothingRepeats) {
  HeldKeys held;
  EXPECT_EQ(held.NextRepeat(), heldkeys::NoRepeat);
  held.Hold(PadA, heldkeys::Left, 50);
  // Down takes over the repeating from Left, so the next beat is 100 + 500 = 600 and not Left's 50
  // + 500 = 550.
  held.Hold(PadB, heldkeys::Down, 100);
  EXPECT_EQ(held.NextRepeat(), 600u);
  EXPECT_EQ(ArrowNames(held.Held()), "Left+Down");
  held.Repeat(600);
  EXPECT_EQ(held.NextRepeat(), 633u);
  // The beats at 633, 666 and 699 have all passed by 700, so the next is 699 + 33 = 732, counted
  // from the beat and not from the call.
  held.Repeat(700);
  EXPECT_EQ(held.NextRepeat(), 732u);
  held.Hold(PadB, heldkeys::NoArrows, 710);
  EXPECT_EQ(held.NextRepeat(), heldkeys::NoRepeat) << "Left is held, but does not repeat";
  // Starts a repeat again, so that DropAll has a pending beat to cancel as well as held arrows to
  // release.
  held.Hold(PadB, heldkeys::Down, 720);
  held.DropAll();
  EXPECT_EQ(held.NextRepeat(), heldkeys::NoRepeat);
  EXPECT_EQ(held.Held(), heldkeys::NoArrows);
}

}  // namespace
