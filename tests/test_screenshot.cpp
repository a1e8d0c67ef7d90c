// Pictures of the frame: the PNG writer on its own, then the running program,
// whose screenshots must equal what the X server shows, and a pose printed by
// campos that gives the same frame in a second program.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Screenshot.h"
#include "base/PngFile.h"
#include "render/GL.h"
#include "support/PrivateDisplay.h"
#include "support/ProgramRunner.h"
#include "support/TestSupport.h"
#include "test_render_fixtures.h"

using namespace std::chrono_literals;

namespace {

std::vector<std::string> directoryEntries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(PngFile, WritesReadsBackAndNeverReplaces) {
    test::ScopedWorkDir dir("png");
    const int width = 5, height = 3;
    std::string rgb;
    for (int i = 0; i < width * height * 3; ++i) rgb += static_cast<char>(i * 17);
    std::string error;
    ASSERT_TRUE(writePngFile("a.png", width, height, reinterpret_cast<const unsigned char*>(rgb.data()), error))
        << error;
    int w = 0, h = 0;
    std::string back;
    ASSERT_TRUE(readPngFile("a.png", w, h, back));
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_EQ(back, rgb);

    // An existing name keeps its file; no temporary is left behind.
    test::writeFile("b.png", "mine");
    EXPECT_FALSE(writePngFile("b.png", width, height, reinterpret_cast<const unsigned char*>(rgb.data()), error));
    EXPECT_EQ(error, "the file exists");
    EXPECT_EQ(test::readFile("b.png"), "mine");
    EXPECT_FALSE(writePngFile("a.png", width, height, reinterpret_cast<const unsigned char*>(rgb.data()), error));
    EXPECT_FALSE(writePngFile("nowhere/c.png", width, height, reinterpret_cast<const unsigned char*>(rgb.data()),
                              error));
    EXPECT_FALSE(writePngFile("d.png", 0, height, reinterpret_cast<const unsigned char*>(rgb.data()), error));
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_FALSE(readPngFile("b.png", w, h, back));
}

// A disk that fills while the picture goes out: the writer fails with the
// system's cause (libpng alone would say only "Write Error").
TEST(PngFile, FullDiskIsReportedByItsCause) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_TRUE(full);
    // Noise does not compress, so the data outgrows any buffer on the way.
    const int side = 256;
    std::vector<unsigned char> noise(size_t(side) * side * 3);
    unsigned state = 1;
    for (unsigned char& byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<unsigned char>(state >> 24);
    }
    std::string error;
    EXPECT_FALSE(writePng(full, side, side, 3, noise.data(), error));
    EXPECT_EQ(error, "No space left on device");
    std::fclose(full);
}

namespace {

bool haveTools() { return test::haveCommand("xdotool") && test::haveCommand("import"); }

const char* const config =
    "[VIDEO] ScreenX 320 ScreenY 240 [TERRAIN] UseVBO 1 "
    "[MAPPING] Quit ESCAPE Console KEY_^ Screenshot INSERT\n";

// A 1024 map of gentle hills well below y 40, so that the camera at -200 40
// -300 is not lifted by the ground.
std::string hills() {
    const int side = 1025;
    std::string samples(size_t(side) * side * 2, '\0');
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) {
            const double height = 12 + 8 * std::sin(x * 0.03) * std::cos(z * 0.02);
            const unsigned value = static_cast<unsigned>(height * 512);
            samples[(size_t(z) * side + x) * 2] = static_cast<char>(value & 0xff);
            samples[(size_t(z) * side + x) * 2 + 1] = static_cast<char>(value >> 8);
        }
    return samples;
}

void prepare(const std::string& hillsFile) {
    test::writeFile("config.cfg", config);
    test::writeFile("verdana.glf", fixture::solidFont());
    for (const char* program : {"terrain.vsh", "terrain.psh", "water.vsh", "water.psh"})
        test::writeFile(program, test::readFile(test::sourceDir() / "data" / program));
    test::writeFile("Hills-1024.raw", hillsFile);
    // The FPS line frozen before the first frame and no profiler: nothing on
    // screen changes between two frames of a camera at rest.
    test::writeFile("autoexec.csf", "drawfps\nprofiler\nterloadmap hills-1024.raw 1024 32\n");
}

