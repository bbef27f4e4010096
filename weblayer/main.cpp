// The page's entry point: main hands over to the program's WinMain, and its end goes to the page.
#include <cstdlib>

#include <windows.h>

namespace {

// Stands for the module: nothing looks inside an instance handle, it only has to be distinct.
char moduleTag;

}  // namespace

// Returning from main would leave the page without word of the end (the program runs under
// ASYNCIFY); exit reaches the page's quit handler, as the end of a game does.
int main() {
  char noCommandLine[] = "";
  std::exit(
      WinMain(reinterpret_cast<HINSTANCE>(&moduleTag), nullptr, noCommandLine, SW_SHOWDEFAULT));
}
