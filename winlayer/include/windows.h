// The Win32 subset that Zeltorin calls, for systems without Windows: types, constants, functions.
//
// Each name keeps its Win32 meaning for what the game does with it. What each function keeps of
// Win32's behaviour is said beside it; anything Win32 offers beyond that is not here. The GDI half
// draws into 32-bit framebuffers (gdi.cpp); the USER core runs one window (user.cpp) over
// whichever platform's backend the build links (backend.h). What a backend adds of its own, such
// as what stops it from opening a window or showing a box, is in that backend's folder.
// A few names are here only for the tests, the fuzzer and the benchmarks (the tests call them on
// real Windows too); each is marked "Not for the game".
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Basic types (the sizes of 64-bit Windows) ----
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef unsigned int UINT;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef WORD ATOM;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uintptr_t UINT_PTR;

#define TRUE 1
#define FALSE 0
#define WINAPI
#define CALLBACK

// Handles are pointers to distinct incomplete types, as Windows' strict handles are.
#define WINLAYER_HANDLE(name) \
  struct name##__;            \
  typedef struct name##__ *name
WINLAYER_HANDLE(HDC);
WINLAYER_HANDLE(HWND);
WINLAYER_HANDLE(HINSTANCE);
WINLAYER_HANDLE(HICON);
WINLAYER_HANDLE(HMENU);
WINLAYER_HANDLE(HBRUSH);
#undef WINLAYER_HANDLE
typedef HICON HCURSOR;
typedef void *HGDIOBJ;

typedef LRESULT(CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK *TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct POINT {
  LONG x;
  LONG y;
};

struct WNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

// ---- Messages ----
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SIZE 0x0005
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_TIMER 0x0113
// Not for the game: the layer makes none of these; the fuzzer sends them as messages that the
// window procedure must let pass.
#define WM_NULL 0x0000
#define WM_CHAR 0x0102
#define WM_SYSCHAR 0x0106

// ---- Virtual-key codes (those the layer produces) ----
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_NUMPAD0 0x60
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F4 0x73
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91

// ---- Styles, system colours, stock objects and other constants ----
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define WS_OVERLAPPED 0x00000000L
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define CW_USEDEFAULT (static_cast<int>(0x80000000u))
#define COLOR_WINDOW 5
#define IDC_ARROW (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(32512)))
#define MB_OK 0x00000000L
#define SW_SHOWDEFAULT 10
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define WHITE_PEN 6
#define BLACK_PEN 7

// ---- GDI: drawing into a framebuffer (gdi.cpp) ----

// Returns the stock object; only the four above exist. Any other index gives null.
HGDIOBJ GetStockObject(int index);
// Selects a pen or a brush into dc and returns the one it replaces; null for anything else.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Draws the rectangle left <= x < right, top <= y < bottom: a one-pixel outline in the pen's
// colour and the inside in the brush's colour, clipped to the context. Inverted corners are put
// in order first, as GDI does; a rectangle without width or height draws nothing.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
// Draws length characters of text with the built-in font, black on opaque white, the first
// character cell's top-left corner at (x, y); clipped to the context.
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length);

// ---- USER: one window over a platform's backend (user.cpp) ----
// One thread, one window at a time. Messages reach the window procedure from DispatchMessageA
// and, as on Windows, directly from CreateWindowExA (WM_CREATE), DestroyWindow (WM_DESTROY),
// UpdateWindow (WM_PAINT), BeginPaint (WM_ERASEBKGND) and GetMessageA (WM_CLOSE when the user
// or the platform closes the window, WM_SIZE after a resize).