// The window as the X server holds it, as RGB rows.
bool serverImage(const std::string& window, const std::string& file, int& width, int& height, std::string& rgb) {
    const std::string cmd = "import -window " + window + " " + file + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 && readPngFile(file, width, height, rgb);
}

bool waitForFile(const std::string& path, int seconds = 30) {
    for (int i = 0; i < seconds * 20; ++i) {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void expectSameImage(const std::string& png, const std::string& window, const std::string& serverFile) {
    int w = 0, h = 0, sw = 0, sh = 0;
    std::string rgb, server;
    ASSERT_TRUE(readPngFile(png, w, h, rgb)) << png;
    ASSERT_TRUE(serverImage(window, serverFile, sw, sh, server));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    ASSERT_EQ(sw, w);
    ASSERT_EQ(sh, h);
    size_t differing = 0;
    for (size_t i = 0; i < rgb.size(); ++i) differing += rgb[i] != server[i];
    EXPECT_EQ(differing, 0u) << png << " against " << serverFile;
}

// The two pose lines campos printed last in the log.
std::string poseLines(const std::string& log) {
    const size_t echo = log.rfind(" : campos");
    if (echo == std::string::npos) return "";
    std::istringstream in(log.substr(echo));
    std::string line, lines;
    std::getline(in, line);
    for (int i = 0; i < 2 && std::getline(in, line); ++i) lines += line + "\n";
    return lines;
}

}  // namespace

TEST(Screenshot, EqualsTheServersImageAndPosesComeBackPixelForPixel) {
    test::PrivateDisplay display;
    if (!display.running()) GTEST_SKIP() << "no Xvfb";
    if (!haveTools()) GTEST_SKIP() << "needs xdotool and ImageMagick's import";
    const std::string hillsFile = hills();

    std::string lines;
    std::string firstShot;
    {
        test::ScopedWorkDir dir("screenshot-a");
        prepare(hillsFile);
        test::writeFile("pose.csf", "camsetposition -200 40 -300\ncamsetangles 135 -20\ncamrotate 3.3 1 0 0\n");
        const auto logFile = dir.path() / "log.txt";
        test::ProgramRunner program(dir.path(), {{"VELN_LOG", logFile.string()}, {"ALSOFT_DRIVERS", "null"}},
                                    {"pose.csf"});
        const std::string window = program.waitForWindow(60);
        ASSERT_FALSE(window.empty()) << program.stdoutText();
        ASSERT_TRUE(program.waitForText(logFile, "Available Console Commands:", 120));
        std::this_thread::sleep_for(500ms);

        // With the console open: the command, typed and completed from
        // "scre", takes the view without the console; the Screenshot key
        // takes the frame as shown, console included.
        program.xdotool("type scre con");
        program.xdotool("key Return");
        ASSERT_TRUE(waitForFile("con.png"));
        program.xdotool("key Insert");
        ASSERT_TRUE(waitForFile("shot0000.png"));
        std::this_thread::sleep_for(700ms);
        expectSameImage("shot0000.png", window, "server-open.png");

        program.xdotool("type camp");
        program.xdotool("key Return");
        ASSERT_TRUE(program.waitForText(logFile, "camsetangles", 20));
        std::this_thread::sleep_for(300ms);
        lines = poseLines(test::readFile(logFile));

        // Closed console: the command's picture is what the window shows
        // now; the Screenshot key takes the next free names.
        program.xdotool("key grave");
        std::this_thread::sleep_for(700ms);
        expectSameImage("con.png", window, "server-con.png");
        program.xdotool("key Insert");
        ASSERT_TRUE(waitForFile("shot0001.png"));
        std::this_thread::sleep_for(700ms);
        expectSameImage("shot0001.png", window, "server-shot.png");
        program.xdotool("key Insert");
        ASSERT_TRUE(waitForFile("shot0002.png"));
        firstShot = test::readFile("shot0001.png");
        program.xdotool("key Escape");
        EXPECT_EQ(program.wait(30), 0);
        const std::string log = test::readFile(logFile);
        EXPECT_NE(log.find("Taking screenshot shot0002.png\n"), std::string::npos);
        // autoexec.csf named the map in small letters.
        EXPECT_NE(log.find("Loading Terrain hills-1024.raw...\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Terrain created\n"), std::string::npos);
        EXPECT_EQ(log.find("ERROR: Screenshot"), std::string::npos) << log;
    }
    // The pose as the script set it; the pitch turned further by camrotate
    // needs its decimals.
    ASSERT_EQ(lines.rfind("camsetposition -200 40 -300\ncamsetangles 135 -23.", 0), 0u) << lines;

    test::ScopedWorkDir dir("screenshot-b");
    prepare(hillsFile);
    test::writeFile("restore.csf", lines);
    test::writeFile("con.png", "not mine");
    const auto logFile = dir.path() / "log.txt";
    test::ProgramRunner program(dir.path(), {{"VELN_LOG", logFile.string()}, {"ALSOFT_DRIVERS", "null"}},
                                {"restore.csf"});
    ASSERT_FALSE(program.waitForWindow(60).empty()) << program.stdoutText();
    ASSERT_TRUE(program.waitForText(logFile, "Available Console Commands:", 120));
    std::this_thread::sleep_for(500ms);
    program.xdotool("type scre con");
    program.xdotool("key Return");
    ASSERT_TRUE(program.waitForText(logFile, "ERROR: Screenshot con.png exists, not overwriting it\n", 20));
    EXPECT_EQ(test::readFile("con.png"), "not mine");
    program.xdotool("key grave");
    std::this_thread::sleep_for(700ms);
    program.xdotool("key Insert");
    ASSERT_TRUE(waitForFile("shot0000.png"));
    std::this_thread::sleep_for(300ms);
    program.xdotool("key Escape");
    EXPECT_EQ(program.wait(30), 0);
    int w = 0, h = 0, w2 = 0, h2 = 0;
    std::string first, second;
    test::writeFile("first.png", firstShot);
    ASSERT_TRUE(readPngFile("first.png", w, h, first));
    ASSERT_TRUE(readPngFile("shot0000.png", w2, h2, second));
    EXPECT_EQ(w, w2);
    EXPECT_EQ(h, h2);
    EXPECT_TRUE(first == second) << "the restored pose gives another frame";
}

namespace {

// A random terrain in a 320 x 240 window, the console open over it as at
// start-up.
void prepareSmall() {
    test::writeFile("config.cfg", config);
    test::writeFile("verdana.glf", fixture::solidFont());
    test::writeFile("autoexec.csf", "tercreatemap 64 16\n");
}

// A console background of random texels: a picture of the open console that
// does not compress to a few kilobytes.
std::string noiseConsoleTexture() {
    const unsigned side = 128;
    std::string bgra(side * side * 4, '\0');
    unsigned state = 7;
    for (char& byte : bgra) byte = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
    return fixture::dds(side, side, 1, 0, 0, side * side, bgra);
}

std::map<std::string, std::string> logTo(const std::filesystem::path& log) {
    return {{"VELN_LOG", log.string()}, {"ALSOFT_DRIVERS", "null"}};
}

size_t count(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

bool anyTemporary(const std::filesystem::path& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().rfind(".veln-", 0) == 0) return true;
    return false;
}

}  // namespace

// A script asking for several pictures: each gets its file, all of the same
// frame, or an ERROR line: a name asked for again, a file that exists, and
// one more than the frame takes.
TEST(Screenshot, EveryRequestOfAScriptGetsItsFileOrAnErrorLine) {
    test::PrivateDisplay display;
    if (!display.running()) GTEST_SKIP() << "no Xvfb";
    if (!test::haveCommand("xdotool")) GTEST_SKIP() << "needs xdotool";
    test::ScopedWorkDir dir("screenshot-queue");
    prepareSmall();
    std::string script = "screenshot a\nscreenshot b\nscreenshot c\nscreenshot b\nscreenshot mine\n";
    std::vector<std::string> written = {"a.png", "b.png", "c.png"};
    for (int i = 1; i <= 14; ++i) {
        script += "screenshot more" + std::to_string(i) + "\n";
        if (i < 14) written.push_back("more" + std::to_string(i) + ".png");
    }
    test::writeFile("shots.csf", script);
    test::writeFile("Mine.png", "not a picture");
    const auto logFile = dir.path() / "log.txt";
    test::ProgramRunner program(dir.path(), logTo(logFile), {"shots.csf"});
    ASSERT_FALSE(program.waitForWindow(60).empty()) << program.stdoutText();
    ASSERT_TRUE(program.waitForText(logFile, "Available Console Commands:", 60));
    ASSERT_TRUE(waitForFile("more13.png"));
    program.xdotool("key Escape");
    EXPECT_EQ(program.wait(30), 0);
    const std::string log = test::readFile(logFile);
    EXPECT_EQ(count(log, "Taking screenshot "), 16u) << log;
    EXPECT_EQ(count(log, "ERROR: Screenshot"), 3u) << log;
    EXPECT_EQ(count(log, "ERROR: Screenshot b.png already asked for, not taking it twice\n"), 1u) << log;
    EXPECT_EQ(count(log, "ERROR: Screenshot mine.png exists, not overwriting it\n"), 1u) << log;
    EXPECT_EQ(count(log, "ERROR: Screenshot more14.png not taken: 16 pictures already wait for the frame\n"), 1u)
        << log;
    EXPECT_EQ(test::readFile("Mine.png"), "not a picture");
    EXPECT_FALSE(std::filesystem::exists("more14.png"));
    std::string first;
    for (const std::string& name : written) {
        int width = 0, height = 0;
        std::string rgb;
        ASSERT_TRUE(readPngFile(name, width, height, rgb)) << name;
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 240);
        if (first.empty()) first = rgb;
        EXPECT_TRUE(rgb == first) << name << " shows another frame";
    }
    EXPECT_FALSE(anyTemporary(dir.path()));
}

