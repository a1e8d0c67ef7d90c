// The camera: projection figures, frustum tests, rotation through the GL
// matrix stack, movement, projection to the window, and the frustum drawing
// seen from the external viewpoint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "camera/Camera.h"
#include "camera/ExternalView.h"
#include "render/DepthSetup.h"
#include "render/GL.h"
#include "support/TestSupport.h"

namespace {

constexpr float kTol = 1e-4f;

void expectVec(const Vector3& v, float x, float y, float z, float tol = kTol) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// The start-up camera: 1024 x 768, 45 degrees, 0.5 to 5000, at the origin.
void setUpMath(Camera& camera) {
    camera.updateProjection(1024, 768, 45, 0.5f, 5000);
    camera.updatePlanes();
}

// Applies a column-major 4x4 matrix to (x, y, z, 1).
void transform(const float m[16], float x, float y, float z, float out[4]) {
    for (int r = 0; r < 4; r++) out[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
}

}  // namespace

TEST(CameraProjection, StartUpFiguresAndLeftPlane) {
    Camera camera(0, 0, 0);
    setUpMath(camera);
    EXPECT_NEAR(camera.tanHalfY, 0.414213f, 1e-6f);
    EXPECT_NEAR(camera.tanHalfX, 0.552285f, 1e-6f);
    expectVec(camera.planes[0], 0.875f, 0, 0.483f, 5e-4f);
    // Every side plane is a unit normal pointing into the frustum.
    const float expectedX[4] = {1, -1, 0, 0};
    const float expectedY[4] = {0, 0, -1, 1};
    for (int i = 0; i < 4; i++) {
        const Vector3& n = camera.planes[i];
        EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f) << i;
        EXPECT_GT(n.x * expectedX[i] + n.y * expectedY[i], 0) << i;
        EXPECT_GT(n.z, 0) << i;
    }
}

TEST(CameraProjection, NeverSetUpCameraCullsEverything) {
    Camera camera(0, 0, 0);
    EXPECT_EQ(camera.tanHalfX, 0);
    EXPECT_EQ(camera.farDist, 0);
    EXPECT_EQ(camera.sphereInFrustum({0, 0, 100}, 1), 0);
    EXPECT_EQ(camera.screenWidth, 0u);
}

TEST(CameraProjection, ZeroHeightIsTreatedAsSquare) {
    Camera camera(0, 0, 0);
    camera.updateProjection(1024, 0, 45, 0.5f, 5000);
    EXPECT_TRUE(std::isfinite(camera.tanHalfX));
    EXPECT_FLOAT_EQ(camera.tanHalfX, camera.tanHalfY);
}

TEST(CameraFrustum, Spheres) {
    struct Case {
        Vector3 center;
        float radius;
        int expected;
    };
    const Case cases[] = {
        {{0, 0, 100}, 1, 1},       // straight ahead
        {{0, 0, -100}, 1, 0},      // behind
        {{0, 0, 0.4f}, 0.5f, -1},  // reaches nearer than the near plane
        {{0, 0, 5100}, 50, 0},     // beyond the far plane
        {{0, 0, 5100}, 200, -1},   // reaches back over the far plane
        {{-200, 0, 100}, 1, 0},    // left of the left plane
        {{-55, 0, 100}, 5, -1},    // across the left plane
        {{0, 50, 100}, 1, 0},      // above the top plane
        {{0, 40, 100}, 3, -1},     // across the top plane
        {{0, -39, 100}, 1, 1},     // just inside the bottom plane
    };
    Camera camera(0, 0, 0);
    setUpMath(camera);
    for (const Case& c : cases)
        EXPECT_EQ(camera.sphereInFrustum(c.center, c.radius), c.expected)
            << c.center.x << " " << c.center.y << " " << c.center.z << " r " << c.radius;
}

TEST(CameraFrustum, SpheresFollowThePosition) {
    Camera camera(1000, 0, 0);
    setUpMath(camera);
    EXPECT_EQ(camera.sphereInFrustum({1000, 0, 100}, 1), 1);
    EXPECT_EQ(camera.sphereInFrustum({0, 0, 100}, 1), 0);
}

