// Measuring on the map: the ground a ray meets, a pick through a cursor
// placed on a known sample, measure between known points, and the profile's
// CSV and picture, on a small georeferenced hill made here.
#include <gtest/gtest.h>

#include <sys/resource.h>


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Input.h"
#include "app/Measure.h"
#include "app/Overlay.h"
#include "app/ProfilePanel.h"
#include "app/Window.h"
#include "base/PngFile.h"
#include "camera/Pose.h"
#include "console/Console.h"
#include "render/DepthSetup.h"
#include "render/GL.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"
#include "render/ShaderManager.h"
#include "support/MapFixtures.h"
#include "support/TestSupport.h"
#include "terrain/GroundMeasure.h"
#include "terrain/LoadedMap.h"
#include "terrain/Terrain.h"

namespace {

using Lines = std::vector<std::string>;

constexpr int kMapSize = 64;
// UTM 19N, 30 m pixels, world (0, 0) on the zone's central meridian.
const double kUtm[6] = {500000 - 32.5 * 30, 30, 0, -32.5 * 30, 0, 30};
constexpr double kScale = 0.05, kOffset = 100;

// A hill off the centre on a tilted plain: every sample differs from its
// neighbours, so a pick one sample off shows in its height.
int hillSample(int x, int z) {
    const double dx = x - 36, dz = z - 28;
    return int(9000 + 6000 * std::exp(-(dx * dx + dz * dz) / 60) + 30 * x + 7 * z);
}

void writeHill(const std::string& stem, bool georeferenced = true) {
    const int side = kMapSize + 1;
    test::writeHeightmapRaw(stem, side, hillSample);
    if (!georeferenced) return;
    test::HeightmapVrt vrt;
    std::copy(std::begin(kUtm), std::end(kUtm), vrt.geoTransform.begin());
    vrt.epsg = 32619;
    vrt.scale = kScale;
    vrt.offset = kOffset;
    test::writeHeightmapVrt(stem, side, vrt);
}

void loadHill(LoadedMap& map, const std::string& stem) {
    ASSERT_TRUE(map.allocate(kMapSize));
    for (int z = 0; z <= kMapSize; ++z)
        for (int x = 0; x <= kMapSize; ++x) map.heights[size_t(z) * (kMapSize + 1) + x] = uint16_t(hillSample(x, z));
    std::string error;
    map.georeference = loadGeoreference(stem + ".vrt", kMapSize, error);
    ASSERT_TRUE(map.georeference.placed) << error;
}

// Bilinear sample under world (x, z), from the sample function itself.
double sampleAt(double x, double z) {
    const double fx = x + kMapSize / 2, fz = z + kMapSize / 2;
    const int ix = std::min(int(fx), kMapSize - 1), iz = std::min(int(fz), kMapSize - 1);
    const double ax = fx - ix, az = fz - iz;
    return (hillSample(ix, iz) * (1 - ax) + hillSample(ix + 1, iz) * ax) * (1 - az) +
           (hillSample(ix, iz + 1) * (1 - ax) + hillSample(ix + 1, iz + 1) * ax) * az;
}
double metresAt(double x, double z) { return sampleAt(x, z) * kScale + kOffset; }

// The first point a ray meets below the bilinear ground, by small steps.
bool marchRay(const HeightScale& heights, const double o[3], const double d[3], double hit[3]) {
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (double t = 0; t < 400; t += 0.0005) {
        const double x = o[0] + d[0] / length * t, y = o[1] + d[1] / length * t, z = o[2] + d[2] / length * t;
        if (std::fabs(x) > kMapSize / 2 || std::fabs(z) > kMapSize / 2) continue;
        if (y <= heights.worldOfSample(sampleAt(x, z))) {
            hit[0] = x, hit[1] = y, hit[2] = z;
            return true;
        }
    }
    return false;
}

// CSV rows of numbers after a header line.
std::vector<std::vector<double>> readCsvRows(const std::string& text, std::string& header) {
    std::vector<std::vector<double>> rows;
    std::istringstream in(text);
    std::getline(in, header);
    for (std::string line; std::getline(in, line);) {
        std::vector<double> row;
        std::istringstream fields(line);
        for (std::string f; std::getline(fields, f, ',');) row.push_back(std::stod(f));
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

TEST(GroundRay, MeetsTheFullResolutionGroundWhereSmallStepsDo) {
    LoadedMap map;
    ASSERT_TRUE(map.allocate(kMapSize));
    for (int z = 0; z <= kMapSize; ++z)
        for (int x = 0; x <= kMapSize; ++x) map.heights[size_t(z) * (kMapSize + 1) + x] = uint16_t(hillSample(x, z));
    // Exaggerated, as the viewer may stand the map: the ray meets the ground
    // as drawn, not as stored.
    const HeightScale heights{1, 3, 8.15f};
    struct Ray {
        double o[3], d[3];
    } rays[] = {
        {{4.0, 200, -3.0}, {0, -1, 0}},            // straight down
        {{-40, 90, -40}, {1, -0.6, 0.9}},          // from off the map, across the hill
        {{30, 60, 31}, {-1, -0.7, -0.8}},          // over the plain into the hill
        {{-10, 70, 20}, {0.3, -0.6, -1}},          // into the hill's flank
        {{0, 45, -31.5}, {0, -0.02, 1}},           // along a row, low
        {{-25, 45, -5}, {29, -3, 1}},              // low, to the hill's top
    };
    for (const Ray& r : rays) {
        double expected[3], hit[3];
        ASSERT_TRUE(marchRay(heights, r.o, r.d, expected)) << r.o[0];
        ASSERT_TRUE(castRayOnGround(map, heights, r.o, r.d, 5000, hit));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(hit[i], expected[i], 0.01) << i << " from " << r.o[0];
    }
    // Up into the sky, away from the map, and stopped short of the ground.
    const double o[3] = {0, 200, 0};
    double hit[3];
    const double up[3] = {0.1, 1, 0}, away[3] = {0, 0, -1}, down[3] = {0, -1, 0};
    EXPECT_FALSE(castRayOnGround(map, heights, o, up, 5000, hit));
    const double outside[3] = {0, 200, -50};
    EXPECT_FALSE(castRayOnGround(map, heights, outside, away, 5000, hit));
    EXPECT_FALSE(castRayOnGround(map, heights, o, down, 10, hit));
    const double nowhere[3] = {0, 0, 0};
    EXPECT_FALSE(castRayOnGround(map, heights, o, nowhere, 5000, hit));
}

TEST(GroundRay, ProfileAndMeasureFollowTheMapsHeights) {
    test::ScopedWorkDir dir("measure-core");
    writeHill("hill");
    LoadedMap map;
    loadHill(map, "hill");
    const HeightScale heights{};
    Measurement m;
    ASSERT_TRUE(measureBetween(map, heights, -20, -10, 25, 18, m));
    ASSERT_TRUE(m.metres);
    // The grid's 30 m pixels; UTM's scale on its central meridian is 0.9996.
    const double across = 30 * std::hypot(45.0, 28.0) / 0.9996;
    const double rise = metresAt(25, 18) - metresAt(-20, -10);
    EXPECT_NEAR(m.heightDifference, rise, 1e-6);
    EXPECT_NEAR(m.straight, std::hypot(across, rise), std::hypot(across, rise) * 0.002);
    double along = 0;
    for (int k = 1; k <= 20000; ++k) {
        const double t0 = (k - 1) / 20000.0, t1 = k / 20000.0;
        const double h0 = metresAt(-20 + 45 * t0, -10 + 28 * t0), h1 = metresAt(-20 + 45 * t1, -10 + 28 * t1);
        along += std::hypot(across / 20000, h1 - h0);
    }
    EXPECT_NEAR(m.alongGround, along, along * 0.002);
    EXPECT_GT(m.alongGround, m.straight);
    // Off the map: nothing measured.
    EXPECT_FALSE(measureBetween(map, heights, -20, -10, 40, 0, m));
}

namespace {

class MeasureView : public ::testing::Test {
protected:
    std::unique_ptr<test::ScopedWorkDir> dir;
    Camera& camera = AppState.camera;
    int width = 0, height = 0;

    void SetUp() override {
        VELN_REQUIRE_GL();
        dir = std::make_unique<test::ScopedWorkDir>("measure-view");
        MaterialManager::UnloadAll();
        MaterialManager::Init();
        test::writeTerrainDrawingFiles();
        AppState.terrainSettings = TerrainSettings{};
        AppState.terrainSettings.drawMarkerBox = false;
        AppState.terrain.reset();
        AppState.tracks.clear();
        AppState.measure = MeasureState{};
        AppState.profile = ProfileView{};
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        width = viewport[2], height = viewport[3];
        DepthSetup::Init(width, height, true);
        camera.setup(unsigned(width), unsigned(height), 45, 0.5f, 5000);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override {
        AppState.terrain.reset();
        AppState.tracks.clear();
        AppState.measure = MeasureState{};
        AppState.profile = ProfileView{};
        AppState.cursorFree = false;
        AppState.actions.clear();
        Window::SetCursorCaptured(false);
        DepthSetup::Shutdown();
        MaterialManager::UnloadAll();
        MaterialManager::Init();
        ShaderManager::Shutdown();
        ShaderManager::registry().clear();
        RenderState::DisableFragmentProgram();
        RenderState::record().boundFragmentProgram = 0;
        AppState.terrainSettings = TerrainSettings{};
        camera.position = {0, 0, 0};
    }

    // Where world (x, y, z) shows in the window, from its top left.
    bool windowPosition(double x, double y, double z, double& px, double& py) {
        camera.apply();
        GLdouble model[16], projection[16];
        GLint viewport[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        GLdouble wx, wy, wz;
        if (gluProject(x, y, z, model, projection, viewport, &wx, &wy, &wz) != GL_TRUE) return false;
        px = wx - viewport[0];
        py = viewport[3] - (wy - viewport[1]);
        return px >= 0 && py >= 0 && px < viewport[2] && py < viewport[3];
    }

    // Moves the camera along its right and up axes so that world (x, y, z),
    // seen at window (px, py), is seen at the nearest whole pixel.
    void nudgeOntoPixel(double x, double y, double z, double px, double py) {
        const float* m = camera.matrix;
        const double depth = (x - m[12]) * m[8] + (y - m[13]) * m[9] + (z - m[14]) * m[10];
        const double right = (px - std::round(px)) * 2 * depth * camera.tanHalfX / width;
        const double up = (py - std::round(py)) * 2 * depth * camera.tanHalfY / height;
        camera.position.x += float(m[0] * right - m[4] * up);
        camera.position.y += float(m[1] * right - m[5] * up);
        camera.position.z += float(m[2] * right - m[6] * up);
    }

    // Places the shown cursor at (px, py) and clicks the Pick binding, as a
    // user does: the press arrives, the next input pass acts on it.
    Lines clickAt(double px, double py) {
        AppState.actions = {{"Pick", KeyCodes::MouseButton0}};
        if (!AppState.cursorFree) {
            AppState.cursorFree = true;
            Window::SetCursorCaptured(false);
        }
        Window::SetCursorInWindow(px, py);
        test::markLog();
        mouseButtonCallback(0, 1);
        processInput();
        mouseButtonCallback(0, 0);
        processInput();
        return test::linesSinceMark();
    }
};

struct PickedPoint {
    double lat = 0, lon = 0, height = 0;
};

bool parsePick(const Lines& lines, PickedPoint& p) {
    for (const std::string& l : lines)
        if (std::sscanf(l.c_str(), "Lat %lf Lon %lf Height %lf m", &p.lat, &p.lon, &p.height) == 3) return true;
    return false;
}

struct Distances {
    double straight = 0, along = 0, rise = 0;
};

bool parseDistances(const Lines& lines, Distances& d) {
    for (const std::string& l : lines)
        if (std::sscanf(l.c_str(), "Distance %lf m straight, %lf m along the ground, height difference %lf m",
                        &d.straight, &d.along, &d.rise) == 3)
            return true;
    return false;
}

}  // namespace

TEST_F(MeasureView, APickOnAKnownSampleGivesItsHeightAndPlace) {
    writeHill("hill");
    ASSERT_TRUE(test::hasLine(test::runLine("terloadmap hill.raw 64 16"), "Georeference hill.vrt loaded"));
    Terrain& terrain = *AppState.terrain;
    const Georeference& geo = terrain.Map().georeference;
    // Samples on the hill's flank, the plain and its top; seen from a low
    // pose and from above, with the coarse level drawn (the pick reads the
    // full-resolution heights, not what is drawn).
    struct Sample {
        int x, z;
    } samples[] = {{36, 28}, {20, 40}, {45, 22}, {30, 33}};
    // Each camera pose relative to the sample picked: from above, and low
    // and to the side, looking down at it at a third of a right angle.
    struct Pose {
        float dx, dz, above, heading, pitch;
    } poses[] = {{3, -2, 20, 0, -90}, {-18, -4, 12, 100, -25}};
    terrain.SetUseLoD(false);
    terrain.SetLoD(3);
    int picked = 0;
    for (const float exaggeration : {1.0f, 3.0f}) {
        test::runLine("tersetexaggeration " + std::to_string(exaggeration));
        for (const Pose& pose : poses)
            for (const Sample& s : samples) {
                const double wx = s.x - 32, wz = s.z - 32;
                const double wy = terrain.Heights().worldOfSample(double(hillSample(s.x, s.z)));
                camera.position = {float(wx) + pose.dx, float(wy) + pose.above, float(wz) + pose.dz};
                setCameraAngles(camera, pose.heading, pose.pitch);
                // A sample behind the hill is not what the cursor shows.
                bool hidden = false;
                for (int k = 1; k < 2000 && !hidden; ++k) {
                    const double t = k / 2000.0, e[3] = {camera.position.x, camera.position.y, camera.position.z};
                    const double x = e[0] + (wx - e[0]) * t, y = e[1] + (wy - e[1]) * t, z = e[2] + (wz - e[2]) * t;
                    hidden = t < 0.99 && y < terrain.Heights().worldOfSample(sampleAt(x, z)) - 1e-3;
                }
                if (hidden) continue;
                ++picked;
                double px = 0, py = 0;
                ASSERT_TRUE(windowPosition(wx, wy, wz, px, py)) << s.x << "," << s.z;
                AppState.measure = MeasureState{};
                PickedPoint p;
                // The window's cursor stands on whole pixels: the camera is
                // moved across its view by the rest, which shifts the
                // sample's picture by exactly that.
                nudgeOntoPixel(wx, wy, wz, px, py);
                ASSERT_TRUE(windowPosition(wx, wy, wz, px, py));
                EXPECT_NEAR(px, std::round(px), 1e-3);
                EXPECT_NEAR(py, std::round(py), 1e-3);
                const Lines lines = clickAt(std::round(px), std::round(py));
                ASSERT_TRUE(parsePick(lines, p)) << (lines.empty() ? "nothing printed" : lines[0]) << " sample " << s.x
                                                 << "," << s.z << " pitch " << pose.pitch << " at " << px << "," << py
                                                 << " cursor " << [] {
                                                        double x = -1, y = -1;
                                                        Window::GetCursorInWindow(&x, &y);
                                                        return std::to_string(x) + "," + std::to_string(y);
                                                    }();
                // Within half a height step of the sample's metres.
                EXPECT_NEAR(p.height, hillSample(s.x, s.z) * kScale + kOffset, kScale / 2)
                    << "sample " << s.x << "," << s.z << " exaggeration " << exaggeration;
                // Within one sample of its place.
                double x = 0, z = 0;
                ASSERT_TRUE(latLonToWorld(geo, p.lat, p.lon, x, z));
                EXPECT_LT(std::hypot(x - wx, z - wz), 1.0) << s.x << "," << s.z;
                EXPECT_EQ(AppState.measure.picked, 1);
            }
    }
    // All but the one the exaggerated hill hides.
    EXPECT_GE(picked, 14);
}

TEST_F(MeasureView, TwoPicksMeasureAndMarkTheLineOnTheGround) {
    writeHill("hill");
    test::runLine("terloadmap hill.raw 64 16");
    Terrain& terrain = *AppState.terrain;
    camera.position = {0, terrain.HeightAt(0, 0, 0) + 70, 0};
    setCameraAngles(camera, 0, -90);
    const double a[2] = {-12, -6}, b[2] = {10, 9};
    double px, py;
    ASSERT_TRUE(windowPosition(a[0], terrain.HeightAt(float(a[0]), float(a[1]), -1), a[1], px, py));
    PickedPoint first;
    ASSERT_TRUE(parsePick(clickAt(px, py), first));
    ASSERT_TRUE(windowPosition(b[0], terrain.HeightAt(float(b[0]), float(b[1]), -1), b[1], px, py));
    const Lines lines = clickAt(px, py);
    Distances d;
    ASSERT_TRUE(parseDistances(lines, d)) << (lines.empty() ? "nothing" : lines.back());
    const double across = 30 * std::hypot(b[0] - a[0], b[1] - a[1]) / 0.9996;
    const double rise = metresAt(b[0], b[1]) - metresAt(a[0], a[1]);
    EXPECT_NEAR(d.rise, rise, 0.1);
    EXPECT_NEAR(d.straight, std::hypot(across, rise), std::hypot(across, rise) * 0.005);
    EXPECT_GE(d.along, d.straight - 0.1);

    // The two marks and the line between them, drawn after the ground.
    DepthSetup::BeginScene();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    camera.apply();
    terrain.Cull();
    terrain.Render();
    drawMeasureMarks(&terrain, camera.position.x, camera.position.y, camera.position.z);
    DepthSetup::PresentScene();
    glFinish();
    std::vector<unsigned char> pixels(size_t(width) * height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    int checked = 0, found = 0;
    for (int k = 0; k <= 20; ++k) {
        const double x = a[0] + (b[0] - a[0]) * k / 20, z = a[1] + (b[1] - a[1]) * k / 20;
        if (!windowPosition(x, terrain.HeightAt(float(x), float(z), -1), z, px, py)) continue;
        ++checked;
        bool yellow = false;
        for (int dy = -1; dy <= 1 && !yellow; ++dy)
            for (int dx = -1; dx <= 1 && !yellow; ++dx) {
                const int gx = int(px) + dx, gy = height - 1 - int(py) + dy;
                const unsigned char* p = &pixels[(size_t(gy) * width + gx) * 3];
                yellow = p[0] > 220 && p[1] > 200 && p[2] < 60;
            }
        found += yellow;
    }
    EXPECT_EQ(checked, 21);
    EXPECT_EQ(found, checked);

    // A third pick starts again; the profile is still the finished measure's.
    ASSERT_TRUE(windowPosition(0, terrain.HeightAt(0, 20, -1), 20, px, py));
    ASSERT_TRUE(parsePick(clickAt(px, py), first));
    EXPECT_EQ(AppState.measure.picked, 1);
    test::runLine("profile");
    ASSERT_TRUE(AppState.profile.shown);
    // From the first two picks: within the pixel the cursor stood on (a
    // pixel spans 0.12 units of ground from this height).
    const GroundProfile& profile = AppState.profile.profile;
    EXPECT_NEAR(profile.points.front().x, a[0], 0.3);
    EXPECT_NEAR(profile.points.front().z, a[1], 0.3);
    EXPECT_NEAR(profile.points.back().x, b[0], 0.3);
    EXPECT_NEAR(profile.points.back().z, b[1], 0.3);
}

TEST_F(MeasureView, MeasureGivesTheDistanceBetweenKnownPoints) {
    writeHill("hill");
    test::runLine("terloadmap hill.raw 64 16");
    const Georeference& geo = AppState.terrain->Map().georeference;
    struct Pair {
        double x0, z0, x1, z1;
    } pairs[] = {{-20, -10, 25, 18}, {-30, 30, 30, -30}, {4, 4, 4.5, 4.2}};
    for (const Pair& pr : pairs) {
        double lat0, lon0, lat1, lon1;
        ASSERT_TRUE(worldToLatLon(geo, pr.x0, pr.z0, lat0, lon0));
        ASSERT_TRUE(worldToLatLon(geo, pr.x1, pr.z1, lat1, lon1));
        char line[160];
        std::snprintf(line, sizeof line, "measure %.8f %.8f %.8f %.8f", lat0, lon0, lat1, lon1);
        const Lines lines = test::runLine(line);
        Distances d;
        ASSERT_TRUE(parseDistances(lines, d)) << line;
        const double across = 30 * std::hypot(pr.x1 - pr.x0, pr.z1 - pr.z0) / 0.9996;
        const double rise = metresAt(pr.x1, pr.z1) - metresAt(pr.x0, pr.z0);
        EXPECT_NEAR(d.straight, std::hypot(across, rise), std::hypot(across, rise) * 0.005) << line;
        EXPECT_NEAR(d.rise, rise, 0.01) << line;
        PickedPoint p;
        ASSERT_TRUE(parsePick(lines, p));
        EXPECT_NEAR(p.height, metresAt(pr.x0, pr.z0), 0.01);
    }
    // A point beyond the map: refused, the last measure kept.
    Lines lines = test::runLine("measure -0.1 -69 0.1 -69");
    EXPECT_TRUE(test::hasLine(lines, "ERROR: Measure: a point lies outside the map"));
    EXPECT_TRUE(AppState.measure.measured);
    lines = test::runLine("measure 95 -69 0 -69");
    EXPECT_TRUE(test::hasLine(lines, "ERROR: Measure: a point lies at no place of the map's coordinates"));

    // A map without a place measures in world units between world points.
    writeHill("plain", false);
    test::runLine("terloadmap plain.raw 64 16");
    lines = test::runLine("measure -10 0 20 0");
    double straight = 0, along = 0, rise = 0;
    bool said = false;
    for (const std::string& l : lines)
        said = said || std::sscanf(l.c_str(), "Distance %lf straight, %lf along the ground, height difference %lf",
                                   &straight, &along, &rise) == 3;
    ASSERT_TRUE(said);
    const HeightScale h = AppState.terrain->Heights();
    const double expectedRise = h.worldOfSample(sampleAt(20, 0)) - h.worldOfSample(sampleAt(-10, 0));
    EXPECT_NEAR(rise, expectedRise, 0.01);
    EXPECT_NEAR(straight, std::hypot(30.0, expectedRise), 0.01);
    // Its profile in world units too.
    test::runLine("profile");
    ASSERT_TRUE(AppState.profile.shown);
    test::runLine("profilesave plainwalk");
    std::string header;
    const auto rows = readCsvRows(test::readFile("plainwalk.csv"), header);
    EXPECT_EQ(header, "distance,x,z,height");
    ASSERT_GE(rows.size(), 30u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 4u);
        EXPECT_NEAR(row[0], row[1] + 10, 1e-3);
        EXPECT_NEAR(row[3], h.worldOfSample(sampleAt(row[1], row[2])), 1e-3);
    }
    EXPECT_TRUE(test::hasLine(lines, "X -10.00 Z 0.00 Height " +
                                         [&] {
                                             char t[32];
                                             std::snprintf(t, sizeof t, "%.2f",
                                                           h.worldOfSample(sampleAt(-10, 0)));
                                             return std::string(t);
                                         }() +
                                         " (world units)"));
}


TEST_F(MeasureView, ProfileSaveWritesTheHeightsAlongTheLineAndThePanel) {
    writeHill("hill");
    test::runLine("terloadmap hill.raw 64 16");
    const Georeference& geo = AppState.terrain->Map().georeference;
    Lines lines = test::runLine("profile");
    EXPECT_TRUE(test::hasLine(lines, "ERROR: Profile: no measure yet; pick two points or run measure first"));
    lines = test::runLine("profilesave early");
    EXPECT_TRUE(test::hasLine(lines, "ERROR: No profile to save: show one with profile first"));
    EXPECT_FALSE(std::filesystem::exists("early.csv"));

    double lat0, lon0, lat1, lon1;
    ASSERT_TRUE(worldToLatLon(geo, -25, -20, lat0, lon0));
    ASSERT_TRUE(worldToLatLon(geo, 28, 24, lat1, lon1));
    char line[160];
    std::snprintf(line, sizeof line, "measure %.8f %.8f %.8f %.8f", lat0, lon0, lat1, lon1);
    test::runLine(line);
    // An earlier line's text is not taken for the left-out track name.
    test::runLine("tersetbasemap nothing.tga");
    lines = test::runLine("profile");
    ASSERT_TRUE(AppState.profile.shown) << (lines.size() > 1 ? lines[1] : "");
    EXPECT_EQ(AppState.profile.title, "Measure");
    lines = test::runLine("profilesave hillwalk");
    EXPECT_TRUE(test::hasLine(lines, "Profile saved to hillwalk.csv (" +
                                         std::to_string(AppState.profile.profile.points.size()) + " points)"));
    std::string header;
    const auto rows = readCsvRows(test::readFile("hillwalk.csv"), header);
    EXPECT_EQ(header, "distance_m,lat,lon,height_m");
    // A row at least every sample crossed, 53 + 44 of them.
    ASSERT_GE(rows.size(), 90u);
    double previous = -1;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 4u);
        double x = 0, z = 0;
        ASSERT_TRUE(latLonToWorld(geo, row[1], row[2], x, z));
        EXPECT_NEAR(row[3], metresAt(x, z), 0.01) << "at " << row[0] << " m";
        EXPECT_GT(row[0], previous) << test::readFile("hillwalk.csv").substr(0, 400);
        previous = row[0];
    }
    EXPECT_NEAR(rows.back()[0], 30 * std::hypot(53.0, 44.0) / 0.9996, 30 * std::hypot(53.0, 44.0) * 0.005);

    // The panel's picture comes with the next frame's overlay.
    EXPECT_FALSE(std::filesystem::exists("hillwalk.png"));
    test::markLog();
    DepthSetup::PresentScene();
    glClearColor(0.3f, 0.3f, 0.3f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // As the viewer draws: back faces culled, the overlay's y turned down.
    glEnable(GL_CULL_FACE);
    begin2D();
    drawMeasureOverlay();
    end2D();
    glDisable(GL_CULL_FACE);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(test::hasLine(test::linesSinceMark(), "Profile panel saved to hillwalk.png"));
    int w = 0, h = 0;
    std::string rgb;
    ASSERT_TRUE(readPngFile("hillwalk.png", w, h, rgb));
    const PanelRect panel = profilePanelRect();
    EXPECT_NEAR(w, (panel.right - panel.left) / 100 * width, 2);
    EXPECT_NEAR(h, (panel.bottom - panel.top) / 100 * height, 2);
    // The ground's line, in its yellow, is in the picture.
    int yellow = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        yellow += (unsigned char)rgb[i] > 200 && (unsigned char)rgb[i + 1] > 170 && (unsigned char)rgb[i + 2] < 90;
    EXPECT_GT(yellow, w / 2);
    // The panel's own dark ground, not the grey frame behind it, left of
    // the height labels and under the distance labels.
    for (const auto& [x, y] : {std::pair{2, h / 2}, std::pair{w / 2, h - 3}, std::pair{w - 3, 3}}) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(&rgb[(size_t(y) * w + x) * 3]);
        EXPECT_LT(int(p[0]) + p[1] + p[2], 90) << x << "," << y;
    }

    // The cursor marker: the mouse over the plot's middle marks the point
    // half way along, on the panel and on the ground.
    AppState.cursorFree = true;
    Window::SetCursorCaptured(false);
    const PanelRect plot = profilePlotRect();
    Window::SetCursorInWindow((plot.left + plot.right) / 200 * width, (plot.top + plot.bottom) / 200 * height);
    drawMeasureMarks(AppState.terrain.get(), 0, 100, 0);
    const ProfileView& view = AppState.profile;
    ASSERT_GE(view.cursorIndex, 0);
    const double half = view.profile.points.back().distance / 2;
    EXPECT_NEAR(view.profile.points[size_t(view.cursorIndex)].distance, half, half * 0.03);
    ASSERT_EQ(view.cursorMark.lines.size(), 1u);
    EXPECT_EQ(view.cursorMark.lines[0].x[0], view.profile.points[size_t(view.cursorIndex)].x);
    // Off the plot the marker stays where it was.
    Window::SetCursorInWindow(5, 5);
    const int marked = view.cursorIndex;
    drawMeasureMarks(AppState.terrain.get(), 0, 100, 0);
    EXPECT_EQ(view.cursorIndex, marked);

    // Neither file is written over.
    lines = test::runLine("profilesave hillwalk.csv");
    EXPECT_TRUE(test::hasLine(lines, "ERROR: Profile file hillwalk.csv exists, not overwriting it"));
    test::writeFile("other.png", "mine");
    lines = test::runLine("profilesave other");
    EXPECT_TRUE(test::hasLine(lines, "ERROR: Profile file other.png exists, not overwriting it"));
    EXPECT_FALSE(std::filesystem::exists("other.csv"));
    EXPECT_EQ(test::readFile("other.png"), "mine");
    // A folder that is not there: the write fails and says so, nothing left.
    lines = test::runLine("profilesave nowhere/walk");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("ERROR: Profile nowhere/walk.csv not written: ", 0), 0u) << lines[1];
    EXPECT_TRUE(AppState.profile.pendingPicture.empty());
    // A file-size limit (as a full disk): the system's reason, nothing left.
    {
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit lower = saved;
        lower.rlim_cur = 200;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lower), 0);
        lines = test::runLine("profilesave limited");
        setrlimit(RLIMIT_FSIZE, &saved);
    }
    EXPECT_TRUE(test::hasLine(lines, "ERROR: Profile limited.csv not written: File too large")) << lines.back();
    EXPECT_FALSE(std::filesystem::exists("limited.csv"));
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_EQ(entry.path().filename().string().find("limited"), std::string::npos) << entry.path();
    EXPECT_TRUE(AppState.profile.pendingPicture.empty());
}

