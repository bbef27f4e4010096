// The process entry point off Windows, for every backend: main hands over to the program's
// WinMain, and its end is the process's.
#include <cstdlib>

#include <windows.h>

namespace {

// Stands for the module: nothing looks inside an instance handle, it only has to be distinct.
char moduleTag;

}  // namespace

// The command line is not passed on: the game takes none. WinMain's result leaves through exit,
// as the end of a game does: in the page, returning from main would leave it without word of the
// end (the program runs under ASYNCIFY), and exit reaches its quit handler.
int main() {
  char noCommandLine[] = "";
  std::exit(
      WinMain(reinterpret_cast<HINSTANCE>(&moduleTag), nullptr, noCommandLine, SW_SHOWDEFAULT));
}
