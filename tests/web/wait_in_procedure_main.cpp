// A program that waits inside its window procedure: its first paint shows a box, whose loop
// waits. The page's program can suspend only on main's own path, so the layer must stop it
// there with a message, never resume it somewhere else.
#include <windows.h>

namespace {

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    MessageBoxA(window, "A box from a window procedure", "Waits inside", MB_OK);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

char moduleTag;

}  // namespace

int main() {
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(&moduleTag);
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = Procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = "WaitsInside";
  RegisterClassExA(&windowClass);
  HWND window =
      CreateWindowExA(0, "WaitsInside", "Waits inside", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                      CW_USEDEFAULT, 200, 100, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, SW_SHOWDEFAULT);
  UpdateWindow(window);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0)) DispatchMessageA(&message);
  return static_cast<int>(message.wParam);
}
