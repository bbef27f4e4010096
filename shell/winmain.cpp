// The entry point: class, window, game, seed, then the message loop until the window goes.
#include <ctime>

#include "game/game.h"
#include "shell/shell.h"
#ifdef _WIN32
#include "winpads/xinput_pads.h"
#endif

namespace {

// The window could not be created: the run did not happen, which must not look like success.
constexpr int NoWindowExitCode = 1;

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  RegisterMainClass(instance);
  if (CreateMainWindow(instance, showCommand) == 0) return NoWindowExitCode;
#ifdef _WIN32
  // Game pads, on a thread that only posts the arrows' key messages to the window. Elsewhere
  // the layer reads them.
  StartPads(ThreadWindowOfClass(MainClassName));
#endif

  // Seeded only now, after NewGame drew the first two pieces from the generator's start state:
  // every run begins with the same falling piece and preview.
  SeedRandom(static_cast<uint32_t>(std::time(nullptr)));

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}