TEST(CameraFrustum, Boxes) {
    struct Case {
        float box[6];
        bool expected;
        const char* what;
    };
    // At z = 100 the frustum spans x within +-55.2 and y within +-41.4.
    const Case cases[] = {
        {{-1, -1, 99, 1, 1, 101}, true, "wholly inside"},
        {{-80, -1, 99, -50, 1, 101}, true, "across the left plane, corners inside"},
        {{-1000, -1, 99, 1000, 1, 101}, true, "across both side planes, no corner inside"},
        {{-10, -10, -10, 10, 10, 10}, true, "around the camera, no corner inside"},
        {{-300, -1, 99, -100, 1, 101}, false, "wholly left"},
        {{100, -1, 99, 300, 1, 101}, false, "wholly right"},
        {{-1, 60, 99, 1, 80, 101}, false, "wholly above"},
        {{-1, -1, -101, 1, 1, -99}, false, "wholly behind"},
        {{-1, -1, 5100, 1, 1, 5200}, false, "wholly beyond far"},
        // Left of the frustum's far left edge: the near corners lie left of the
        // left plane, the far ones beyond the far plane, so no single side
        // holds all eight and the box is kept although it is outside.
        {{-3000, -1, 4000, -2800, 1, 6000}, true, "outside, kept by the conservative test"},
    };
    Camera camera(0, 0, 0);
    setUpMath(camera);
    for (const Case& c : cases) EXPECT_EQ(camera.boxInFrustum(c.box), c.expected) << c.what;
}

TEST(CameraFrustum, PointSets) {
    Camera camera(0, 0, 0);
    setUpMath(camera);
    Vector3 points[8];
    for (Vector3& p : points) p = {-500, 0, 100};
    EXPECT_FALSE(camera.pointsInFrustum(points)) << "all left";
    points[5] = {-50, 30, 100};
    EXPECT_TRUE(camera.pointsInFrustum(points)) << "one inside";
    for (int i = 0; i < 8; i++) points[i] = {i % 2 ? 500.0f : -500.0f, 0, 100};
    EXPECT_TRUE(camera.pointsInFrustum(points)) << "split left and right";
    for (int i = 0; i < 8; i++) points[i] = {0, 0, i % 2 ? -5.0f : 6000.0f};
    EXPECT_TRUE(camera.pointsInFrustum(points)) << "split behind and beyond";
    for (Vector3& p : points) p = {0, 0, 0.25f};
    EXPECT_FALSE(camera.pointsInFrustum(points)) << "all nearer than the near plane";
}

TEST(CameraMove, OwnAxesAndWorldAxes) {
    Camera camera(1, 2, 3);
    // Turned to look along world +x: right is world -z.
    camera.right = {0, 0, -1};
    camera.front = {1, 0, 0};
    camera.move(0, 0, 10, false, 1);
    expectVec(camera.position, 11, 2, 3);
    camera.move(0, 0, 10, true, 1);
    expectVec(camera.position, 11, 2, 13);
    camera.move(1, 2, 0, false, 3);
    expectVec(camera.position, 11, 8, 10);
    // Views onto the matrix: writing position writes column 3.
    camera.position.x = 42;
    EXPECT_EQ(camera.matrix[12], 42);
}

TEST(CameraProject, WindowPositionAndDepth) {
    Camera camera(10, 0, 0);
    setUpMath(camera);
    expectVec(camera.project({10, 0, 100}), 512, 384, 100, 1e-3f);
    float edgeX = camera.tanHalfX * 100, edgeY = camera.tanHalfY * 100;
    expectVec(camera.project({10 + edgeX, edgeY, 100}), 1024, 768, 100, 1e-2f);
    expectVec(camera.project({10 - edgeX, -edgeY, 100}), 0, 0, 100, 1e-2f);
}

// A speed near the largest float held for a while: the step that would take
// the camera beyond a float's range is not taken, so the camera never turns
// infinite (and every frame after it NaN).
TEST(CameraMove, AStepBeyondAFloatsRangeIsNotTaken) {
    const float largest = std::numeric_limits<float>::max();
    struct Case {
        const char* what;
        Vector3 step;
        bool world;
        Vector3 after;
    } cases[] = {
        {"along own front", {0, 0, largest}, false, {1, 2, largest}},
        {"along world x", {largest, 0, 0}, true, {largest, 2, largest}},
        {"further along x", {largest, 0, 0}, true, {largest, 2, largest}},
        {"back along own front", {0, 0, -largest}, false, {largest, 2, 0}},
    };
    Camera camera(1, 2, 3);
    camera.position.z = 0;
    for (const Case& c : cases) {
        camera.move(c.step.x, c.step.y, c.step.z, c.world, 1);
        expectVec(camera.position, c.after.x, c.after.y, c.after.z);
        EXPECT_TRUE(std::isfinite(camera.position.x) && std::isfinite(camera.position.z)) << c.what;
    }
}

