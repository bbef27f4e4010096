// What the game pad tests of every front share: key messages as text, and a short game played
// with a pad alone and again with keys.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/game.h"
#include "message_pump.h"
#include "shell/shell.h"

inline bool IsKey(const MSG &message) {
  return message.message == WM_KEYDOWN || message.message == WM_KEYUP;
}

// The key messages among those pumped, as "Left", "Left+" (repeat) and "Left^" (up).
inline std::string Keys(const Pumped &pumped) {
  std::string keys;
  for (const MSG &m : pumped.messages) {
    if (!IsKey(m)) continue;
    const char *names[] = {"Left", "Up", "Right", "Down"};
    if (!keys.empty()) keys += " ";
    keys += m.wParam >= VK_LEFT && m.wParam <= VK_DOWN ? names[m.wParam - VK_LEFT] : "?";
    if (m.message == WM_KEYDOWN && (m.lParam & (LPARAM{1} << 30)) != 0) keys += "+";
    if (m.message == WM_KEYUP) keys += "^";
  }
  return keys;
}

// Pumps until count key messages have come, or limitMs.
inline Pumped PumpKeys(HWND window, int count, UINT limitMs) {
  int seen = 0;
  return PumpMessages(
      window, [&seen, count](const MSG &m) { return IsKey(m) && ++seen >= count; }, limitMs);
}

// Pumps until a key-up has come, or limitMs.
inline Pumped PumpUntilKeyUp(HWND window, UINT limitMs) {
  return PumpMessages(window, [](const MSG &m) { return m.message == WM_KEYUP; }, limitMs);
}

// What the pad tests' fixtures of every front share: the game's window, the pumping of its
// messages, and its end. keyWaitMs is how long a front may take to give a key.
class PadWindowTest : public testing::Test {
 protected:
  explicit PadWindowTest(UINT keyWaitMs) : keyWaitMs_(keyWaitMs) {}

  // Closes the game's window if it is open, and takes the quit that its WM_DESTROY posted.
  void CloseGame() { DestroyIfOpen(window_, MainClassName); }

  Pumped Settle(UINT ms = 100) {
    return PumpMessages(window_, [](const MSG &) { return false; }, ms);
  }

  Pumped PumpKeys(int count) { return PumpKeys(count, keyWaitMs_); }
  Pumped PumpKeys(int count, UINT limitMs) { return ::PumpKeys(window_, count, limitMs); }

  const UINT keyWaitMs_;
  HWND window_ = nullptr;
};

// A held arrow's repeats, as every front must give them: the first this long after the key-down,
// then one every period (the figures written out here, not taken from heldkeys/, so that a
// change there shows).
constexpr DWORD RepeatDelayMs = 500;
constexpr DWORD RepeatPeriodMs = 33;
// Checks a held arrow's key-down and repeats (keys: their messages' times) against turns, the
// times of the front's own turns meanwhile (its ticks, or its reads of the pads), so that a
// loaded machine, which makes them late, fails nothing. No repeat comes before its beat (a beat
// gives one at most), and a repeat comes at the front's first turn once it is due: at most one
// turn stamped after that (the one whose clock was read just before) comes before it. slackMs:
// how far the keys' times may lag the front's own clock, or lead the turns' one.
inline void ExpectRepeatsOnTheirBeat(const std::vector<DWORD> &keys,
                                     const std::vector<DWORD> &turns, DWORD slackMs) {
  ASSERT_GE(keys.size(), 3u) << "a key-down and two repeats";
  const auto since = [&keys](DWORD time) {
    return static_cast<int64_t>(static_cast<int32_t>(time - keys[0]));
  };
  for (size_t k = 1; k < keys.size(); k++) {
    const int64_t beat = RepeatDelayMs + static_cast<int64_t>(k - 1) * RepeatPeriodMs;
    EXPECT_GE(since(keys[k]) + slackMs, beat) << "repeat " << k << " before its beat";
    const int64_t due = since(keys[k - 1]) + (k == 1 ? RepeatDelayMs : RepeatPeriodMs) + slackMs;
    int late = 0;
    for (DWORD turn : turns) {
      if (since(turn) > due && since(turn) < since(keys[k])) late++;
    }
    EXPECT_LE(late, 1) << "repeat " << k << " came " << late << " turns after it was due";
  }
}

// The bottom row full but for the three cells that the first piece, a tee, fills lying flat.
inline void FillAllButTheTeesGap() {
  for (int c = 0; c < BoardColumns; c++) {
    if (c < SpawnColumn || c > SpawnColumn + 2) {
      game.board[(BoardRows - 1) * BoardColumns + c] = '1';
    }
  }
}

