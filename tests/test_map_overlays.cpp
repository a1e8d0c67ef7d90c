// The scale bar, the compass and the legend drawn over a real map on the
// real rasteriser and read back from the frame: the bar's length against
// the ground the depth buffer shows at the screen's centre, the needle's
// direction, the legend's swatches against the colour record the map's VRT
// holds, and when each is on.
#include <gtest/gtest.h>


#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/MapOverlays.h"
#include "app/Overlay.h"
#include "base/MapColours.h"
#include "base/PngFile.h"
#include "camera/Pose.h"
#include "render/DepthSetup.h"
#include "render/GL.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"
#include "render/ShaderManager.h"
#include "support/MapFixtures.h"
#include "support/TestSupport.h"
#include "terrain/Terrain.h"

namespace {

using Lines = std::vector<std::string>;

constexpr int kSize = 256;
constexpr double kPixel = 30;
// A grid metre on the zone's central meridian is 0.9996 m on the ground.
constexpr double kGroundPerUnit = kPixel * 0.9996;

int hills(int x, int z) {
    return int(20000 + 6000 * std::sin(x / 9.0) * std::cos(z / 13.0) + 3000 * std::sin((x + 2 * z) / 21.0));
}

// The map on UTM 32N about its central meridian, metres = sample * 0.05, and
// the colour record `items` in the VRT (none for an empty list).
void writeMap(const std::string& stem, const MapColours::Items& items, bool georeferenced = true) {
    const int side = kSize + 1;
    test::writeHeightmapRaw(stem, side, hills);
    if (!georeferenced) return;
    const double half = (kSize / 2 + 0.5) * kPixel;
    test::HeightmapVrt vrt;
    vrt.geoTransform = {500000 - half, kPixel, 0, 4800000 - half, 0, kPixel};
    vrt.epsg = 32632;
    vrt.scale = 0.05;
    vrt.unit = "m";
    vrt.metadata.assign(items.begin(), items.end());
    vrt.metadataDomain = MapColours::kDomain;
    test::writeHeightmapVrt(stem, side, vrt);
}

class MapOverlays : public ::testing::Test {
protected:
    std::unique_ptr<test::ScopedWorkDir> dir;
    Camera& camera = AppState.camera;
    int width = 0, height = 0;
    GLdouble model[16], projection[16];
    GLint viewport[4];
    float centreDepth = 1;
    std::vector<unsigned char> pixels;