// ---------------------------------------------------------------------------
// With a GL context

class CameraGL : public ::testing::Test {
protected:
    void SetUp() override {
        VELN_REQUIRE_GL();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
};

TEST_F(CameraGL, SetupLoadsTheProjectionAndReselectsModelview) {
    Camera camera(0, 0, 0);
    camera.setup(1024, 768, 45, 0.5f, 5000);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    float p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    EXPECT_NEAR(p[0], 1 / 0.552285f, 1e-4f);
    EXPECT_NEAR(p[5], 1 / 0.414213f, 1e-4f);
    EXPECT_EQ(p[11], 1);
    EXPECT_EQ(p[15], 0);
    float clip[4];
    transform(p, 0, 0, 0.5f, clip);
    EXPECT_NEAR(clip[2] / clip[3], -1, 1e-4f);
    transform(p, 0, 0, 5000, clip);
    EXPECT_NEAR(clip[2] / clip[3], 1, 1e-4f);
}

TEST(CameraProjection, ReversedDepthPutsNearAtOneAndFarAtZero) {
    struct Case {
        float nearDist, farDist;
    };
    for (const Case& c : {Case{0.5f, 5000}, Case{0.0157f, 12288}, Case{0.0049f, 49152}}) {
        float p[16];
        perspectiveMatrix(0.55f, 0.41f, c.nearDist, c.farDist, true, p);
        float clip[4];
        transform(p, 0, 0, c.nearDist, clip);
        EXPECT_NEAR(clip[2] / clip[3], 1, 1e-5f) << c.farDist;
        transform(p, 0, 0, c.farDist, clip);
        EXPECT_NEAR(clip[2] / clip[3], 0, 1e-6f) << c.farDist;
        // Halfway out in depth is where 1 / z is halfway: 2 n f / (n + f).
        transform(p, 0, 0, 2 * c.nearDist * c.farDist / (c.nearDist + c.farDist), clip);
        EXPECT_NEAR(clip[2] / clip[3], 0.5f, 1e-4f) << c.farDist;
        EXPECT_EQ(p[11], 1);
        EXPECT_EQ(p[15], 0);
        float standard[16];
        perspectiveMatrix(0.55f, 0.41f, c.nearDist, c.farDist, false, standard);
        transform(standard, 0, 0, c.nearDist, clip);
        EXPECT_NEAR(clip[2] / clip[3], -1, 1e-4f) << c.farDist;
        transform(standard, 0, 0, c.farDist, clip);
        EXPECT_NEAR(clip[2] / clip[3], 1, 1e-4f) << c.farDist;
    }
}

TEST_F(CameraGL, TheNearPlaneFollowsTheEyeOnlyWithReversedDepth) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    Camera camera(0, 0, 0);
    camera.setup(640, 480, 45, 0.5f, 5000);
    // Standard depth: the near distance asked for stays, whatever the eye.
    camera.fitNearTo(0.03f);
    EXPECT_EQ(camera.nearDist, 0.5f);
    EXPECT_EQ(camera.leastNear(), 0.5f);

    ASSERT_EQ(DepthSetup::Init(viewport[2], viewport[3], true), DepthSetup::Mode::Reversed);
    camera.setup(640, 480, 45, 0.5f, 5000);
    struct Case {
        float clearance, nearDist;
    };
    const float least = 5000 * kLeastNearOfFar;
    for (const Case& c : {Case{10, 0.5f}, Case{1.0f, 0.5f}, Case{0.03f, 0.015f}, Case{0, least},
                          Case{-3, least}, Case{std::numeric_limits<float>::quiet_NaN(), 0.5f}}) {
        camera.fitNearTo(c.clearance);
        EXPECT_FLOAT_EQ(camera.nearDist, c.nearDist) << c.clearance;
        EXPECT_EQ(camera.requestedNear, 0.5f);
        float p[16], clip[4];
        glGetFloatv(GL_PROJECTION_MATRIX, p);
        transform(p, 0, 0, camera.nearDist, clip);
        EXPECT_NEAR(clip[2] / clip[3], 1, 1e-4f) << "the projection follows the plane";
    }
    EXPECT_FLOAT_EQ(camera.leastNear(), least);
    // A new field of view keeps the near distance asked for, not the fitted one.
    camera.fitNearTo(0.03f);
    camera.setFoV(60);
    EXPECT_EQ(camera.nearDist, 0.5f);
    DepthSetup::Shutdown();
}

