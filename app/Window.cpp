/*
 * Keeps one GLFW window and turns GLFW's callbacks into calls to handlers the program registers.
 * The raw callbacks translate their input and append it to a queue in the single shared state;
 * SwapBuffers shows the frame, polls GLFW, settles a pending cursor resync and then hands the
 * queued events to the handlers in order of arrival. Init must succeed before Open, and the window
 * functions do nothing or report zeros while no window is open. Handlers, wheel count and cursor
 * offset live in the same state and outlast Close.
 */
#include "app/Window.h"
#include "app/DisplayLost.h"

#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace Window {
namespace {

// GLFW 3 may call its callbacks outside event polling (for example while a
// window is created or resized); GLFW 2 programs expect them only inside the
// buffer swap. So raw events are queued here and dispatched from SwapBuffers.
struct Event {
    // What a and b carry depends on the kind: Key and Button hold code and 1 for down or 0 for up,
    // Pos holds x and y, Wheel the running position with b unused, Size width and height.
    enum Kind { Key, Button, Pos, Wheel, Size } kind;
    int a, b;
};

struct WindowState {
    GLFWwindow* window = nullptr;
    std::vector<Event> queue;
    KeyFn keyFn = nullptr;
    ButtonFn buttonFn = nullptr;
    PosFn posFn = nullptr;
    WheelFn wheelFn = nullptr;
    SizeFn sizeFn = nullptr;
    bool keyRepeat = false;
    // Kept as a fraction and rounded only when reported, so small scroll steps add up: three steps
    // of 0.4 report 0, 1, 1.
    double wheel = 0;
    // Positions are reported with this offset added, so that switching the
    // cursor mode (which warps the pointer) does not show as a movement.
    double offsetX = 0, offsetY = 0;
    // Set by SetCursorCaptured together with the position reported before the change; the next
    // SwapBuffers acts on it and clears it.
    bool resync = false;
    int resyncX = 0, resyncY = 0;
};

WindowState& state() {
    static WindowState s;
    return s;
}

int wheelPosition() { return static_cast<int>(std::lround(state().wheel)); }

void onKey(GLFWwindow*, int key, int, int action, int) {
    int code = TranslateKey(key);
    if (code < 0) return;
    // With repeat on, a held key arrives as further presses with no release between them; with it
    // off, repeats are dropped here.
    if (action == GLFW_REPEAT) {
        if (!state().keyRepeat) return;
        action = GLFW_PRESS;
    }
    state().queue.push_back({Event::Key, code, action == GLFW_PRESS ? 1 : 0});
}

void onButton(GLFWwindow*, int button, int action, int) {
    if (button > 7) return;
    state().queue.push_back({Event::Button, button, action == GLFW_PRESS ? 1 : 0});
}

void onCursor(GLFWwindow*, double x, double y) {
    WindowState& s = state();
    // The offset is applied when the event is queued, not when it is dispatched. Rounding down
    // rather than toward zero keeps steps even across the edge: -0.5 gives -1, not 0.
    s.queue.push_back({Event::Pos, static_cast<int>(std::floor(x + s.offsetX)),
                       static_cast<int>(std::floor(y + s.offsetY))});
}

// After a cursor-mode change the pointer has been warped; the motion that
// produced is dropped and the offset chosen so the position carries on from
// where it was before the change.
void resyncCursor() {
    WindowState& s = state();
    s.resync = false;
    // Queued positions were computed with the old offset, so all of them go, even those from
    // before the mode change; other kinds of event stay in order.
    std::erase_if(s.queue, [](const Event& e) { return e.kind == Event::Pos; });
    double x, y;
    glfwGetCursorPos(s.window, &x, &y);
    // The offset is replaced, not added to, because GLFW's position is raw. If 300 was reported
    // before and the pointer now stands at 400, the offset becomes -100, and a move to 405 reports
    // 305.
    s.offsetX = s.resyncX - x;
    s.offsetY = s.resyncY - y;
}

void onScroll(GLFWwindow*, double, double yOffset) {
    state().wheel += yOffset;
    state().queue.push_back({Event::Wheel, wheelPosition(), 0});
}

void onSize(GLFWwindow*, int width, int height) {
    state().queue.push_back({Event::Size, width, height});
}

void dispatch(const Event& e) {
    // Handlers are looked up now, so an event queued before a handler was set still reaches it;
    // without a handler the event is lost.
    WindowState& s = state();
    switch (e.kind) {
    case Event::Key: if (s.keyFn) s.keyFn(e.a, e.b); break;
    case Event::Button: if (s.buttonFn) s.buttonFn(e.a, e.b); break;
    case Event::Pos: if (s.posFn) s.posFn(e.a, e.b); break;
    case Event::Wheel: if (s.wheelFn) s.wheelFn(e.a); break;
    case Event::Size: if (s.sizeFn) s.sizeFn(e.a, e.b); break;
    }
}

int hint(int bits) { return bits > 0 ? bits : GLFW_DONT_CARE; }

}  // namespace

