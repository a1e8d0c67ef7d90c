// Absolute view direction (heading from north, pitch), the pose lines that
// campos prints and savepose writes, the position line's text, and the
// commands around them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/AppState.h"
#include "app/PositionLine.h"
#include "camera/Camera.h"
#include "camera/Pose.h"
#include "console/Console.h"
#include "support/TestSupport.h"
#include "terrain/Terrain.h"

namespace {

using Lines = std::vector<std::string>;

Lines run(const std::string& line) { return test::runLine(line); }

void expectAxis(const Vector3& v, double x, double y, double z, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-6) << what;
    EXPECT_NEAR(v.y, y, 1e-6) << what;
    EXPECT_NEAR(v.z, z, 1e-6) << what;
}

double dot(const Vector3& a, const Vector3& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }

}  // namespace

TEST(Pose, HeadingRunsClockwiseFromNorthAndPitchUpFromTheHorizon) {
    struct Case {
        double heading, pitch;
        double front[3];
        double right[3];
    } cases[] = {
        {0, 0, {0, 0, 1}, {1, 0, 0}},     // north: +z, right hand east
        {90, 0, {1, 0, 0}, {0, 0, -1}},   // east
        {180, 0, {0, 0, -1}, {-1, 0, 0}}, // south
        {270, 0, {-1, 0, 0}, {0, 0, 1}},  // west
        {0, 30, {0, 0.5, 0.8660254}, {1, 0, 0}},
        {45, -90, {0, -1, 0}, {0.7071068, 0, -0.7071068}},
    };
    for (const Case& c : cases) {
        Camera camera(1, 2, 3);
        setCameraAngles(camera, c.heading, c.pitch);
        expectAxis(camera.front, c.front[0], c.front[1], c.front[2], "front");
        expectAxis(camera.right, c.right[0], c.right[1], c.right[2], "right");
        // Orthonormal and left-handed like the identity frame: up = front x right.
        EXPECT_NEAR(dot(camera.up, camera.front), 0, 1e-6);
        EXPECT_NEAR(dot(camera.up, camera.right), 0, 1e-6);
        EXPECT_NEAR(dot(camera.up, camera.up), 1, 1e-6);
        EXPECT_GE(camera.up.y, -1e-6);  // roll 0: never upside down
        EXPECT_EQ(camera.position.x, 1);
        const PoseAngles back = cameraAngles(camera);
        EXPECT_NEAR(back.heading, c.heading, 1e-4) << c.heading << " " << c.pitch;
        EXPECT_NEAR(back.pitch, c.pitch, 1e-4);
    }
    // Beyond straight up or down the pitch is held there.
    Camera camera(0, 0, 0);
    setCameraAngles(camera, 10, 120);
    EXPECT_NEAR(cameraAngles(camera).pitch, 90, 1e-4);
}

TEST(Pose, TheFrameMatchesTurningTheCameraAsTheMouseDoes) {
    VELN_REQUIRE_GL();
    Camera turned(0, 0, 0);
    turned.rotate(135, 0, 1, 0, true);  // mouse yaw: about the world's vertical
    turned.rotate(20, 1, 0, 0, false);  // mouse down: pitch about its own right axis
    Camera set(0, 0, 0);
    setCameraAngles(set, 135, -20);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(turned.matrix[i], set.matrix[i], 1e-5f) << i;
}

