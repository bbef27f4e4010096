// The floor of Zeltorin.exe under Wine: a bare Win32 window of the game's class and size, with
// SetTimer of 10 ms and the message loop, drawing nothing.
//
// Its class and window are made as the game makes its own (the same style, background and outer
// size), its paint handler only validates, and its timer handler does nothing, so what it costs
// is what any such window costs on this Windows. Built with FLOOR_TAKES_A_DC_EACH_TICK, its
// timer handler also takes a drawing context and gives it back, as the game's must, and draws
// nothing with it: that shows what the context alone costs.
#include <windows.h>

namespace {

const char ClassName[] = "floor";
constexpr int WindowWidth = 462;   // the game's outer size, frame included
constexpr int WindowHeight = 538;  // and title bar
constexpr UINT_PTR TimerId = 1;
constexpr UINT TimerPeriod = 10;  // milliseconds, the game's tick

LRESULT CALLBACK FloorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_TIMER:
#ifdef FLOOR_TAKES_A_DC_EACH_TICK
      ReleaseDC(window, GetDC(window));
#endif
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = FloorProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  windowClass.lpszClassName = ClassName;
  RegisterClassExA(&windowClass);
  HWND window = CreateWindowExA(0, ClassName, "floor", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                WindowWidth, WindowHeight, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  SetTimer(window, TimerId, TimerPeriod, nullptr);
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}
