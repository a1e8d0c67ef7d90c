#include <gtest/gtest.h>

#include <unistd.h>

#include "app/Overlay.h"
#include "base/Timer.h"
#include "render/GL.h"
#include "render/RenderState.h"
#include "support/TestSupport.h"

TEST(Timer, CalibratedCounterMeasuresWallTime) {
    calibrateTimer();
    ASSERT_GT(secondsPerTick, 0.0f);
    // Two back-to-back counter reads take well under a millisecond.
    EXPECT_LT(double(timerTickOverhead) * secondsPerTick, 1e-3);

    Timer timer;
    Timer lap;
    usleep(100000);
    float first = lap.tick();
    float second = lap.tick();
    float total = timer.elapsed();
    // Loose bounds: this checks units, not the scheduler.
    EXPECT_GT(first, 0.09f);
    EXPECT_LT(first, 1.0f);
    EXPECT_LT(second, 0.01f);
    EXPECT_NEAR(first + second, total, 0.01f);
}

namespace {
uint64_t fakeTicks = 0;
uint64_t fakeCounter() { return fakeTicks; }
}  // namespace

TEST(Fps, FramesOverTheMeasuredIntervalRecomputedOnceASecond) {
    const float savedSecondsPerTick = secondsPerTick;
    secondsPerTick = 1e-6f;  // a tick is a microsecond
    setTickSource(fakeCounter);
    // End whatever interval is running, so the next one starts here.
    fakeTicks = 1000000000;
    updateFps();
    fakeTicks += 2000000;
    updateFps();
    const uint64_t start = fakeTicks;
    const float before = currentFps();

    // 61 frames, the last 1.0167 s into the interval: 61 / 1.0167 = 60.0.
    for (int frame = 1; frame <= 60; ++frame) {
        fakeTicks = start + uint64_t(frame) * 16000;
        updateFps();
        ASSERT_EQ(currentFps(), before) << "recomputed within the second, at frame " << frame;
    }
    fakeTicks = start + 1016700;
    updateFps();
    EXPECT_NEAR(currentFps(), 60.0f, 0.01f);

    // The count and the interval start again: 30 frames, the 30th 1.02 s on.
    const uint64_t second = fakeTicks;
    for (int frame = 1; frame <= 29; ++frame) {
        fakeTicks = second + uint64_t(frame) * 34000;
        updateFps();
        ASSERT_NEAR(currentFps(), 60.0f, 0.01f) << "frame " << frame;
    }
    fakeTicks = second + 30 * 34000;
    updateFps();
    EXPECT_NEAR(currentFps(), 30 / 1.02f, 0.01f);

    setTickSource(nullptr);
    secondsPerTick = savedSecondsPerTick;
}

TEST(Overlay, MapsZeroToHundredOntoTheWindowFromTheTopLeft) {
    VELN_REQUIRE_GL();
    glViewport(0, 0, 640, 480);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    RenderState::DisableTexture2D();

    begin2D();
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    RenderState::SetColor(1, 1, 1, 1);
    glBegin(GL_QUADS);  // top-left tenth of the overlay
    glVertex2f(0, 0);
    glVertex2f(0, 10);
    glVertex2f(10, 10);
    glVertex2f(10, 0);
    glEnd();
    glBegin(GL_QUADS);  // a small square at the bottom-right corner
    glVertex2f(95, 95);
    glVertex2f(95, 100);
    glVertex2f(100, 100);
    glVertex2f(100, 95);
    glEnd();
    end2D();
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    auto pixel = [](int x, int y) {
        unsigned char rgba[4];
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return rgba[0];
    };
    // glReadPixels counts rows from the bottom.
    EXPECT_EQ(pixel(5, 475), 255);    // top-left
    EXPECT_EQ(pixel(70, 420), 0);     // just outside the top-left quad
    EXPECT_EQ(pixel(635, 5), 255);    // bottom-right
    EXPECT_EQ(pixel(5, 5), 0);        // bottom-left
    EXPECT_EQ(pixel(635, 475), 0);    // top-right
}
