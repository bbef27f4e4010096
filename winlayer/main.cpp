// The process entry point off Windows: main hands over to the program's WinMain.
#include <windows.h>

namespace {

// Stands for the module: nothing looks inside an instance handle, it only has to be distinct.
char moduleTag;

}  // namespace

// The command line is not passed on: the game takes none.
int main() {
  char noCommandLine[] = "";
  return WinMain(reinterpret_cast<HINSTANCE>(&moduleTag), nullptr, noCommandLine, SW_SHOWDEFAULT);
}