    void SetUp() override {
        VELN_REQUIRE_GL();
        dir = std::make_unique<test::ScopedWorkDir>("map-overlays");
        MaterialManager::UnloadAll();
        MaterialManager::Init();
        test::writeTerrainDrawingFiles();
        AppState.terrainSettings = TerrainSettings{};
        AppState.terrainSettings.drawMarkerBox = false;
        AppState.terrain.reset();
        forgetGuideChoices();
        glGetIntegerv(GL_VIEWPORT, viewport);
        width = viewport[2], height = viewport[3];
        // The standard depth, in the window: the test reads it back.
        DepthSetup::Init(width, height, false);
        camera.setup(unsigned(width), unsigned(height), 45, 0.5f, 5000);
        glFogf(GL_FOG_DENSITY, 0.004f);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override {
        AppState.terrain.reset();
        forgetGuideChoices();
        DepthSetup::Shutdown();
        glFogf(GL_FOG_DENSITY, 0);
        MaterialManager::UnloadAll();
        MaterialManager::Init();
        ShaderManager::Shutdown();
        ShaderManager::registry().clear();
        RenderState::DisableFragmentProgram();
        RenderState::record().boundFragmentProgram = 0;
        AppState.terrainSettings = TerrainSettings{};
        camera.position = {0, 0, 0};
    }

    // The frame as the frame pass draws it, the guides over the scene.
    void frame(const char* picture = nullptr) {
        Terrain& terrain = *AppState.terrain;
        DepthSetup::BeginScene();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.apply();
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        terrain.Cull();
        terrain.Render();
        DepthSetup::PresentScene();
        glFinish();
        glReadPixels(width / 2, height / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &centreDepth);
        begin2D();
        drawMapGuides();
        end2D();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glFinish();
        pixels.assign(size_t(width) * height * 3, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        if (picture) {
            // Rows from the top, as the picture is seen.
            std::vector<unsigned char> rows(pixels.size());
            const size_t row = size_t(width) * 3;
            for (int y = 0; y < height; ++y)
                std::copy_n(&pixels[size_t(height - 1 - y) * row], row, &rows[size_t(y) * row]);
            std::string error;
            writePngFile(picture, width, height, rows.data(), error);
        }
    }
    // The pixel at (x, y) from the top left.
    const unsigned char* at(int x, int y) const { return &pixels[(size_t(height - 1 - y) * width + x) * 3]; }

    // Where the ray through window point (wx, wy) (GL's, from the bottom)
    // meets the level plane y = level.
    bool onLevel(double wx, double wy, double level, double& x, double& z) const {
        double nx, ny, nz, fx, fy, fz;
        if (!gluUnProject(wx, wy, 0, model, projection, viewport, &nx, &ny, &nz) ||
            !gluUnProject(wx, wy, 1, model, projection, viewport, &fx, &fy, &fz) || fy == ny)
            return false;
        const double t = (level - ny) / (fy - ny);
        x = nx + t * (fx - nx);
        z = nz + t * (fz - nz);
        return true;
    }

    void pose(double heading, double pitch, double above) {
        Terrain& terrain = *AppState.terrain;
        camera.position = {0, terrain.HeightAt(0, 0, -1) + float(above), 0};
        setCameraAngles(camera, heading, pitch);
        terrain.SettleLevels();
    }
};

const MapColours::Items kRamp = {{"look", "ramp"},
                                 {"stops", "4"},
                                 {"stop1", "120 20 180 40"},
                                 {"stop2", "400 230 40 40"},
                                 {"stop3", "700 40 60 220"},
                                 {"stop4", "990 250 250 0"}};

}  // namespace

// The ground the depth buffer shows at the centre, measured level across
// the bar's pixels, is the bar's length within 5 %, at three headings and
// heights.
TEST_F(MapOverlays, TheScaleBarsLengthIsTheGroundItSpansAtTheCentre) {
    writeMap("hills", kRamp);
    ASSERT_TRUE(test::hasLine(test::runLine("terloadmap hills.raw 256 16"), "Georeference hills.vrt loaded"));
    const char* pictureDir = std::getenv("VELN_GUIDE_PICTURES");
    const struct {
        double heading, pitch, above;
    } poses[] = {{0, -90, 120}, {135, -40, 30}, {250, -18, 8}};
    for (const auto& p : poses) {
        pose(p.heading, p.pitch, p.above);
        const std::string where = "heading " + std::to_string(int(p.heading));
        const std::string picture = pictureDir ? std::string(pictureDir) + "/scale" + std::to_string(int(p.heading)) + ".png" : "";
        frame(pictureDir ? picture.c_str() : nullptr);
        const GuideLayout& layout = lastGuideLayout();
        ASSERT_TRUE(layout.scaleDrawn) << where;
        ASSERT_TRUE(layout.bar.shown) << where;
        ASSERT_LT(centreDepth, 1.0f) << "no ground at the centre, " << where;
        // The bar's white run along its middle row.
        const int row = int((layout.barTop + layout.barBottom) / 2);
        int x = int(layout.barLeft);
        while (x < width && at(x, row)[0] < 250) ++x;
        const int start = x;
        while (x < width && at(x, row)[0] >= 250 && at(x, row)[1] >= 250 && at(x, row)[2] >= 250) ++x;
        const int barPixels = x - start;
        EXPECT_NEAR(barPixels, layout.bar.pixels, 1.5) << where;
        EXPECT_NEAR(start, layout.barLeft, 1) << where;
        // Black beyond its end: the bar is framed.
        EXPECT_LT(at(x + 1, row)[0], 10) << where;
        // The centre's ground point from the depth buffer, and the ground
        // between the rays half the bar either side of it.
        double cx, cy, cz;
        ASSERT_TRUE(gluUnProject(width / 2.0, height / 2.0, centreDepth, model, projection, viewport, &cx, &cy, &cz));
        double x0, z0, x1, z1;
        ASSERT_TRUE(onLevel(width / 2.0 - barPixels / 2.0, height / 2.0, cy, x0, z0));
        ASSERT_TRUE(onLevel(width / 2.0 + barPixels / 2.0, height / 2.0, cy, x1, z1));
        const double metres = std::hypot(x1 - x0, z1 - z0) * kGroundPerUnit;
        EXPECT_NEAR(metres, layout.bar.length, 0.05 * layout.bar.length) << where << ": " << layout.bar.label;
        // The label says the same length.
        const std::string label = layout.bar.label;
        const double number = std::atof(label.c_str());
        const bool km = label.find(" km") != std::string::npos;
        EXPECT_TRUE(km || label.find(" m") != std::string::npos) << label;
        EXPECT_DOUBLE_EQ(number * (km ? 1000 : 1), layout.bar.length) << label;
    }
}

// Each swatch of the legend shows its stop's colour, highest first.
TEST_F(MapOverlays, TheLegendsSwatchesShowTheRampsStops) {
    writeMap("ramp", kRamp);
    ASSERT_TRUE(test::hasLine(test::runLine("terloadmap ramp.raw 256 16"), "Georeference ramp.vrt loaded"));
    pose(30, -50, 40);
    frame(std::getenv("VELN_GUIDE_PICTURES") ? (std::string(std::getenv("VELN_GUIDE_PICTURES")) + "/legend.png").c_str()
                                              : nullptr);
    const GuideLayout& layout = lastGuideLayout();
    ASSERT_TRUE(layout.legendDrawn);
    ASSERT_NE(layout.legend, nullptr);
    ASSERT_TRUE(layout.legend->message.empty()) << layout.legend->message;
    const int expected[4][4] = {{990, 250, 250, 0}, {700, 40, 60, 220}, {400, 230, 40, 40}, {120, 20, 180, 40}};
    ASSERT_EQ(layout.legend->rows.size(), 4u);
    ASSERT_EQ(layout.swatches.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(layout.legend->rows[size_t(i)].metres, expected[i][0]);
        const GuideLayout::Swatch& s = layout.swatches[size_t(i)];
        const unsigned char* p = at(int(s.x / 100 * width), int(s.y / 100 * height));
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], expected[i][c + 1], 1) << "stop " << expected[i][0] << " channel " << c;
    }
}

