// The whole program under the test display, driven through its real window
// with xdotool: a command typed into the open console, the console closed
// with its key, a movement key held, Escape to quit. With the external view
// on, the main camera's frustum is drawn from a fixed viewpoint, so where its
// apex (the camera position) appears in window captures shows where the
// camera is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "support/PrivateDisplay.h"
#include "support/ProgramRunner.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

std::string runCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

// Presses and releases a key as a person does. The input pass looks at the
// key table once a frame, so a press released again within the same frame
// (as "xdotool key" does) would never be seen there.
void tap(test::ProgramRunner& program, const std::string& key) {
    program.xdotool("keydown " + key);
    std::this_thread::sleep_for(300ms);
    program.xdotool("keyup " + key);
    std::this_thread::sleep_for(300ms);
}

struct Point {
    int x = -1, y = -1;
};

// Captures the window as a binary PPM and finds the leftmost pixel of the
// frustum drawing: its translucent faces are a dark cyan blue and its edges
// a saturated blue, both with blue well above red.
Point frustumApex(const std::string& window, const std::string& file) {
    runCommand("import -window " + window + " -depth 8 " + file);
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    in.get();
    Point apex;
    if (magic != "P6" || width <= 0 || height <= 0 || maxValue != 255) return apex;
    std::string pixels(static_cast<size_t>(width) * height * 3, '\0');
    in.read(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(&pixels[(y * width + x) * 3]);
            bool frustum = p[2] > 80 && p[2] > p[0] + 40 && p[1] > p[0];
            if (frustum && (apex.x < 0 || x < apex.x)) apex = {x, y};
        }
    }
    return apex;
}

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The apex once the picture has caught up with the keys sent: a capture
// soon after a key can still show a frame drawn before it, the longer the
// more loaded the machine is, so captures repeat until the apex has stayed
// put for a second (at most 30 seconds).
Point settledApex(const std::string& window, const std::string& file) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    Point last = frustumApex(window, file);
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(250ms);
        Point now = frustumApex(window, file);
        if (now.x != last.x || now.y != last.y) {
            last = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= 1s) {
            break;
        }
    }
    return last;
}

}  // namespace

TEST(FlightProgram, TypedCommandAndHeldKeyMoveTheCamera) {
    ASSERT_NE(std::getenv("VELN_PROGRAM"), nullptr);
    if (runCommand("command -v xdotool import").empty()) GTEST_SKIP() << "xdotool or import missing";
    // A display of the test's own, so that windows of other tests running at
    // the same time can neither cover the program's window nor take its focus.
    test::PrivateDisplay display;
    if (!display.running()) GTEST_SKIP() << "no Xvfb";

    test::ScopedWorkDir dir("flight");
    test::writeFile("config.cfg", test::readFile(test::sourceDir() / "data" / "config.cfg"));
    // The external view shows the camera; the profiler's boxes would only
    // get in the way of finding it.
    test::writeFile("autoexec.csf", "externalcam\nprofiler\n");
    const auto log = dir.path() / "log.txt";

    test::ProgramRunner program(dir.path(), {{"VELN_LOG", log.string()}, {"ALSOFT_DRIVERS", "null"}});
    const std::string window = program.waitForWindow(30);
    ASSERT_FALSE(window.empty()) << "no window";
    // The window opens well before start-up ends (the timer calibration alone
    // takes a second); keys sent before the loop runs arrive together.
    ASSERT_TRUE(program.waitForText(log, "Available Console Commands:", 30));
    std::this_thread::sleep_for(500ms);

    // The console is open at start: close it to see the camera at its start.
    tap(program, "grave");
    Point start = settledApex(window, "start.ppm");
    ASSERT_GE(start.x, 0) << "no frustum drawn";

    // Open the console, type a position as a person does, close it.
    tap(program, "grave");
    program.xdotool("type --delay 30 'camsetposition 0 0 150'");
    tap(program, "Return");
    std::this_thread::sleep_for(300ms);
    tap(program, "grave");
    Point placed = settledApex(window, "placed.ppm");

    // Fly forward for about a second at 100 units per second.
    program.xdotool("keydown w");
    std::this_thread::sleep_for(1s);
    program.xdotool("keyup w");
    std::this_thread::sleep_for(500ms);
    Point flown = settledApex(window, "flown.ppm");
    // Released: the camera stays where it is.
    std::this_thread::sleep_for(500ms);
    Point rested = settledApex(window, "rested.ppm");

    tap(program, "Escape");
    EXPECT_EQ(program.wait(10), 0) << "did not quit on Escape with exit code 0";

    const std::string text = test::readFile(log);
    EXPECT_NE(text.find("External Camera enabled\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" : camsetposition 0 0 150 \n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Unknown command"), std::string::npos) << text;

    // Where the fixed viewpoint at (200, 400, -150), turned by -50 degrees
    // about the vertical and tilted down by 50, shows the camera positions
    // (0, 0, 0) and (0, 0, 150) in the 1024 x 768 window at 45 degrees.
    EXPECT_LE(distance(start, {485, 515}), 3) << start.x << "," << start.y;
    EXPECT_LE(distance(placed, {689, 370}), 3) << placed.x << "," << placed.y;
    // Then the held key flies it on along its front axis, world +z, the way
    // the typed position moved it; released, it stays.
    EXPECT_GT(distance(placed, flown), 40) << placed.x << "," << placed.y << " " << flown.x << "," << flown.y;
    const double along = (placed.x - start.x) * (flown.x - placed.x) + (placed.y - start.y) * (flown.y - placed.y);
    EXPECT_GT(along, 0.9 * distance(start, placed) * distance(placed, flown));
    EXPECT_LE(distance(flown, rested), 2);
    // Holding a key is a speed, not a distance per press: a second at 100
    // units per second goes a good part of the 150 units typed, not a few.
    double ratio = distance(placed, flown) / distance(start, placed);
    EXPECT_GT(ratio, 0.3);
    EXPECT_LT(ratio, 1.5);
}
