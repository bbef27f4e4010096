// Fuzz target for the game through its real window procedure: the input is a seed and a stream
// of ticks, keys, repaints and stray messages for the window, checked after every one of them.
//
// Input: four bytes of seed (fewer are padded with zeros), then one byte per event; the high
// nibble names the event and the low nibble is its count or argument. Game over ends an input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "play_player.h"
#include "play_window.h"

namespace {

// Per input, so that every input stays quick however it is made.
constexpr int MaxEventBytes = 512;
constexpr int MaxTicksPerGravityStep = 101;  // the slowest countdown, plus its step
constexpr int MaxRowsOfHardDrop = 20;

PlayWindow *play = nullptr;

[[noreturn]] void Fail(const std::string &what) {
  std::fprintf(stderr, "play_fuzz: %s\n%s", what.c_str(), DescribeGame().c_str());
  std::abort();
}

// Checks the rules' report of one event, then the screen.
bool Checked(const std::string &broken) {
  if (!broken.empty()) Fail(broken);
  if (play->gameOver()) return false;
#if ZELTORIN_FUZZ_SCREEN_CHECKS
  const std::string screen = play->CheckScreen();
  if (!screen.empty()) Fail(screen);
#endif
  return true;
}

// The rules alone, for the ticks that only count down; the screen is looked at after the step.
bool CheckedQuietly(const std::string &broken) {
  if (!broken.empty()) Fail(broken);
  return !play->gameOver();
}

// Ticks until the next gravity step has been made: the common way time passes in play.
bool TicksUntilStep() {
  for (int i = 0; i < MaxTicksPerGravityStep; i++) {
    const bool step = game.dropCountdown <= 0;
    if (step) return Checked(play->Tick());
    if (!CheckedQuietly(play->Tick())) return false;
  }
  Fail("no gravity step within the slowest countdown");
}

// Down, then a tick, until the piece has landed and the next one has come in.
bool HardDrop() {
  for (int row = 0; row <= MaxRowsOfHardDrop; row++) {
    if (!Checked(play->KeyDown(VK_DOWN))) return false;
    const bool lands = CanFall(game.current, game.board, game.x, game.y) == 0;
    if (!Checked(play->Tick())) return false;
    if (lands) return true;
  }
  Fail("a hard drop never landed");
}

// Picks among equally good places by the event's argument, so that inputs differ.
int TieBreak(void *argument, int n) {
  uint32_t &state = *static_cast<uint32_t *>(argument);
  state = state * 1103515245u + 12345u;
  return static_cast<int>((state >> 16) & 0x7fff) % n;
}

// The player's pick of a good place for the piece, reached with the arrows, then a hard drop:
// one byte of input per well-placed piece, so that inputs get to full rows and speed levels.
bool PlacePiece(int argument) {
  uint32_t state = static_cast<uint32_t>(argument);
  const Plan plan = BestPlan(TieBreak, &state);
  for (int t = 0; t < plan.turns; t++) {
    if (!Checked(play->KeyDown(VK_UP))) return false;
  }
  for (int s = 0; s < plan.shift; s++) {
    if (!Checked(play->KeyDown(VK_RIGHT))) return false;
  }
  for (int s = 0; s > plan.shift; s--) {
    if (!Checked(play->KeyDown(VK_LEFT))) return false;
  }
  return HardDrop();
}

// Messages that the window procedure leaves to the default handling (closing and destroying
// excepted, which would end the window rather than one game).
constexpr UINT StrayMessages[] = {WM_NULL, WM_CREATE,     WM_SIZE,     WM_KEYUP,
                                  WM_CHAR, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR};

// One event byte; false when the game has ended.
bool RunEvent(uint8_t byte, const uint8_t *&next, const uint8_t *end) {
  const int argument = byte & 0x0f;
  auto nextByte = [&]() -> uint8_t { return next < end ? *next++ : 0; };
  switch (byte >> 4) {
    case 0x0:
      for (int i = 0; i <= argument; i++) {
        if (!Checked(play->Tick())) return false;
      }
      return true;
    case 0x1:
    case 0x2:
      for (int i = 0; i <= argument % 4; i++) {
        if (!TicksUntilStep()) return false;
      }
      return true;
    case 0x3:
    case 0x4:
      for (int i = 0; i <= argument % 4; i++) {
        if (!Checked(play->KeyDown(VK_LEFT))) return false;
      }
      return true;
    case 0x5:
    case 0x6:
      for (int i = 0; i <= argument % 4; i++) {
        if (!Checked(play->KeyDown(VK_RIGHT))) return false;
      }
      return true;
    case 0x7:
    case 0x8:
      for (int i = 0; i <= argument % 4; i++) {
        if (!Checked(play->KeyDown(VK_UP))) return false;
      }
      return true;
    case 0x9:
      // Down, several times between two ticks counting as one.
      for (int i = 0; i <= argument % 4; i++) {
        if (!Checked(play->KeyDown(VK_DOWN))) return false;
      }
      return Checked(play->Tick());
    case 0xa:
      return HardDrop();
    case 0xb: {
      // Any other key: nothing happens.
      const uint8_t key = nextByte();
      return Checked(play->KeyDown(key >= VK_LEFT && key <= VK_DOWN ? key + 0x80 : key));
    }
    case 0xc:
      return Checked(play->Repaint());
    case 0xd:
      // A timer message with any id is one tick.
      return Checked(play->Tick(static_cast<WPARAM>(nextByte()) << argument));
    case 0xe:
      return PlacePiece(argument);
    case 0xf: {
      if (argument < 8) {
        for (int i = 0; i <= argument; i++) {
          if (!TicksUntilStep()) return false;
        }
        return true;
      }
      // Stray messages, the arrows with Alt held and released keys among them.
      constexpr size_t StrayCount = sizeof StrayMessages / sizeof *StrayMessages;
      const UINT message = StrayMessages[static_cast<size_t>(argument) % StrayCount];
      const WPARAM wParam = static_cast<WPARAM>(VK_LEFT + (nextByte() & 3));
      return Checked(play->Message(message, wParam, static_cast<LPARAM>(nextByte()) << 16));
    }
    default:
      return true;
  }
}

// The figures of this process's inputs, printed when it ends.
int64_t inputs = 0;

void PrintFigures() {
  const PlayFigures &f = play->checker().figures();
  std::fprintf(stderr,
               "play_fuzz: %lld inputs, %lld messages (%lld ticks, %lld keys, %lld repaints), "
               "%lld screen checks; %lld landings clearing 0/1/2/3 rows %lld/%lld/%lld/%lld, "
               "%lld game overs, best score %d, %lld new pieces onto filled cells, %lld cells "
               "left white\n",
               static_cast<long long>(inputs), static_cast<long long>(f.events),
               static_cast<long long>(f.ticks), static_cast<long long>(f.keys),
               static_cast<long long>(f.repaints), static_cast<long long>(f.screenChecks),
               static_cast<long long>(f.landings), static_cast<long long>(f.rowsCleared[0]),
               static_cast<long long>(f.rowsCleared[1]), static_cast<long long>(f.rowsCleared[2]),
               static_cast<long long>(f.rowsCleared[3]), static_cast<long long>(f.gameOvers),
               f.bestScore, static_cast<long long>(f.overlappingSpawns),
               static_cast<long long>(f.whiteHoles));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  play = PlayWindow::Open();
  if (play == nullptr) {
    std::fprintf(stderr, "play_fuzz: no window (SDL's offscreen driver is needed)\n");
    std::exit(1);
  }
  std::atexit(PrintFigures);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint32_t seed = 0;
  for (size_t i = 0; i < 4; i++) seed |= static_cast<uint32_t>(i < size ? data[i] : 0) << (8 * i);
  inputs++;
  play->NewRun(seed);
  if (!Checked("")) return 0;
  const uint8_t *next = size > 4 ? data + 4 : data + size;
  const uint8_t *end = data + size;
  if (end - next > MaxEventBytes) end = next + MaxEventBytes;
  while (next < end) {
    const uint8_t byte = *next++;
    if (!RunEvent(byte, next, end)) break;
  }
  return 0;
}
