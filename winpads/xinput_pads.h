// Game pads in Zeltorin.exe: XInput, loaded at run time, read on a thread of its own that posts
// the four arrows' key messages to the game's window.
#pragma once

#include <windows.h>

// Starts reading game pads for window, on a thread that touches nothing of the game: it only
// posts WM_KEYDOWN and WM_KEYUP of the arrows to window's queue, as the keyboard would, while
// window is the foreground window. The thread loads xinput1_4.dll, or else xinput9_1_0.dll; with
// neither, or when the thread cannot start, the game plays with keys alone and nothing is said.
// Loading and the first reads happen on that thread, so they never hold up the window. Called
// once by WinMain on the game's thread, after the window exists; a second call while pads are
// read does nothing.
void StartPads(HWND window);
// Stops the thread (the arrows it holds are let go first) and waits for it to end. The program
// never stops it, since the process's end does; tests call it to start again clean.
void StopPads();
// The top-level window of class className that the calling thread made; null when there is none.
HWND ThreadWindowOfClass(const char *className);