TEST(Pose, PrintedLinesRebuildTheSameFrameBitForBit) {
    Camera camera(-200, 40, -300);
    setCameraAngles(camera, 135, -20);
    char lines[256];
    ASSERT_TRUE(formatPoseLines(camera, lines, sizeof lines));
    EXPECT_STREQ(lines, "camsetposition -200 40 -300\ncamsetangles 135 -20\n");
    EXPECT_FALSE(formatPoseLines(camera, lines, 20));

    // Any pose set with up to three decimals, run back through the
    // console's own commands, comes back bit for bit; one with angles of any
    // precision within a float's step on each axis.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> heading(0, 360), pitch(-89, 89), place(-3000, 3000);
    for (int i = 0; i < 400; ++i) {
        const bool shortAngles = i % 2 == 0;
        const double scale = std::pow(10.0, i % 4);
        double h = heading(random), p = pitch(random);
        if (shortAngles) h = std::round(h * scale) / scale, p = std::round(p * scale) / scale;
        Camera& live = AppState.camera;
        live.position = {float(place(random)), float(place(random) / 20), float(place(random))};
        setCameraAngles(live, h, p);
        float before[16];
        std::memcpy(before, live.matrix, sizeof before);
        ASSERT_TRUE(formatPoseLines(live, lines, sizeof lines));
        std::string text = lines;
        const size_t split = text.find('\n');
        setCameraAngles(live, 0, 0);
        live.position = {0, 0, 0};
        run(text.substr(0, split));
        run(text.substr(split + 1, text.size() - split - 2));
        if (shortAngles)
            EXPECT_EQ(std::memcmp(before, live.matrix, sizeof before), 0) << text;
        else
            for (int k = 0; k < 16; ++k) EXPECT_NEAR(before[k], live.matrix[k], k >= 12 ? 0 : 3e-7) << k << text;
    }
    setCameraAngles(AppState.camera, 0, 0);
    AppState.camera.position = {0, 0, 0};
}

TEST(Pose, CommandsSetPrintAndSaveThePose) {
    test::ScopedWorkDir dir("pose");
    Camera& camera = AppState.camera;
    run("camsetposition -200 40 -300");
    EXPECT_EQ(run("camsetangles 135 -20"), (Lines{" : camsetangles 135 -20 ", ""}));
    EXPECT_NEAR(cameraAngles(camera).heading, 135, 1e-4);
    EXPECT_NEAR(cameraAngles(camera).pitch, -20, 1e-4);
    EXPECT_EQ(run("campos"), (Lines{" : campos", "camsetposition -200 40 -300", "camsetangles 135 -20", ""}));
    char world[128], real[128];
    formatPositionLines(readPosition(), world, sizeof world, real, sizeof real);
    EXPECT_STREQ(world, "X -200.0  Y 40.0  Z -300.0   Heading 135.0  Pitch -20.0");

    const std::string saved = "# Pose saved by savepose; savepose may replace this file.\n"
                              "camsetposition -200 40 -300\ncamsetangles 135 -20\n";
    EXPECT_EQ(run("savepose home"), (Lines{" : savepose home ", "Pose saved to home.csf", ""}));
    EXPECT_EQ(test::readFile("home.csf"), saved);
    // Its own file is replaced; the saved pose restores the camera.
    run("camsetangles 10 5");
    EXPECT_EQ(run("savepose home")[1], "Pose saved to home.csf");
    run("camsetangles 135 -20");
    run("script home");
    EXPECT_NEAR(cameraAngles(camera).heading, 10, 1e-4);

    // Files it did not write stay as they are.
    struct Foreign {
        const char* name;
        std::string contents;
    } foreign[] = {
        {"notes.csf", "terloadmap big.raw 4096 64\n"},
        {"extra.csf", saved + "terloadmap big.raw 4096 64\n"},
        {"empty.csf", ""},
        {"Mixed.csf", "camsetposition 1 2 3\ncamsetangles 1 2\n"},
    };
    for (const Foreign& f : foreign) {
        test::writeFile(f.name, f.contents);
        std::string typed = f.name;
        std::transform(typed.begin(), typed.end(), typed.begin(), ::tolower);
        const std::string base = typed.substr(0, typed.size() - 4);
        EXPECT_EQ(run("savepose " + base)[1],
                  "ERROR: " + typed + " exists and was not written by savepose, not replacing it")
            << f.name;
        EXPECT_EQ(test::readFile(f.name), f.contents);
    }
    std::filesystem::create_directory("folder.csf");
    EXPECT_EQ(run("savepose folder")[1], "ERROR: folder.csf exists and was not written by savepose, not replacing it");
    EXPECT_EQ(mkfifo("pipe.csf", 0600), 0);
    EXPECT_EQ(run("savepose pipe")[1], "ERROR: pipe.csf exists and was not written by savepose, not replacing it");
    // A directory that cannot be written: an error, nothing left behind.
    EXPECT_EQ(run("savepose nowhere/pose")[1], "ERROR: Could not write pose file nowhere/pose.csf");

    EXPECT_EQ(run("drawposition")[1], "Position disabled");
    EXPECT_FALSE(AppState.drawPosition);
    EXPECT_EQ(run("drawposition")[1], "Position enabled");
    EXPECT_EQ(run("camgoto 44.5 -71.25")[1],
              "ERROR: camgoto needs a map with georeference (NAME.vrt beside NAME.raw)");
    setCameraAngles(camera, 0, 0);
    camera.position = {0, 0, 0};
}

