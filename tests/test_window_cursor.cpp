// The window layer in a real window: cursor capture and event delivery.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "app/Window.h"

namespace {
// Global because the callback is a plain function without a context argument; the test clears it
// before each round.
std::vector<std::pair<int, int>> positions;
void onPos(int x, int y) { positions.emplace_back(x, y); }
}  // namespace

TEST(WindowCursor, CapturingTheCursorIsNotAMovement) {
    const char* display = std::getenv("DISPLAY");
    // An unset or empty DISPLAY skips the test instead of failing it.
    if (!display || !*display) GTEST_SKIP() << "needs a display";
    ASSERT_TRUE(Window::Init());
    ASSERT_TRUE(Window::Open(400, 300, 8, 8, 8, 8, 24, 0, false));
    int x0, y0;
    Window::GetMousePos(&x0, &y0);
    Window::SetMousePosCallback(onPos);
    // Registration reports the current position once, outside any swap.
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0], std::make_pair(x0, y0));

    for (bool captured : {true, false, true}) {
        positions.clear();
        Window::SetCursorCaptured(captured);
        // Five swaps with 20 ms pauses give late cursor events about 100 ms to arrive.
        for (int i = 0; i < 5; i++) {
            Window::SwapBuffers();
            usleep(20000);
        }
        // Receiving no event passes as well; only an event with a different position fails.
        for (const auto& p : positions) EXPECT_EQ(p, std::make_pair(x0, y0)) << "captured " << captured;
        int x, y;
        Window::GetMousePos(&x, &y);
        EXPECT_EQ(x, x0);
        EXPECT_EQ(y, y0);
    }
    Window::Close();
    Window::Terminate();
}