int TranslateKey(int key) {
    // Printable keys keep their (upper-case) character codes.
    if (key == GLFW_KEY_GRAVE_ACCENT) return '^';
    if (key >= KeySpace && key <= KeyLastPrintable) return key;
    // Function and keypad digit keys map by distance from the first of their block, F12 to KeyF1 +
    // 11, so the target codes must be consecutive too.
    if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25) return KeyF1 + (key - GLFW_KEY_F1);
    if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9) return KeyKP0 + (key - GLFW_KEY_KP_0);
    switch (key) {
    case GLFW_KEY_ESCAPE: return KeyEsc;
    case GLFW_KEY_ENTER: return KeyEnter;
    case GLFW_KEY_TAB: return KeyTab;
    case GLFW_KEY_BACKSPACE: return KeyBackspace;
    case GLFW_KEY_INSERT: return KeyInsert;
    case GLFW_KEY_DELETE: return KeyDel;
    case GLFW_KEY_RIGHT: return KeyRight;
    case GLFW_KEY_LEFT: return KeyLeft;
    case GLFW_KEY_DOWN: return KeyDown;
    case GLFW_KEY_UP: return KeyUp;
    case GLFW_KEY_PAGE_UP: return KeyPageUp;
    case GLFW_KEY_PAGE_DOWN: return KeyPageDown;
    case GLFW_KEY_HOME: return KeyHome;
    case GLFW_KEY_END: return KeyEnd;
    case GLFW_KEY_CAPS_LOCK: return KeyCapsLock;
    case GLFW_KEY_SCROLL_LOCK: return KeyScrollLock;
    case GLFW_KEY_NUM_LOCK: return KeyKPNumLock;
    case GLFW_KEY_PAUSE: return KeyPause;
    case GLFW_KEY_KP_DECIMAL: return KeyKPDecimal;
    case GLFW_KEY_KP_DIVIDE: return KeyKPDivide;
    case GLFW_KEY_KP_MULTIPLY: return KeyKPMultiply;
    case GLFW_KEY_KP_SUBTRACT: return KeyKPSubtract;
    case GLFW_KEY_KP_ADD: return KeyKPAdd;
    case GLFW_KEY_KP_ENTER: return KeyKPEnter;
    case GLFW_KEY_KP_EQUAL: return KeyKPEqual;
    case GLFW_KEY_LEFT_SHIFT: return KeyLShift;
    case GLFW_KEY_LEFT_CONTROL: return KeyLCtrl;
    case GLFW_KEY_LEFT_ALT: return KeyLAlt;
    case GLFW_KEY_LEFT_SUPER: return KeyLSuper;
    case GLFW_KEY_RIGHT_SHIFT: return KeyRShift;
    case GLFW_KEY_RIGHT_CONTROL: return KeyRCtrl;
    case GLFW_KEY_RIGHT_ALT: return KeyRAlt;
    case GLFW_KEY_RIGHT_SUPER: return KeyRSuper;
    case GLFW_KEY_MENU: return KeyMenu;
    // onKey drops keys that give -1.
    default: return -1;
    }
}

// Without this a failed start says only that it failed; GLFW knows why
// (no display, a missing extension, ...). The console does not exist yet,
// so the reason goes where start-up's other messages go.
static void reportGlfwError(int code, const char* description) {
    std::printf("GLFW error 0x%x: %s\n", code, description ? description : "");
    std::fflush(stdout);
}

bool Init() {
    // Set before glfwInit, so that the reasons for a failed initialisation are reported too.
    glfwSetErrorCallback(reportGlfwError);
    InstallDisplayLostHandler();
    return glfwInit() == GLFW_TRUE;
}

void Terminate() {
    // This also destroys a window still open, so the pointer is only forgotten afterwards.
    glfwTerminate();
    state().window = nullptr;
    state().queue.clear();
}

bool Open(int width, int height, int redBits, int greenBits, int blueBits, int alphaBits,
          int depthBits, int stencilBits, bool fullscreen) {
    WindowState& s = state();
    // A missing side is derived at 4:3: height 600 alone gives width 800, width 1024 alone gives
    // height 768.
    if (width <= 0 && height <= 0) {
        width = 640;
        height = 480;
    } else if (width <= 0) {
        width = height * 4 / 3;
    } else if (height <= 0) {
        height = width * 3 / 4;
    }
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_RED_BITS, hint(redBits));
    glfwWindowHint(GLFW_GREEN_BITS, hint(greenBits));
    glfwWindowHint(GLFW_BLUE_BITS, hint(blueBits));
    glfwWindowHint(GLFW_ALPHA_BITS, hint(alphaBits));
    // Depth falls back to 24 bits instead of no preference, while the stencil count is passed as
    // given, so 0 requests none.
    glfwWindowHint(GLFW_DEPTH_BITS, depthBits > 0 ? depthBits : 24);
    glfwWindowHint(GLFW_STENCIL_BITS, stencilBits);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    s.window = glfwCreateWindow(width, height, "VelnFramework",
                                fullscreen ? glfwGetPrimaryMonitor() : nullptr, nullptr);
    if (!s.window) return false;
    glfwMakeContextCurrent(s.window);
    // Needs the context made current above; 0 makes swaps not wait for the display's refresh.
    glfwSwapInterval(0);
    glfwSetKeyCallback(s.window, onKey);
    glfwSetMouseButtonCallback(s.window, onButton);
    glfwSetCursorPosCallback(s.window, onCursor);
    glfwSetScrollCallback(s.window, onScroll);
    glfwSetWindowSizeCallback(s.window, onSize);
    s.queue.clear();
    return true;
}

