#include <gtest/gtest.h>

#include <unistd.h>

#include "app/Overlay.h"
#include "app/Timer.h"
#include "render/GL.h"
#include "render/RenderState.h"
#include "support/TestSupport.h"

TEST(Timer, CalibratedCounterMeasuresWallTime) {
    calibrateTimer();
    ASSERT_GT(secondsPerTick, 0.0f);
    EXPECT_GE(timerTickOverhead, 0);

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
