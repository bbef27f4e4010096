// The module handle that the tests hand to the shell: the program's own on Windows, and on our
// layer, where only its address matters, a tag of the test program's.
#pragma once

#include <windows.h>

inline HINSTANCE Instance() {
#ifdef _WIN32
  return GetModuleHandleA(nullptr);
#else
  static char moduleTag;
  return reinterpret_cast<HINSTANCE>(&moduleTag);
#endif
}