// The game, on FillAllButTheTeesGap's board: moves, turns, a hold, and the tee dropped into the
// gap, which clears the row. Each letter is one word of PadWordOf, t a tick.
constexpr char PadGame[] =
    "L R U A U U > H R R R R v t D t D t D t D t D t D t D t D t D t D t "
    "D t D t D t D t D t D t D t D t D t t";

// One word of PadGame: what the pad does, how many key-downs that gives before the pad lets go,
// and the key that plays the same word, pressed so many times.
struct PadWord {
  enum Control { DpadLeft, DpadRight, DpadUp, DpadDown, South, StickRight, StickDown };
  Control control;
  int keyDowns;
  WPARAM key;
};

// L R U D on the D-pad, A the bottom face button (Up), > and v the stick (Right, Down), H Left
// held through its repeats: five columns to the wall from where the game has the piece then,
// and one repeat against it. False for any other letter.
inline bool PadWordOf(char word, PadWord *out) {
  switch (word) {
    case 'L':
      *out = {PadWord::DpadLeft, 1, VK_LEFT};
      return true;
    case 'R':
      *out = {PadWord::DpadRight, 1, VK_RIGHT};
      return true;
    case 'U':
      *out = {PadWord::DpadUp, 1, VK_UP};
      return true;
    case 'D':
      *out = {PadWord::DpadDown, 1, VK_DOWN};
      return true;
    case 'A':
      *out = {PadWord::South, 1, VK_UP};
      return true;
    case '>':
      *out = {PadWord::StickRight, 1, VK_RIGHT};
      return true;
    case 'v':
      *out = {PadWord::StickDown, 1, VK_DOWN};
      return true;
    case 'H':
      *out = {PadWord::DpadLeft, 6, VK_LEFT};
      return true;
    default:
      return false;
  }
}

// One picture after each word of PadGame, the window's game area as the front reads it.
using GamePictures = std::vector<std::vector<uint32_t>>;

// Plays PadGame: t a tick of the game, any other letter one word (play), and after each a
// picture of the game area. Stops at the first failure.
inline GamePictures PlayPadGame(const std::function<void()> &tick,
                                const std::function<void(char)> &play,
                                const std::function<std::vector<uint32_t>()> &picture) {
  GamePictures pictures;
  for (const char word : std::string(PadGame)) {
    if (word == ' ') continue;
    if (word == 't') {
      tick();
    } else {
      play(word);
    }
    if (testing::Test::HasFailure()) return pictures;
    pictures.push_back(picture());
  }
  return pictures;
}

// One word on the pad: hold(control, true) holds it until its key-downs have come, and
// hold(control, false) lets go until the key-up has.
inline void PlayWordOnThePad(HWND window, char word,
                             const std::function<void(PadWord::Control, bool)> &hold,
                             UINT limitMs) {
  PadWord play;
  ASSERT_TRUE(PadWordOf(word, &play)) << "no such word " << word;
  hold(play.control, true);
  ASSERT_TRUE(PumpKeys(window, play.keyDowns, limitMs).done) << "the pad's " << word;
  hold(play.control, false);
  ASSERT_TRUE(PumpUntilKeyUp(window, limitMs).done) << "the release of the pad's " << word;
}

// The same word on the keys: press(key) presses and releases the key once, as many times as the
// pad gives key-downs, each until its two messages have come.
inline void PlayWordOnTheKeys(HWND window, char word, const std::function<bool(WPARAM)> &press,
                              UINT limitMs) {
  PadWord play;
  ASSERT_TRUE(PadWordOf(word, &play)) << "no such word " << word;
  for (int n = 0; n < play.keyDowns; n++) {
    ASSERT_TRUE(press(play.key)) << "pressing the key of " << word;
    ASSERT_TRUE(PumpKeys(window, 2, limitMs).done) << "the key of " << word;
  }
}

// The pad's game and the keys' game were one game: the row cleared, and every picture the same.
inline void ExpectTheSameGame(const GamePictures &withPad, int32_t padScore,
                              const GamePictures &withKeys, int32_t keyScore) {
  EXPECT_GT(padScore, 0) << "the tee filled the gap and cleared the row";
  EXPECT_EQ(keyScore, padScore);
  ASSERT_EQ(withPad.size(), withKeys.size());
  for (size_t i = 0; i < withPad.size(); i++) {
    EXPECT_TRUE(withPad[i] == withKeys[i]) << "picture " << i << " differs";
  }
}
