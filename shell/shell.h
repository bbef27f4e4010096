// The window shell: the entry point, the main window and its procedure, the keyboard controls.
#pragma once

#include <windows.h>

// The window class's name and the main window's title, as the window system and tests see them.
constexpr char MainClassName[] = "zeltor";
constexpr char MainWindowTitle[] = "Zeltorin";

// The main window's outer size as the game asks for it, frame and title bar included: the frame
// takes its share, and what is left shows the game area. A system whose frame is thicker gets a
// larger window, just large enough for the whole game area (main_window.cpp).
constexpr int MainWindowWidth = 462;
constexpr int MainWindowHeight = 538;

constexpr UINT_PTR GameTimerId = 1;
constexpr UINT GameTimerPeriod = 10;  // milliseconds

// Registers the window class MainClassName. Called once by WinMain; its caller ignores the result.
ATOM RegisterMainClass(HINSTANCE instance);
// Creates the main window, starts the game timer, sets up the game and shows the window painted.
// Returns 1 when the window exists, 0 when it could not be created.
int CreateMainWindow(HINSTANCE instance, int showCommand);
// The one door through which the platform's events reach the game.
LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The arrow keys; every other key does nothing. Called for WM_KEYDOWN.
void HandleKeyDown(HWND window, WPARAM virtualKey);