void Close() {
    WindowState& s = state();
    if (s.window) glfwDestroyWindow(s.window);
    s.window = nullptr;
    s.queue.clear();
}

// A user's close request only sets GLFW's flag; the window exists until Close or Terminate.
bool IsOpen() { return state().window && !glfwWindowShouldClose(state().window); }

void SetSize(int width, int height) {
    WindowState& s = state();
    if (!s.window || width <= 0 || height <= 0) return;
    if (glfwGetWindowAttrib(s.window, GLFW_ICONIFIED)) return;
    int w, h;
    glfwGetWindowSize(s.window, &w, &h);
    // Skipping an equal size lets a size handler call this without setting off another resize.
    if (w != width || h != height) glfwSetWindowSize(s.window, width, height);
}

void GetSize(int* width, int* height) {
    *width = *height = 0;
    if (state().window) glfwGetWindowSize(state().window, width, height);
}

void SwapBuffers() {
    WindowState& s = state();
    if (!s.window) return;
    glfwSwapBuffers(s.window);
    glfwPollEvents();
    // Must follow polling, which delivers the motion caused by the warp, and precede dispatch,
    // which would pass it on.
    if (s.resync) resyncCursor();
    // Callbacks may queue more events (a size callback resizing the window);
    // those wait for the next swap.
    std::vector<Event> events;
    // Taking the batch out first also keeps the loop valid when a handler adds to or clears the
    // queue.
    events.swap(s.queue);
    for (const Event& e : events) dispatch(e);
}

void SetWindowSizeCallback(SizeFn fn) {
    state().sizeFn = fn;
    // The handler is called at once, outside any swap, so it learns the current size without
    // waiting for a change.
    if (fn && state().window) {
        int w, h;
        GetSize(&w, &h);
        fn(w, h);
    }
}

void SetKeyCallback(KeyFn fn) { state().keyFn = fn; }
void SetMouseButtonCallback(ButtonFn fn) { state().buttonFn = fn; }
KeyFn GetKeyCallback() { return state().keyFn; }
ButtonFn GetMouseButtonCallback() { return state().buttonFn; }

void SetMousePosCallback(PosFn fn) {
    state().posFn = fn;
    if (fn && state().window) {
        int x, y;
        GetMousePos(&x, &y);
        fn(x, y);
    }
}

void SetMouseWheelCallback(WheelFn fn) {
    state().wheelFn = fn;
    // Unlike size and position, the wheel count needs no window, so the handler is called even
    // before Open.
    if (fn) fn(GetMouseWheel());
}

void GetMousePos(int* x, int* y) {
    *x = *y = 0;
    if (!state().window) return;
    double dx, dy;
    glfwGetCursorPos(state().window, &dx, &dy);
    *x = static_cast<int>(std::floor(dx + state().offsetX));
    *y = static_cast<int>(std::floor(dy + state().offsetY));
}

// Gives raw window coordinates, without the offset GetMousePos adds, and only while the cursor is
// free. Without a window or with the cursor captured, x and y are left unwritten.
bool GetCursorInWindow(double* x, double* y) {
    WindowState& s = state();
    if (!s.window || glfwGetInputMode(s.window, GLFW_CURSOR) != GLFW_CURSOR_NORMAL) return false;
    glfwGetCursorPos(s.window, x, y);
    return std::isfinite(*x) && std::isfinite(*y);
}

void SetCursorInWindow(double x, double y) {
    if (state().window) glfwSetCursorPos(state().window, x, y);
}

int GetMouseWheel() { return wheelPosition(); }

void SetKeyRepeat(bool enabled) { state().keyRepeat = enabled; }

void SetCursorCaptured(bool captured) {
    WindowState& s = state();
    if (!s.window) return;
    int mode = captured ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL;
    // An unchanged mode warps nothing, so no resync is scheduled.
    if (glfwGetInputMode(s.window, GLFW_CURSOR) == mode) return;
    // Must be read before the mode changes, as the warp would otherwise be part of the saved
    // position.
    GetMousePos(&s.resyncX, &s.resyncY);
    glfwSetInputMode(s.window, GLFW_CURSOR, mode);
    s.resync = true;
}

}  // namespace Window
