// Start-up, frames and shutdown in a real window and GL context.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <regex.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "app/App.h"
#include "app/AppState.h"
#include "app/Window.h"
#include "console/Console.h"
#include "support/TestSupport.h"

namespace {

bool isError(const std::string& line) { return line.rfind("ERROR: ", 0) == 0; }

// POSIX extended regular expressions: std::regex trips GCC 12's
// maybe-uninitialized warning inside libstdc++.
bool matchesWhole(const std::string& text, const std::string& pattern) {
    regex_t re;
    if (regcomp(&re, ("^" + pattern + "$").c_str(), REG_EXTENDED | REG_NOSUB) != 0) return false;
    bool matched = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&re);
    return matched;
}

}  // namespace

TEST(Startup, LogsEveryStepOnceInOrderThenRunsFramesAndShutsDown) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs a display";
    test::ScopedWorkDir dir("startup");
    test::writeFile("config.cfg", "[VIDEO] ScreenX 400 ScreenY 300 ColorBits 32 DepthBits 24 "
                                  "[MAPPING] Quit ESCAPE");
    test::writeFile("autoexec.csf", "# start-up script\n");
    test::markLog();

    ASSERT_TRUE(startup());

    std::vector<std::string> lines = test::linesSinceMark();
    const std::vector<std::string> steps = {
        "OpenGL initialized",
        "Video Mode set to 32bit Color and 24bit Depth",
        "OpenGL extensions initialized",
        "Material Manager initialized",
        "OpenAL initialized",
        "Font initialized",
        "Timer initialized, Measured CPU speed: ",
        "Camera set to 45 degree fov and 5000 units view distance",
        "Mouse and Keyboard Callbacks registered",
        "",
        "Available Console Commands:",
    };
    // The steps in order, each once; between them only error lines of files
    // this bare directory lacks (textures, fonts).
    size_t next = 0;
    for (const std::string& line : lines) {
        // The timer step is matched by its prefix, every other step exactly.
        bool prefixStep = next < steps.size() && steps[next].back() == ' ';
        if (next < steps.size() && (prefixStep ? line.rfind(steps[next], 0) == 0 : line == steps[next])) {
            next++;
        } else if (next < steps.size()) {
            EXPECT_TRUE(isError(line)) << "unexpected line before step " << next << ": [" << line << "]";
        }
    }
    EXPECT_EQ(next, steps.size());
    auto timer = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.rfind("Timer initialized", 0) == 0; });
    ASSERT_NE(timer, lines.end());
    EXPECT_TRUE(matchesWhole(*timer, "Timer initialized, Measured CPU speed: [0-9]+\\.[0-9]{2}Mhz"))
        << *timer;

    // The window keeps the configured size: a resize is undone.
    GLFWwindow* window = glfwGetCurrentContext();
    ASSERT_NE(window, nullptr);
    glfwSetWindowSize(window, 200, 150);
    int w = 0, h = 0;
    glfwGetWindowSize(window, &w, &h);
    ASSERT_EQ(w, 200) << "the resize did not happen, so nothing is tested";
    for (int i = 0; i < 40 && !(w == 400 && h == 300 && i > 5); i++) {
        runFramePass();
        usleep(20000);
        Window::GetSize(&w, &h);
    }
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    EXPECT_FALSE(AppState.quit);
    EXPECT_EQ(AppState.triangleCount, 0);

    test::markLog();
    shutdown();
    EXPECT_EQ(test::linesSinceMark(), (std::vector<std::string>{"Shutting down..."}));
}