TEST_F(CameraGL, SetFoVAndViewDistanceKeepTheRest) {
    Camera camera(0, 0, 0);
    camera.setup(1024, 768, 45, 0.5f, 5000);
    camera.setFoV(60);
    EXPECT_NEAR(camera.tanHalfY, 0.577350f, 1e-5f);
    EXPECT_EQ(camera.nearDist, 0.5f);
    EXPECT_EQ(camera.farDist, 5000);
    EXPECT_EQ(camera.screenWidth, 1024u);
    EXPECT_EQ(camera.screenHeight, 768u);
    camera.setViewDistance(1, 100);
    EXPECT_EQ(camera.fov, 60);
    EXPECT_EQ(camera.nearDist, 1);
    EXPECT_EQ(camera.farDist, 100);
    float p[16];
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    EXPECT_NEAR(p[5], 1 / 0.577350f, 1e-4f);
    EXPECT_NEAR(p[14], 2 * 100.0f * 1 / (1 - 100.0f), 1e-4f);
}

TEST_F(CameraGL, ApplyLoadsTheInverseFrameAndThePlanes) {
    Camera camera(5, 6, 7);
    camera.setup(1024, 768, 45, 0.5f, 5000);
    camera.rotate(30, 1, 1, 0, false);
    camera.apply();
    float m[16], out[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    const Vector3& p = camera.position;
    const Vector3& f = camera.front;
    const Vector3& r = camera.right;
    transform(m, p.x, p.y, p.z, out);
    expectVec({out[0], out[1], out[2]}, 0, 0, 0);
    transform(m, p.x + 2 * f.x + 3 * r.x, p.y + 2 * f.y + 3 * r.y, p.z + 2 * f.z + 3 * r.z, out);
    expectVec({out[0], out[1], out[2]}, 3, 0, 2);
    // Planes follow the turned frame: a sphere straight ahead is inside.
    Vector3 ahead{p.x + 100 * f.x, p.y + 100 * f.y, p.z + 100 * f.z};
    EXPECT_EQ(camera.sphereInFrustum(ahead, 1), 1);
    EXPECT_EQ(camera.sphereInFrustum({p.x - 100 * f.x, p.y - 100 * f.y, p.z - 100 * f.z}, 1), 0);
}

TEST_F(CameraGL, RotateAboutOwnAndWorldAxes) {
    // Own y on the identity frame: glRotatef's sense turns front to +x.
    Camera plain(5, 6, 7);
    plain.rotate(90, 0, 1, 0, false);
    expectVec(plain.front, 1, 0, 0);
    expectVec(plain.right, 0, 0, -1);
    expectVec(plain.up, 0, 1, 0);
    expectVec(plain.position, 5, 6, 7);

    // Pitched down by 30 degrees, then turned about the world vertical: the
    // pitch stays.
    Camera world(5, 6, 7);
    world.rotate(30, 1, 0, 0, false);
    expectVec(world.front, 0, -0.5f, 0.866025f);
    world.rotate(90, 0, 1, 0, true);
    expectVec(world.front, 0.866025f, -0.5f, 0);
    expectVec(world.right, 0, 0, -1);
    expectVec(world.up, 0.5f, 0.866025f, 0);
    expectVec(world.position, 5, 6, 7);

    // The same turn about its own tilted up axis levels the view.
    Camera own(5, 6, 7);
    own.rotate(30, 1, 0, 0, false);
    own.rotate(90, 0, 1, 0, false);
    expectVec(own.front, 1, 0, 0);
    expectVec(own.right, 0, 0.5f, -0.866025f);
    expectVec(own.position, 5, 6, 7);
}

TEST_F(CameraGL, RotateLeavesTheMatrixStackAsItWas) {
    const float loaded[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1};
    glLoadMatrixf(loaded);
    GLint depthBefore = 0, depthAfter = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
    Camera camera(0, 0, 0);
    camera.rotate(45, 0, 0, 1, false);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
    EXPECT_EQ(depthBefore, depthAfter);
    float now[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, now);
    for (int i = 0; i < 16; i++) EXPECT_EQ(now[i], loaded[i]) << i;
    expectVec(camera.right, 0.707107f, 0.707107f, 0);
}

// The axis's length does not matter, only its direction: camrotate takes any
// float, from a ten-thousandth to near the largest float, and turns as about
// the same direction at length 1.
TEST_F(CameraGL, AnAxisOfAnyLengthTurnsAboutItsDirection) {
    const float scales[] = {1e-5f, 1e-30f, 1e30f, 3.4e38f};
    for (const bool world : {false, true}) {
        Camera reference(5, 6, 7);
        reference.rotate(90, 0, 1, 0, world);
        expectVec(reference.front, 1, 0, 0);
        reference.rotate(60, 1, 1, 0, world);
        for (const float scale : scales) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << (world ? " world" : " own"));
            Camera camera(5, 6, 7);
            camera.rotate(90, 0, scale, 0, world);
            expectVec(camera.front, 1, 0, 0);
            // A diagonal axis: near the largest float its length alone is
            // beyond a float.
            camera.rotate(60, scale, scale, 0, world);
            for (int i = 0; i < 16; ++i) EXPECT_NEAR(camera.matrix[i], reference.matrix[i], 1e-5f) << i;
        }
    }
}

