// A program that leaks on purpose, for the sanitizer suite to prove that it
// still reports a leak of ours (tests/test_leak_report.cpp). It first does
// what every GL test does (a window, a context, a drawn triangle, so that
// the driver compiles a shader and keeps its own memory, then a closed
// window), then, with
// --leak, drops the only pointer to a block it allocated itself.
#include <cstdio>
#include <cstring>

#include "app/Window.h"
#include "render/GL.h"
#include "support/TestSupport.h"

namespace leakprobe {

char* volatile kept = nullptr;

// Not inlined: the report is to name this function.
__attribute__((noinline)) void dropTheOnlyPointer() {
    kept = new char[4096];
    std::memset(kept, 1, 4096);
    kept = nullptr;
}

}  // namespace leakprobe

int main(int argc, char** argv) {
    if (!test::ensureGLContext()) {
        std::fprintf(stderr, "leak_probe: no GL context\n");
        return 2;
    }
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_TRIANGLES);
    glColor3f(1, 0.5f, 0);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(0, 1);
    glEnd();
    unsigned char pixel[4] = {};
    glReadPixels(320, 200, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    if (pixel[0] < 200) {
        std::fprintf(stderr, "leak_probe: the triangle was not drawn\n");
        return 3;
    }
    // Closed as the window tests close theirs: the driver is unloaded before
    // the leak check, and its frames in the stacks name no library any more.
    Window::Close();
    Window::Terminate();
    if (argc > 1 && std::strcmp(argv[1], "--leak") == 0) leakprobe::dropTheOnlyPointer();
    return 0;
}