// A file-size limit (ulimit -f) below the picture's size is a full disk: an
// ERROR line, nothing left behind, and the viewer goes on; the same request
// once the limit is lifted writes a picture larger than the limit was. The
// pictures are taken with the Screenshot key, whose frame holds the open
// console and its noise background: the command's view leaves the console
// out, and the small map alone compresses below any useful limit.
TEST(Screenshot, AFileSizeLimitIsAnErrorLineAndTheViewerGoesOn) {
    test::PrivateDisplay display;
    if (!display.running()) GTEST_SKIP() << "no Xvfb";
    if (!test::haveCommand("xdotool")) GTEST_SKIP() << "needs xdotool";
    test::ScopedWorkDir dir("screenshot-limit");
    prepareSmall();
    test::writeFile("console.dds", noiseConsoleTexture());
    const auto logFile = dir.path() / "log.txt";
    test::ProgramRunner program(dir.path(), logTo(logFile));
    ASSERT_FALSE(program.waitForWindow(60).empty()) << program.stdoutText();
    ASSERT_TRUE(program.waitForText(logFile, "Available Console Commands:", 60));
    std::this_thread::sleep_for(300ms);
    const unsigned long long limit = 8 * 1024;
    ASSERT_LT(std::filesystem::file_size(logFile), limit / 2);
    ASSERT_TRUE(program.limitFileSize(limit));
    program.xdotool("key Insert");
    ASSERT_TRUE(program.waitForText(logFile, "ERROR: Screenshot shot0000.png not written: File too large\n", 30))
        << test::readFile(logFile);
    EXPECT_FALSE(std::filesystem::exists("shot0000.png"));
    EXPECT_FALSE(anyTemporary(dir.path()));

    ASSERT_TRUE(program.limitFileSize(RLIM_INFINITY));
    program.xdotool("key Insert");
    ASSERT_TRUE(waitForFile("shot0000.png"));
    program.xdotool("key Escape");
    EXPECT_EQ(program.wait(30), 0);
    EXPECT_GT(std::filesystem::file_size("shot0000.png"), limit);
    EXPECT_FALSE(anyTemporary(dir.path()));
}