// Straight down the needle's red half points to north on the screen: up
// heading north, left heading east; tilted, along the needle the overlay
// worked out.
TEST_F(MapOverlays, TheCompassNeedlePointsNorth) {
    writeMap("north", kRamp);
    test::runLine("terloadmap north.raw 256 16");
    const struct {
        double heading, pitch;
        double dx, dy;  // north on the screen, y down; 0 where it is not known here
    } cases[] = {{0, -90, 0, -1}, {90, -90, -1, 0}, {180, -90, 0, 1}, {200, -35, 0, 0}};
    for (const auto& c : cases) {
        pose(c.heading, c.pitch, 40);
        frame();
        const GuideLayout& layout = lastGuideLayout();
        ASSERT_TRUE(layout.compassDrawn);
        ASSERT_TRUE(layout.needle.known);
        double sx = 0, sy = 0;
        int red = 0;
        const int r = int(layout.compassRadius) + 2;
        for (int y = int(layout.compassY) - r; y <= int(layout.compassY) + r; ++y)
            for (int x = int(layout.compassX) - r; x <= int(layout.compassX) + r; ++x) {
                const unsigned char* p = at(x, y);
                if (p[0] > 180 && p[1] < 60 && p[2] < 60) {
                    sx += x - layout.compassX;
                    sy += y - layout.compassY;
                    ++red;
                }
            }
        ASSERT_GT(red, 20) << c.heading;
        const double angle = std::atan2(sy, sx) * 180 / M_PI;
        const double dx = c.dx || c.dy ? c.dx : layout.needle.x, dy = c.dx || c.dy ? c.dy : -layout.needle.y;
        const double wanted = std::atan2(dy, dx) * 180 / M_PI;
        EXPECT_LT(std::fabs(std::remainder(angle - wanted, 360.0)), 5) << "heading " << c.heading;
    }
    // Heading 200 looks south-south-west: north lies behind and to the right.
    EXPECT_GT(lastGuideLayout().needle.x, 0.2);
    EXPECT_LT(lastGuideLayout().needle.y, -0.2);
}

