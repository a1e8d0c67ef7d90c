// The whole program under the test display, driven through its real window
// with xdotool: a command typed into the open console, the console closed
// with its key, a movement key held, Escape to quit. With the external view
// on, the main camera's frustum is drawn from a fixed viewpoint, so where its
// apex (the camera position) appears in window captures shows where the
// camera is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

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

bool xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; }

// Presses and releases a key as a person does. The input pass looks at the
// key table once a frame, so a press released again within the same frame
// (as "xdotool key" does) would never be seen there.
void tap(const std::string& key) {
    xdotool("keydown " + key);
    std::this_thread::sleep_for(150ms);
    xdotool("keyup " + key);
    std::this_thread::sleep_for(300ms);
}

// The program, started in the current directory; stopped if still running
// when the test ends early.
class Program {
public:
    explicit Program(const std::string& logPath) {
        const char* path = std::getenv("VELN_PROGRAM");
        if (!path) return;
        pid_ = fork();
        if (pid_ == 0) {
            setenv("VELN_LOG", logPath.c_str(), 1);
            setenv("ALSOFT_DRIVERS", "null", 1);
            execl(path, path, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

    // The exit status once the program ended within the time given.
    std::optional<int> waitExit(std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

// A display of the test's own, so that windows of other tests running at the
// same time can neither cover the program's window nor take its focus.
class PrivateDisplay {
public:
    PrivateDisplay() {
        for (int n = 150; n < 250 && pid_ < 0; n++) {
            std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (access(socket.c_str(), F_OK) == 0 || access(lock.c_str(), F_OK) == 0) continue;
            std::string name = ":" + std::to_string(n);
            pid_t pid = fork();
            if (pid == 0) {
                int null = open("/dev/null", O_WRONLY);
                dup2(null, 1), dup2(null, 2);
                execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                       static_cast<char*>(nullptr));
                _exit(127);
            }
            for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; i++)
                std::this_thread::sleep_for(50ms);
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) != 0 || access(socket.c_str(), F_OK) != 0) {
                // Lost the number to someone else, or no Xvfb at all.
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                if (access("/usr/bin/Xvfb", X_OK) != 0) return;
                continue;
            }
            pid_ = pid;
            const char* previous = std::getenv("DISPLAY");
            previous_ = previous ? previous : "";
            setenv("DISPLAY", name.c_str(), 1);
        }
    }
    ~PrivateDisplay() {
        if (pid_ < 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        if (previous_.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", previous_.c_str(), 1);
    }
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    std::string previous_;
};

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

}  // namespace

TEST(FlightProgram, TypedCommandAndHeldKeyMoveTheCamera) {
    ASSERT_NE(std::getenv("VELN_PROGRAM"), nullptr);
    if (runCommand("command -v xdotool import").empty()) GTEST_SKIP() << "xdotool or import missing";
    PrivateDisplay display;
    if (!display.running()) GTEST_SKIP() << "no Xvfb";

    test::ScopedWorkDir dir("flight");
    test::writeFile("config.cfg", test::readFile(test::sourceDir() / "data" / "config.cfg"));
    // The external view shows the camera; the profiler's boxes would only
    // get in the way of finding it.
    test::writeFile("autoexec.csf", "externalcam\nprofiler\n");
    const std::string log = (dir.path() / "log.txt").string();

    Program program(log);
    ASSERT_TRUE(program.started());
    std::string window = runCommand("timeout 30 xdotool search --sync --limit 1 --name VelnFramework");
    while (!window.empty() && (window.back() == '\n' || window.back() == ' ')) window.pop_back();
    ASSERT_FALSE(window.empty()) << "no window";
    xdotool("windowfocus --sync " + window + " 2>/dev/null");
    // The window opens well before start-up ends (the timer calibration alone
    // takes a second); keys sent before the callbacks exist are lost.
    auto limit = std::chrono::steady_clock::now() + 30s;
    while (test::readFile(log).find("Available Console Commands:") == std::string::npos &&
           std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(500ms);

    // The console is open at start: close it to see the camera at its start.
    tap("grave");
    Point start = frustumApex(window, "start.ppm");
    ASSERT_GE(start.x, 0) << "no frustum drawn";

    // Open the console, type a position as a person does, close it.
    tap("grave");
    xdotool("type --delay 30 'camsetposition 0 0 150'");
    xdotool("key Return");
    std::this_thread::sleep_for(300ms);
    tap("grave");
    Point placed = frustumApex(window, "placed.ppm");

    // Fly forward for about a second at 100 units per second.
    xdotool("keydown w");
    std::this_thread::sleep_for(1s);
    xdotool("keyup w");
    std::this_thread::sleep_for(500ms);
    Point flown = frustumApex(window, "flown.ppm");
    // Released: the camera stays where it is.
    std::this_thread::sleep_for(500ms);
    Point rested = frustumApex(window, "rested.ppm");

    tap("Escape");
    std::optional<int> status = program.waitExit(10s);
    ASSERT_TRUE(status.has_value()) << "did not quit on Escape";
    EXPECT_EQ(*status, 0);

    const std::string text = test::readFile(log);
    EXPECT_NE(text.find("External Camera enabled\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" : camsetposition 0 0 150 \n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Unknown command"), std::string::npos) << text;

    // Where the fixed viewpoint at (200, 400, -150), turned by -50 degrees
    // about the vertical and tilted down by 50, shows the camera positions
    // (0, 0, 0) and (0, 0, 150) in the 1024 x 768 window at 45 degrees.
    EXPECT_LE(distance(start, {485, 515}), 3) << start.x << "," << start.y;
    EXPECT_LE(distance(placed, {689, 370}), 3) << placed.x << "," << placed.y;
    // Then the held key flies it on; released, it stays. (Which way it flies
    // depends on the camera's turn, and capturing the cursor at start-up may
    // already turn it by the pointer's offset from the window centre.)
    EXPECT_GT(distance(placed, flown), 40) << placed.x << "," << placed.y << " " << flown.x << "," << flown.y;
    EXPECT_LE(distance(flown, rested), 2);
    // Holding a key is a speed, not a distance per press: a second at 100
    // units per second goes a good part of the 150 units typed, not a few.
    double ratio = distance(placed, flown) / distance(start, placed);
    EXPECT_GT(ratio, 0.3);
    EXPECT_LT(ratio, 1.5);
}