TEST_F(MeasureView, AProfileOfALoadedTrackByItsTypedName) {
    writeHill("hill");
    test::runLine("terloadmap hill.raw 64 16");
    const Georeference& geo = AppState.terrain->Map().georeference;
    std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>Up the Hill</name><trkseg>\n";
    for (const auto& [x, z] : std::vector<std::pair<double, double>>{{-28, -20}, {0, 0}, {4, -4}, {20, 10}}) {
        double lat, lon;
        ASSERT_TRUE(worldToLatLon(geo, x, z, lat, lon));
        char point[96];
        std::snprintf(point, sizeof point, "<trkpt lat=\"%.10f\" lon=\"%.10f\"></trkpt>\n", lat, lon);
        gpx += point;
    }
    test::writeFile("walk.gpx", gpx + "</trkseg></trk>\n</gpx>\n");
    test::runLine("terloadtrack walk.gpx");
    ASSERT_EQ(AppState.tracks.lines.size(), 1u);
    Lines lines = test::runLine("profile downthehill");
    EXPECT_TRUE(test::hasLine(lines, "ERROR: Profile: no loaded track is named downthehill"));
    for (const char* typed : {"profile upthehill", "profile up"}) {
        AppState.profile = ProfileView{};
        lines = test::runLine(typed);
        ASSERT_TRUE(AppState.profile.shown) << typed;
        EXPECT_EQ(AppState.profile.title, "Up the Hill");
    }
    const TrackStatistics s = trackStatistics(AppState.tracks.lines[0], AppState.terrain->Map());
    const GroundProfile& p = AppState.profile.profile;
    EXPECT_NEAR(p.ascent, s.ascentM, s.ascentM * 0.01);
    EXPECT_NEAR(p.descent, s.descentM, s.descentM * 0.01);
    EXPECT_NEAR(p.alongGround / 1000, s.lengthKm, s.lengthKm * 0.01);
    char summary[200];
    std::snprintf(summary, sizeof summary,
                  "Profile of Up the Hill: %.2f km along the ground, ascent %.0f m, descent %.0f m, lowest %.0f m, "
                  "highest %.0f m",
                  p.alongGround / 1000, p.ascent, p.descent, p.lowest, p.highest);
    EXPECT_TRUE(test::hasLine(lines, summary));
    // Another map drops the profile with the track.
    writeHill("other");
    test::runLine("terloadmap other.raw 64 16");
    drawMeasureMarks(AppState.terrain.get(), 0, 100, 0);
    EXPECT_FALSE(AppState.profile.shown);
}
