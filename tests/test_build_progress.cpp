// A long terrain build logs each step and shows a progress bar over the
// console in the window (front buffer) between its steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/BuildProgressView.h"
#include "render/GL.h"
#include "render/MaterialManager.h"
#include "support/TestSupport.h"
#include "terrain/Terrain.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// An uncompressed 24-bit TGA of one grey (the font's header clashes with
// Xlib's, so the shared fixtures are not included here).
std::string greyTga(unsigned side) {
    std::string out(18, '\0');
    out[2] = 2;
    out[12] = char(side & 255);
    out[13] = char(side >> 8);
    out[14] = char(side & 255);
    out[15] = char(side >> 8);
    out[16] = 24;
    return out + std::string(size_t(side) * side * 3, '\x50');
}

std::vector<std::string> stepLines(const std::vector<std::string>& lines) {
    std::vector<std::string> steps;
    for (const std::string& line : lines)
        if (line.rfind("Building terrain: ", 0) == 0) steps.push_back(line.substr(0, line.find(", ")));
    return steps;
}

// The colour of a window pixel as the X server shows it (the test window is
// the only one on the display, at the top left), 0..255 per channel.
std::vector<int> shownPixel(int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    ::Window root = DefaultRootWindow(display);
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    std::vector<int> rgb;
    if (image) {
        unsigned long pixel = XGetPixel(image, 0, 0);
        rgb = {int((pixel >> 16) & 255), int((pixel >> 8) & 255), int(pixel & 255)};
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return rgb;
}

class BuildProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        VELN_REQUIRE_GL();
        MaterialManager::Init();
        AppState.terrainSettings.useBufferObjects = 1;
        glViewport(0, 0, 640, 480);
        installBuildProgressView();
    }
    void TearDown() override {
        setBuildProgressHook(nullptr);
        MaterialManager::SetLoadProgressHook(nullptr);
        setLongBuildSeconds(0.25f);
    }
};

}  // namespace

TEST_F(BuildProgressTest, LongBuildLogsEveryStepOnceAndShowsTheBar) {
    setLongBuildSeconds(-1);  // every build is long
    Terrain terrain(AppState.camera, AppState.terrainSettings);
    const std::vector<std::string> expected = {
        "Building terrain: heights done (1/6",          "Building terrain: textures and programs done (2/6",
        "Building terrain: vertex grid and quadtree done (3/6", "Building terrain: height chunks done (4/6",
        "Building terrain: patch errors done (5/6",     "Building terrain: index lists done (6/6"};
    test::markLog();
    terrain.CreateMap(64, 16);
    ASSERT_TRUE(terrain.HasMap());
    EXPECT_EQ(stepLines(test::linesSinceMark()), expected);
    // The finished bar fills its frame: bar colour in the middle of the
    // window and near the bar's right end.
    for (int x : {320, 480}) {
        std::vector<int> pixel = shownPixel(x, 240);
        ASSERT_EQ(pixel.size(), 3u);
        EXPECT_NEAR(pixel[0], 51, 8) << x;
        EXPECT_NEAR(pixel[1], 204, 8) << x;
        EXPECT_NEAR(pixel[2], 255, 8) << x;
    }

    // A refused size is no build: nothing to show.
    test::markLog();
    terrain.CreateMap(100, 16);
    EXPECT_TRUE(stepLines(test::linesSinceMark()).empty());
}

TEST_F(BuildProgressTest, ShortBuildShowsNothing) {
    setLongBuildSeconds(60);
    Terrain terrain(AppState.camera, AppState.terrainSettings);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    test::markLog();
    terrain.CreateMap(64, 16);
    ASSERT_TRUE(terrain.HasMap());
    EXPECT_TRUE(stepLines(test::linesSinceMark()).empty());
}

// A texture that takes long to load (here every load counts as long) shows
// the bar while it loads: after reading the file, before the upload, the
// bar stands halfway through its step.
TEST_F(BuildProgressTest, ALongTextureLoadShowsTheBarWhileItLoads) {
    setLongBuildSeconds(-1);
    test::ScopedWorkDir dir("progress-texture");
    test::writeFile("base.tga", greyTga(64));
    Terrain terrain(AppState.camera, AppState.terrainSettings);
    static std::vector<std::vector<int>> shownDuringLoad;
    shownDuringLoad.clear();
    MaterialManager::SetLoadProgressHook([](float fraction) {
        showLoadProgress(fraction);
        if (fraction > 0) shownDuringLoad = {shownPixel(160, 240), shownPixel(320, 240)};
    });
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    test::markLog();
    terrain.SetBaseMap("base.tga");
    MaterialManager::SetLoadProgressHook(nullptr);
    EXPECT_NE(terrain.BaseTexture(), 0u);
    ASSERT_EQ(shownDuringLoad.size(), 2u);
    // The textures step is the second of six: half through it the bar ends
    // a quarter of the way, past x = 160 and short of x = 320.
    ASSERT_EQ(shownDuringLoad[0].size(), 3u);
    EXPECT_NEAR(shownDuringLoad[0][0], 51, 8);
    EXPECT_NEAR(shownDuringLoad[0][1], 204, 8);
    EXPECT_NEAR(shownDuringLoad[0][2], 255, 8);
    ASSERT_EQ(shownDuringLoad[1].size(), 3u);
    EXPECT_LT(shownDuringLoad[1][2], 60);
    EXPECT_EQ(stepLines(test::linesSinceMark()),
              std::vector<std::string>{"Building terrain: textures and programs done (2/6"});
}