// Keeps the class name, procedure and background of up to 8 classes. Returns 0 for a name that
// is already registered (that class stays as it was). The style is not needed: a resize always
// makes the whole client area invalid, as CS_HREDRAW | CS_VREDRAW ask, since it brings a new
// surface.
ATOM RegisterClassExA(const WNDCLASSEXA *windowClass);
// Opens one top-level window, hidden, titled windowName, resizable when style has WS_THICKFRAME;
// its client area is the outer size less a 10 x 36 frame; CW_USEDEFAULT in x lets the system
// place it (y is then ignored). The first window's class name is given to the platform as the
// program's class. Sends WM_CREATE (lParam 0); -1 from the procedure refuses the window. Returns
// null when no window can be had: the class is unknown, a window is already open, or the
// platform can open none; then one line on stderr says what failed and why.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void *parameter);
// Grows *rect, a client area, to the outer size that CreateWindowExA must be given for it: by the
// layer's frame of 10 x 36 for every style (5 on the left, right and bottom, 31 on top), the
// frame that CreateWindowExA takes away. The layer has no menu bars: FALSE, *rect as it was, for
// hasMenu TRUE, as for a null rect.
BOOL AdjustWindowRectEx(RECT *rect, DWORD style, BOOL hasMenu, DWORD exStyle);
// Sends WM_DESTROY, then ends the window's timers and closes it. Contexts still held draw nothing.
// The game reaches it only through DefWindowProcA's WM_CLOSE; tests also call it directly.
BOOL DestroyWindow(HWND window);
// Not for the game (tests and benchmarks find the shell's window with it): the open window if its
// class name and title match (a null name matches any), else null.
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
// 0 (SW_HIDE) hides the window; any other show state shows it and makes it wholly invalid.
// Returns whether it was visible before.
BOOL ShowWindow(HWND window, int showCommand);
// Sends WM_PAINT at once if the window is visible and invalid.
BOOL UpdateWindow(HWND window);
// A periodic timer on the event thread, period at least 10 ms; an existing id is restarted.
// WM_TIMER (wParam the id) comes only when no other message waits, and however many periods
// pass meanwhile, one message follows, the next a full period later. No thread: GetMessageA
// waits until the deadline. A callback is not supported: SetTimer then fails and returns 0.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC callback);
// Not for the game, whose timer runs as long as its window (tests and benchmarks stop it): ends
// the timer; FALSE when the window has none of that id.
BOOL KillTimer(HWND window, UINT_PTR id);
// Waits, without polling, for the next message of the thread, in Windows' order: WM_QUIT once
// posted, then input (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP), then WM_PAINT while
// the window is visible and invalid (exposure, resize and showing make all of it invalid), then
// WM_TIMER. Returns 0 for WM_QUIT, its wParam the exit code. The window and range filters are
// ignored: the thread has only the one window's messages. Key messages: one per press or
// auto-repeat, wParam the virtual-key code (0 for keys without one here), lParam repeat count 1,
// bit 24 for the grey navigation keys, bit 29 with Alt, bit 30 for repeats and releases, bit 31
// for releases; the keypad with Num Lock off gives the arrow and editing keys; Alt held (or F10)
// makes WM_SYSKEYDOWN/WM_SYSKEYUP.
BOOL GetMessageA(MSG *message, HWND window, UINT first, UINT last);
// Makes no character messages (nothing reads text); nonzero for key messages, as on Windows.
BOOL TranslateMessage(const MSG *message);
// Calls the procedure of the message's window and returns its result; 0 for no live window.
LRESULT DispatchMessageA(const MSG *message);
// Default handling: WM_CLOSE destroys the window; WM_PAINT validates it; WM_ERASEBKGND paints
// the client area through the context in wParam with the class background (COLOR_WINDOW + 1 is
// white, a stock brush is itself) and gives 1, or 0 when there is none. Everything else is
// ignored and gives 0, system keys included.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The next GetMessageA returns 0 with exitCode in wParam.
void PostQuitMessage(int exitCode);
// Validates the window and gives a context clipped to what was invalid (all of the client area,
// or nothing); when the background needs erasing, first sends WM_ERASEBKGND with that context.
HDC BeginPaint(HWND window, PAINTSTRUCT *paint);
// Presents what the paint drew and gives the context back.
BOOL EndPaint(HWND window, const PAINTSTRUCT *paint);
// A context over the whole client area with a new context's pen and brush; contexts are reused,
// at most 4 at once. What was drawn reaches the screen at ReleaseDC, exactly the box it damaged,
// and nothing when nothing was drawn.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// Shows text under caption and waits until it is dismissed; returns IDOK. When the platform can
// show no box, the line "caption: text" goes to stderr instead and the call returns at once.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
#define IDOK 1
// There are no resources: both give null, as a null icon name does on Windows.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
// The arrow is the system cursor the window has anyway.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);

// The program's entry point, which the layer's main calls with a default show state.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
