#pragma once
// The window layer: the only code that talks to GLFW. It gives the rest of the
// program the behaviour of the GLFW 2 interface: GLFW 2 key codes, mouse
// buttons 0..7, an integer wheel position, integer mouse positions, key repeat
// as press events, and callbacks that only ever run inside SwapBuffers.

#include "base/KeyCodes.h"

namespace Window {

// The key codes (base/KeyCodes.h) are reachable as Window::KeyEsc and so on.
using namespace KeyCodes;

using KeyFn = void (*)(int key, int action);
using ButtonFn = void (*)(int button, int action);
using PosFn = void (*)(int x, int y);
using WheelFn = void (*)(int pos);
using SizeFn = void (*)(int width, int height);

// GLFW 3 key code -> GLFW 2 key code; -1 for keys GLFW 2 had no code for.
// The key left of "1" (GLFW 3's grave accent) becomes "^" (94).
int TranslateKey(int glfw3Key);

bool Init();
void Terminate();

// Bits of 0 mean "the library's default", as in GLFW 2. A width or height of
// 0 or less is chosen as GLFW 2 did: 640 x 480 when both are, 4:3 otherwise.
bool Open(int width, int height, int redBits, int greenBits, int blueBits, int alphaBits,
          int depthBits, int stencilBits, bool fullscreen);
void Close();

// False once the user has closed the window (or before it was opened).
bool IsOpen();
void SetSize(int width, int height);
void GetSize(int* width, int* height);

// Shows the back buffer, polls events and runs every queued callback.
void SwapBuffers();

// As in GLFW 2, registering the size callback calls it once with the current
// size, and registering the position and wheel callbacks calls them once with
// the current values.
void SetWindowSizeCallback(SizeFn fn);
void SetKeyCallback(KeyFn fn);
void SetMouseButtonCallback(ButtonFn fn);
KeyFn GetKeyCallback();
ButtonFn GetMouseButtonCallback();
void SetMousePosCallback(PosFn fn);
void SetMouseWheelCallback(WheelFn fn);

void GetMousePos(int* x, int* y);
// Where the shown cursor stands in the window, in pixels from the top left
// (fractions kept); false while it is captured or there is no window.
bool GetCursorInWindow(double* x, double* y);
// Moves the shown cursor there (a warp, as a user's hand would).
void SetCursorInWindow(double x, double y);
int GetMouseWheel();

void SetKeyRepeat(bool enabled);
// Captured: cursor hidden and mouse movement unbounded (mouse look).
void SetCursorCaptured(bool captured);

}  // namespace Window