// On over a placed map, off over others, until a command chooses; the
// command says so as every switch does, and a legend that cannot be drawn
// says why.
TEST_F(MapOverlays, OnOverPlacedMapsUntilSwitched) {
    writeMap("placed", kRamp);
    writeMap("plain", {}, false);
    test::runLine("terloadmap plain.raw 256 16");
    for (MapGuide g : {MapGuide::Scale, MapGuide::Compass, MapGuide::Legend}) EXPECT_FALSE(guideShown(g));
    pose(0, -90, 60);
    frame();
    EXPECT_FALSE(lastGuideLayout().scaleDrawn);
    EXPECT_FALSE(lastGuideLayout().compassDrawn);
    EXPECT_FALSE(lastGuideLayout().legendDrawn);
    test::runLine("terloadmap placed.raw 256 16");
    for (MapGuide g : {MapGuide::Scale, MapGuide::Compass, MapGuide::Legend}) EXPECT_TRUE(guideShown(g));
    pose(0, -90, 60);
    frame();
    EXPECT_TRUE(lastGuideLayout().scaleDrawn);
    EXPECT_TRUE(lastGuideLayout().compassDrawn);
    EXPECT_TRUE(lastGuideLayout().legendDrawn);

    EXPECT_EQ(test::runLine("drawscale"), (Lines{" : drawscale", "Scale bar disabled", ""}));
    EXPECT_EQ(test::runLine("drawcompass"), (Lines{" : drawcompass", "Compass disabled", ""}));
    EXPECT_EQ(test::runLine("drawcompass"), (Lines{" : drawcompass", "Compass enabled", ""}));
    test::runLine("terloadmap plain.raw 256 16");
    // Chosen: kept over the next map; the legend follows the map still.
    EXPECT_FALSE(guideShown(MapGuide::Scale));
    EXPECT_TRUE(guideShown(MapGuide::Compass));
    EXPECT_FALSE(guideShown(MapGuide::Legend));
    EXPECT_EQ(test::runLine("drawlegend"),
              (Lines{" : drawlegend", "Legend enabled",
                     "No legend: this map's heights are not in metres (no georeferencing .vrt)", ""}));
    pose(0, -90, 60);
    frame();
    EXPECT_TRUE(lastGuideLayout().legendDrawn);
    EXPECT_TRUE(lastGuideLayout().swatches.empty());
    // Over the plain map the bar is in world units, the compass on the grid.
    test::runLine("drawscale");
    frame();
    ASSERT_TRUE(lastGuideLayout().bar.shown);
    EXPECT_NE(std::string(lastGuideLayout().bar.label).find(" units"), std::string::npos);
}

// A record in the VRT that does not read: one ERROR line at load, the map
// and its georeference still loaded, the legend says why.
TEST_F(MapOverlays, ADamagedColourRecordIsReportedAndTheMapStillLoads) {
    writeMap("damaged", {{"look", "ramp"}, {"stops", "2"}, {"stop1", "10 1 2 3"}});
    const Lines lines = test::runLine("terloadmap damaged.raw 256 16");
    EXPECT_TRUE(test::hasLine(lines, "ERROR: Colour record of damaged.vrt not used for the legend: stop2 is missing"));
    EXPECT_TRUE(test::hasLine(lines, "Georeference damaged.vrt loaded"));
    ASSERT_TRUE(AppState.terrain->Map().georeference.placed);
    EXPECT_EQ(currentLegend().message,
              "No legend: the colour record of damaged.vrt does not read: stop2 is missing");
}
