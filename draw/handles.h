// The two window-system handles that the rules pass through to the drawing, declared opaque.
#pragma once

// These are the same declarations the Windows headers make, so either order of inclusion works;
// the rules need no more than the names.
struct HDC__;
typedef struct HDC__ *HDC;
struct HWND__;
typedef struct HWND__ *HWND;