TEST_F(CameraGL, RotateAboutNoAxisChangesNothing) {
    Camera camera(1, 2, 3);
    camera.rotate(30, 0, 1, 0, false);
    float before[16];
    std::copy(camera.matrix, camera.matrix + 16, before);
    camera.rotate(45, 0, 0, 0, false);
    camera.rotate(45, 0, 0, 0, true);
    for (int i = 0; i < 16; i++) EXPECT_EQ(camera.matrix[i], before[i]) << i;
}

// The main camera at the origin drawn from the external viewpoint into the
// 640 x 480 test window, read back pixel by pixel.
class FrustumDrawing : public CameraGL {
protected:
    Camera main{0, 0, 0};
    Camera outside{200, 400, -150};
    std::vector<unsigned char> pixels = std::vector<unsigned char>(640 * 480 * 4);

    void draw(float distance) {
        main.setup(640, 480, 45, 0.5f, 5000);
        main.apply();
        applyExternalView();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        main.drawFrustum(distance);
        glFinish();
        glReadPixels(0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

        // Where the outside camera sees a world point.
        outside.updateProjection(640, 480, 45, 0.5f, 5000);
        outside.rotate(-50, 0, 1, 0, false);
        outside.rotate(50, 1, 0, 0, false);
    }
    const unsigned char* pixelAt(const Vector3& world) {
        Vector3 w = outside.project(world);
        int x = static_cast<int>(w.x), y = static_cast<int>(w.y);
        EXPECT_TRUE(x >= 0 && x < 640 && y >= 0 && y < 480) << x << "," << y;
        x = std::clamp(x, 0, 639), y = std::clamp(y, 0, 479);
        return &pixels[(y * 640 + x) * 4];
    }
};

TEST_F(FrustumDrawing, BluePyramidAsLongAsAsked) {
    draw(100);
    const unsigned char* inside = pixelAt({0, 0, 50});
    EXPECT_GT(inside[2], 60);
    EXPECT_GT(inside[2], inside[0] + 30);
    EXPECT_GT(inside[1], inside[0]);
    const unsigned char* beyond = pixelAt({0, 0, 160});
    EXPECT_EQ(beyond[0] + beyond[1] + beyond[2], 0);
    const unsigned char* behind = pixelAt({0, 0, -60});
    EXPECT_EQ(behind[0] + behind[1] + behind[2], 0);
}

TEST_F(FrustumDrawing, LeavesBlendOnAndTheColourWhite) {
    draw(100);
    float color[4];
    glGetFloatv(GL_CURRENT_COLOR, color);
    for (float c : color) EXPECT_EQ(c, 1);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(FrustumDrawing, ExternalViewLooksDownAtTheOrigin) {
    draw(100);
    float m[16], out[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // The viewpoint is at the eye: (200, 400, -150) maps to the origin.
    transform(m, 200, 400, -150, out);
    expectVec({out[0], out[1], out[2]}, 0, 0, 0, 1e-3f);
    // Its front points down at 50 degrees.
    expectVec(outside.front, -0.492404f, -0.766044f, 0.413176f);
    // The main camera's origin is in front of it and inside the window.
    Vector3 origin = outside.project({0, 0, 0});
    EXPECT_GT(origin.z, 0);
    EXPECT_TRUE(origin.x > 0 && origin.x < 640 && origin.y > 0 && origin.y < 480);
}
