// The FPS line and the profiler boxes on screen.
#include <gtest/gtest.h>

#include <memory>

#include "app/AppState.h"
#include "app/Overlay.h"
#include "base/Timer.h"
#include "render/Font.h"
#include "render/MaterialManager.h"
#include "render/Profiler.h"
#include "support/TestSupport.h"
#include "test_render_fixtures.h"
#include "test_render_screen.h"

using screen::Pixel;

namespace {

// Draws the overlays in a real GL context and checks single pixels read back from the frame. The
// generated font has solid rectangles for glyphs, so a point inside a text is filled whatever the
// character, and positions can be worked out from text lengths. Tests that draw load this font
// themselves, render through screen::frame and then sample with screen::at. AppState, Font and
// Profiler are global, so tests set the flags they depend on, and TearDown releases the font.
class Overlays : public ::testing::Test {
protected:
    void SetUp() override {
        VELN_REQUIRE_GL();
        MaterialManager::Init();
        workDir = std::make_unique<test::ScopedWorkDir>("overlay");
        test::writeFile("font.glf", fixture::solidFont());
    }
    void TearDown() override {
        Font::Release();
        workDir.reset();
    }
    std::unique_ptr<test::ScopedWorkDir> workDir;
};

const Pixel white{255, 255, 255}, black{};

}  // namespace

TEST_F(Overlays, FpsLineTextAndPlace) {
    AppState.drawFps = false;
    AppState.triangleCount = 5;
    drawFpsLine();
    // Needs the initial text, so no earlier test in the process may have drawn the line with the
    // flag on.
    EXPECT_STREQ(fpsText(), "Fps: measuring");  // frozen while the flag is off
    AppState.drawFps = true;
    AppState.triangleCount = 250000;

    Font::Load("font.glf");
    screen::frame(drawFpsLine);
    std::string text = fpsText();
    EXPECT_EQ(text.rfind("Fps: ", 0), 0u) << text;
    EXPECT_NE(text.find("   Tris: 250000  ("), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 8), " MTri/s)") << text;
    // Size 2 from (0.5, 0.5); every glyph of the test font is 1 unit wide.
    size_t width = text.size();
    // The text fills y 0.5 to 2.5. With 35 characters it ends at x = 35.5, so the probes at 35 and
    // 36 lie just inside and just outside.
    struct Probe {
        float x, y;
        Pixel expected;
    } probes[] = {
        {1, 1.5f, white}, {0.5f + width - 0.5f, 1.5f, white}, {0.5f + width + 0.5f, 1.5f, black},
        {1, 3, black},    {0.2f, 1.5f, black},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(screen::near(screen::at(p.x, p.y), p.expected)) << p.x << ", " << p.y << ": " << screen::at(p.x, p.y);
}

TEST_F(Overlays, FpsValueAfterASecond) {
    calibrateTimer();
    Timer wait;
    while (wait.elapsed() < 1.2f) updateFps();
    EXPECT_GT(currentFps(), 0.0f);
    AppState.drawFps = true;
    AppState.triangleCount = 0;
    drawFpsLine();
    EXPECT_STRNE(fpsText(), "Fps: 0.00   Tris: 0  (0.00 MTri/s)");
}

TEST_F(Overlays, ProfilerBoxes) {
    // Creation order sets the box order, and the counters must stay alive while Draw runs.
    std::unique_ptr<ProfileCounter> frameTime(Profiler::CreateCounter("Frame Time", 0.2f, 5));
    std::unique_ptr<ProfileCounter> culling(Profiler::CreateCounter("Terrain Culling", 0.2f, 4));
    Font::Load("font.glf");
    screen::frame(Profiler::Draw);
    // Comes to (0, 57, 0). White text at the same alpha over it gives 0.75 * 255 = 191 for red and
    // blue, and 191.25 + 0.25 * 57 = 205 for green.
    const Pixel background = screen::blended(0, 0.3f, 0, 0.75f);
    // Box k covers x 0.5 .. 24.5 and y 3.5 + 16k .. 18.5 + 16k; points are
    // given in box units (24 x 15) clear of grid lines and texts.
    struct Probe {
        const char* what;
        float x, y;
        Pixel expected;
    } probes[] = {
        {"first box", 0.5f + 13.5f, 3.5f + 3, background},
        {"second box", 0.5f + 13.5f, 19.5f + 3, background},
        {"gap between boxes", 0.5f + 13.5f, 19, black},
        {"right of the boxes", 25.5f, 10, black},
        {"above the boxes", 10, 2.5f, black},
        {"name of the first box", 0.5f + 0.5f, 3.5f + 1, {191, 205, 191}},
        {"name of the second box", 0.5f + 14.5f, 19.5f + 1, {191, 205, 191}},
        {"end of the first name", 0.5f + 10.5f, 3.5f + 1, background},
        {"span label", 0.5f + 0.5f, 3.5f + 14, {191, 205, 191}},
        {"newest value", 0.5f + 23.5f, 3.5f + 14, {191, 205, 191}},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(screen::near(screen::at(p.x, p.y), p.expected)) << p.what << ": " << screen::at(p.x, p.y);

    // A grid line (dark green over the background) crosses the middle.
    bool grid = false;
    // The line is thin and its pixel row depends on the window height, so a band around the
    // middle, y = 11, is scanned in steps of 0.05, less than a pixel in windows under 2000 rows.
    for (float y = 3.5f + 7; y < 3.5f + 8; y += 0.05f)
        grid |= screen::near(screen::at(0.5f + 13.5f, y), {0, 110, 0}, 3);
    EXPECT_TRUE(grid);

    Profiler::enabled = false;
    screen::frame(Profiler::Draw);
    EXPECT_TRUE(screen::near(screen::at(0.5f + 13.5f, 3.5f + 3), black));
    // The flag is global; the checks above do not abort on failure, so this restore is still
    // reached.
    Profiler::enabled = true;
}