// A pose that is not a number cannot be typed back: campos and savepose say so
// instead of writing "inf" or "nan", and a saved pose file stays as it was.
TEST(Pose, ANonFiniteCameraIsNeitherPrintedNorSaved) {
    test::ScopedWorkDir dir("pose");
    Camera& camera = AppState.camera;
    setCameraAngles(camera, 0, 0);
    camera.position = {1, 2, 3};
    ASSERT_EQ(run("savepose home")[1], "Pose saved to home.csf");
    const std::string saved = test::readFile("home.csf");
    struct Case {
        const char* what;
        int index;  // into the camera's matrix
        float value;
    } cases[] = {
        {"x infinite", 12, INFINITY},
        {"z below a float", 14, -INFINITY},
        {"front not a number", 8, NAN},
        {"right not a number", 1, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setCameraAngles(camera, 0, 0);
        camera.position = {1, 2, 3};
        camera.matrix[c.index] = c.value;
        char lines[256];
        EXPECT_FALSE(formatPoseLines(camera, lines, sizeof lines));
        EXPECT_EQ(run("campos"), (Lines{" : campos", "ERROR: Camera pose is not finite, not printing it", ""}));
        EXPECT_EQ(run("savepose home"),
                  (Lines{" : savepose home ", "ERROR: Camera pose is not finite, not saving it to home.csf", ""}));
        EXPECT_EQ(run("savepose other"),
                  (Lines{" : savepose other ", "ERROR: Camera pose is not finite, not saving it to other.csf", ""}));
        EXPECT_EQ(test::readFile("home.csf"), saved);
        EXPECT_FALSE(std::filesystem::exists("other.csf"));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
    setCameraAngles(camera, 0, 0);
    camera.position = {0, 0, 0};
}

TEST(PositionLine, WorldUnitsAndRealCoordinates) {
    PositionReadout r;
    r.x = -200;
    r.y = 40;
    r.z = -300;
    r.heading = 135;
    r.pitch = -20;
    char world[128], real[128];
    formatPositionLines(r, world, sizeof world, real, sizeof real);
    EXPECT_STREQ(world, "X -200.0  Y 40.0  Z -300.0   Heading 135.0  Pitch -20.0");
    EXPECT_STREQ(real, "");
    r.overMap = true;
    r.aboveGround = 12.25f;
    r.aboveWater = -3.5f;
    formatPositionLines(r, world, sizeof world, real, sizeof real);
    EXPECT_STREQ(world, "X -200.0  Y 40.0  Z -300.0   Ground +12.2  Water -3.5   Heading 135.0  Pitch -20.0");
    // Heights in metres without a place (a map made from a raster without
    // coordinates).
    r.metres = true;
    r.altitude = 1234.4;
    r.groundMetres = 88;
    r.waterMetres = -20;
    formatPositionLines(r, world, sizeof world, real, sizeof real);
    EXPECT_STREQ(real, "Alt 1234 m   Ground +88 m  Water -20 m");
    r.georeferenced = true;
    r.latitude = 44.123456;
    r.longitude = -71.5;
    formatPositionLines(r, world, sizeof world, real, sizeof real);
    EXPECT_STREQ(real, "Lat 44.12346  Lon -71.50000   Alt 1234 m   Ground +88 m  Water -20 m");
    // Cut at the buffer, never past it.
    char small[10];
    formatPositionLines(r, small, sizeof small, real, sizeof real);
    EXPECT_STREQ(small, "X -200.0 ");
}

// Huge coordinates keep the line within the window: past a million units a
// world number is written in scientific form, past 100 km metres in km and
// past 100 000 km in scientific form, so the world line grows no longer than
// the one of the widest numbers written in full, and neither line beyond 102
// characters (what fits a window's width in the viewer's font: about 980 of
// 1024 pixels, seen in a screenshot).
TEST(PositionLine, HugeCoordinatesStayWithinTheLine) {
    auto lines = [](float v, double m) {
        PositionReadout r;
        r.x = r.y = r.z = v;
        r.overMap = true;
        r.aboveGround = r.aboveWater = v;
        r.heading = 359.9;
        r.pitch = -90;
        r.metres = r.georeferenced = true;
        r.latitude = -89.99999;
        r.longitude = -179.99999;
        r.altitude = r.groundMetres = r.waterMetres = m;
        std::pair<std::string, std::string> out;
        char world[128], real[128];
        formatPositionLines(r, world, sizeof world, real, sizeof real);
        return std::make_pair(std::string(world), std::string(real));
    };
    const auto widest = lines(-999999.9f, -99999);
    ASSERT_LE(widest.first.size(), 102u) << widest.first;
    struct Case {
        float units;
        double metres;
        const char* worldHas;  // a number as written
        const char* realHas;
    } cases[] = {
        {1e30f, 1e30, "Y 1.00e+30", "Alt 1.0e+30 m"},
        {-3.4e38f, -1.7e308, "X -3.40e+38", "Ground -1.7e+308 m"},
        {1e6f, 1e5, "Z 1.00e+06", "Alt 100 km"},
        {999999.9f, 99999999, "X 999999.9", "Alt 100000 km"},
        {-25000.5f, 123456789, "X -25000.5", "Alt 1.2e+08 m"},
        {-2e7f, -5e6, "Ground -2.00e+07", "Water -5000 km"},
    };
    for (const Case& c : cases) {
        const auto [world, real] = lines(c.units, c.metres);
        SCOPED_TRACE(world + " / " + real);
        EXPECT_NE(world.find(c.worldHas), std::string::npos);
        EXPECT_NE(real.find(c.realHas), std::string::npos);
        EXPECT_LE(world.size(), widest.first.size());
        EXPECT_LE(real.size(), 102u);
    }
}

// Before the first frame the camera may stand where no frame lets it stay
// (off the map, under the ground): campos and savepose give the pose the
// frame clamps it to, which the camera then holds.
TEST(Pose, PosesBeforeTheFirstFrameAreThePoseTheCameraHolds) {
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("pose-clamp");
    AppState.terrain.reset();
    run("tercreatemap 64 16");
    ASSERT_TRUE(AppState.terrain && AppState.terrain->HasMap());
    Camera& camera = AppState.camera;
    struct Case {
        const char* set;
        float x, z;  // where the clamp puts the camera
    } cases[] = {
        {"camsetposition 1000 -50 1000", 32, 32},
        {"camsetposition -5000 -1 3", -32, 3},
        {"camsetposition 7 -100000 -40", 7, -32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        run(c.set);
        run("camsetangles 90 -10");
        const Lines printed = run("campos");
        ASSERT_EQ(printed.size(), 4u);
        EXPECT_EQ(camera.position.x, c.x);
        EXPECT_EQ(camera.position.z, c.z);
        EXPECT_GT(camera.position.y, AppState.terrain->HeightAt(c.x, c.z, 0));
        // What a frame's clamp does now changes nothing: the pose is held.
        const Vector3 held = camera.position;
        clampCameraToTerrain();
        EXPECT_EQ(camera.position.x, held.x);
        EXPECT_EQ(camera.position.y, held.y);
        EXPECT_EQ(camera.position.z, held.z);
        char lines[256];
        ASSERT_TRUE(formatPoseLines(camera, lines, sizeof lines));
        std::string text = lines;
        EXPECT_EQ(printed[1] + "\n" + printed[2] + "\n", text);
        run("savepose held");
        EXPECT_EQ(test::readFile("held.csf"), "# Pose saved by savepose; savepose may replace this file.\n" + text);
    }
    AppState.terrain.reset();
    camera.position = {0, 0, 0};
    setCameraAngles(camera, 0, 0);
}