namespace {

// A frame of one colour in the back buffer, as the frame loop leaves it
// before its overlay pass.
void clearFrame(float red) {
    glViewport(0, 0, 64, 48);
    glDrawBuffer(GL_BACK);
    glClearColor(red, 0.5f, 0.25f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
}

// Both points of one frame's overlay pass.
void overlayPass() {
    captureRequestedScreenshot(ScreenshotView::WithoutConsole);
    captureRequestedScreenshot(ScreenshotView::AsShown);
}

int pngsHere() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().extension() == ".png") ++count;
    return count;
}

}  // namespace

// Sixteen pictures asked for before one frame show that frame, but are
// written one a frame: no frame encodes more than one file. Counted in
// files, not timed. The frames after it look different; the pictures do not.
TEST(Screenshot, QueuedPicturesAreWrittenOneAFrameAndAllShowTheirFrame) {
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("screenshot-one-a-frame");
    for (int i = 0; i < 16; ++i) requestScreenshot("q" + std::to_string(i) + ".png", ScreenshotView::WithoutConsole);
    clearFrame(1);
    for (int frame = 1; frame <= 16; ++frame) {
        overlayPass();
        EXPECT_EQ(pngsHere(), frame) << "after frame " << frame;
        clearFrame(0);  // the next frames show something else
    }
    overlayPass();
    EXPECT_EQ(pngsHere(), 16);
    for (int i = 0; i < 16; ++i) {
        int width = 0, height = 0;
        std::string rgb;
        ASSERT_TRUE(readPngFile("q" + std::to_string(i) + ".png", width, height, rgb)) << i;
        ASSERT_EQ(width, 64);
        ASSERT_EQ(height, 48);
        EXPECT_EQ(static_cast<unsigned char>(rgb[0]), 255) << "q" << i << " shows a later frame";
        EXPECT_EQ(static_cast<unsigned char>(rgb[rgb.size() - 3]), 255) << i;
    }
    // A request made while others wait is read from its own frame, and
    // written after them.
    requestScreenshot("first.png", ScreenshotView::WithoutConsole);
    requestScreenshot("second.png", ScreenshotView::WithoutConsole);
    clearFrame(1);
    overlayPass();
    EXPECT_TRUE(std::filesystem::exists("first.png"));
    requestScreenshot("later.png", ScreenshotView::AsShown);
    clearFrame(0);
    overlayPass();
    EXPECT_TRUE(std::filesystem::exists("second.png"));
    EXPECT_FALSE(std::filesystem::exists("later.png"));
    overlayPass();
    int width = 0, height = 0;
    std::string rgb;
    ASSERT_TRUE(readPngFile("later.png", width, height, rgb));
    EXPECT_EQ(static_cast<unsigned char>(rgb[0]), 0);
    ASSERT_TRUE(readPngFile("second.png", width, height, rgb));
    EXPECT_EQ(static_cast<unsigned char>(rgb[0]), 255);
}

// At exit the pictures read but not yet written are written, and one asked
// for after the last frame is named as not written.
TEST(Screenshot, WaitingPicturesAreWrittenAtExit) {
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("screenshot-exit");
    for (const char* name : {"a.png", "b.png", "c.png"}) requestScreenshot(name, ScreenshotView::WithoutConsole);
    clearFrame(1);
    overlayPass();
    EXPECT_EQ(pngsHere(), 1);
    requestScreenshot("late.png", ScreenshotView::WithoutConsole);
    test::markLog();
    writeWaitingScreenshots();
    EXPECT_EQ(pngsHere(), 3);
    EXPECT_FALSE(std::filesystem::exists("late.png"));
    EXPECT_EQ(test::linesSinceMark(), (std::vector<std::string>{
                                          "ERROR: Screenshot late.png not written: the viewer ended before its frame"}));
    // Nothing waits any more.
    overlayPass();
    EXPECT_EQ(pngsHere(), 3);
}
