// Water where the data has it, drawn by the real rasteriser: rasters made
// here with GDAL, imported by the project's importer as a user would, loaded
// by their start scripts and drawn with and without the water. An inland
// raster (lowest point 120 m, not square) shows no water anywhere, looking
// low across its edge or straight down on it; a coast with its sea at 0 m
// and one with its sea as nodata get water over the whole sea, seen low
// toward the far plane and from above, and none over the land (and so does
// one whose sea floor the data measures); camgoto to a
// point at sea arrives above the water, and the position line measures from
// it; a lake the data holds flat at 250 m is water at 250 m. A map of ours
// without a water file keeps the one plane everywhere.
#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/CameraHeights.h"
#include "app/MapGeoreference.h"
#include "app/PositionLine.h"
#include "camera/Camera.h"
#include "console/Console.h"
#include "render/DepthSetup.h"
#include "render/GL.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"
#include "render/ShaderManager.h"
#include "support/TestSupport.h"
#include "terrain/Georeference.h"
#include "terrain/Terrain.h"

namespace fs = std::filesystem;

namespace {

struct Rgb {
    unsigned char r, g, b;
    int distance(const Rgb& o) const { return std::abs(r - o.r) + std::abs(g - o.g) + std::abs(b - o.b); }
};

constexpr double kPixel = 30;  // metres
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A GeoTIFF in UTM 33 N of `width` x `height` pixels of kPixel metres.
void writeRaster(const std::string& name, int width, int height, const std::function<double(int, int)>& value,
                 bool withNodata = false) {
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    ASSERT_NE(driver, nullptr);
    GDALDataset* ds = driver->Create(name.c_str(), width, height, 1, GDT_Float32, nullptr);
    ASSERT_NE(ds, nullptr);
    double transform[6] = {400000, kPixel, 0, 5000000 + height * kPixel, 0, -kPixel};
    ds->SetGeoTransform(transform);
    OGRSpatialReference srs;
    srs.importFromEPSG(32633);
    ds->SetSpatialRef(&srs);
    GDALRasterBand* band = ds->GetRasterBand(1);
    if (withNodata) band->SetNoDataValue(kNaN);
    std::vector<float> row(static_cast<size_t>(width), 0.0f);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) row[size_t(c)] = float(value(c, r));
        EXPECT_EQ(band->RasterIO(GF_Write, 0, r, width, 1, row.data(), width, 1, GDT_Float32, 0, 0), CE_None);
    }
    GDALClose(ds);
}

struct Imported {
    std::string out;     // what the importer printed
    std::string script;  // its start script, NAME.csf
};

// The importer as run.sh runs it: the map into the current folder.
Imported import(const std::string& raster) {
    const fs::path importer = test::binaryDir() / "tools" / "import" / "veln-import";
    const std::string command = "'" + importer.string() + "' " + raster + " > import.txt 2>&1";
    Imported result;
    const int code = std::system(command.c_str());
    result.out = test::readFile("import.txt");
    EXPECT_EQ(code, 0) << result.out;
    const size_t at = result.out.rfind("\nscript ");
    if (at != std::string::npos) {
        result.script = result.out.substr(at + 8);
        while (!result.script.empty() && result.script.back() == '\n') result.script.pop_back();
        result.script += ".csf";
    }
    return result;
}

class WaterRenderTest : public ::testing::Test {
protected:
    std::unique_ptr<test::ScopedWorkDir> dir;
    int width = 0, height = 0;
    Camera& eye = AppState.camera;

    void SetUp() override {
        VELN_REQUIRE_GL();
        dir = std::make_unique<test::ScopedWorkDir>("water-render");
        for (const char* program : {"terrain.vsh", "terrain.psh", "water.vsh", "water.psh"})
            test::writeFile(program, test::readFile(test::sourceDir() / "data" / program));
        MaterialManager::UnloadAll();
        MaterialManager::Init();
        AppState.terrainSettings.useBufferObjects = 1;
        AppState.terrainSettings.unalignedBuffers = 0;
        AppState.terrainSettings.chunkSize = 0;
        AppState.terrainSettings.wireframe = false;
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        width = viewport[2];
        height = viewport[3];
        DepthSetup::Init(width, height, true);
        eye.setup(unsigned(width), unsigned(height), 45, 0.5f, 5000);
        AppState.terrain.reset();
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override {
        AppState.terrain.reset();
        eye.position = {0, 0, 0};
        DepthSetup::Shutdown();
        MaterialManager::UnloadAll();
        MaterialManager::Init();
        ShaderManager::Shutdown();
        ShaderManager::registry().clear();
        RenderState::DisableFragmentProgram();
        RenderState::record().boundFragmentProgram = 0;
    }

    Terrain& load(const Imported& imported) {
        Console::RunScript(imported.script);
        EXPECT_TRUE(AppState.terrain && AppState.terrain->HasMap()) << imported.out;
        // No fog: it would fade the far water, water or not.
        glFogf(GL_FOG_DENSITY, 0);
        return *AppState.terrain;
    }

    // The eye at (x, y, z) turned to a heading (0 north, +z) and pitch.
    void pose(float x, float y, float z, float heading, float pitch) {
        char line[120];
        std::snprintf(line, sizeof line, "camsetposition %.4f %.4f %.4f", x, y, z);
        test::runLine(line);
        std::snprintf(line, sizeof line, "camsetangles %.4f %.4f", heading, pitch);
        test::runLine(line);
    }

    struct Frame {
        std::vector<Rgb> pixels;
        int width = 0;
        int triangles = 0;
        const Rgb& at(int x, int row) const { return pixels[size_t(row) * size_t(width) + size_t(x)]; }
    };
    Frame frame(Terrain& terrain, bool water) {
        terrain.SetDrawWater(water);
        DepthSetup::BeginScene();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        eye.apply();
        terrain.Cull();
        Frame f;
        f.width = width;
        f.triangles = terrain.Render();
        DepthSetup::PresentScene();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glFinish();
        f.pixels.resize(size_t(width) * height);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, f.pixels.data());
        terrain.SetDrawWater(true);
        return f;
    }

    // Mean colour distance between two frames over a block (rows from the
    // bottom).
    double blockDistance(const Frame& a, const Frame& b, int x0, int row0, int w, int h) const {
        double sum = 0;
        for (int row = row0; row < row0 + h; ++row)
            for (int x = x0; x < x0 + w; ++x) sum += a.at(x, row).distance(b.at(x, row));
        return sum / (double(w) * h);
    }
    long differingPixels(const Frame& a, const Frame& b) const {
        long n = 0;
        for (size_t p = 0; p < a.pixels.size(); ++p) n += a.pixels[p].distance(b.pixels[p]) != 0;
        return n;
    }
};

// World x of the raster's column c and z of its row r on the loaded map.
struct Placement {
    double x0 = 0, z0 = 0, perColumn = 0, perRow = 0;
    double x(double c) const { return x0 + c * perColumn; }
    double z(double r) const { return z0 + r * perRow; }
};
Placement placement(const Terrain& terrain, int width, int height) {
    const LoadedMap& map = terrain.Map();
    const double half = map.size / 2;
    Placement p;
    p.x0 = map.drawnMinX - half;
    p.perColumn = double(map.drawnMaxX - map.drawnMinX) / (width - 1);
    // Row 0 is the north edge: the largest z.
    p.z0 = map.drawnMaxZ - half;
    p.perRow = -double(map.drawnMaxZ - map.drawnMinZ) / (height - 1);
    return p;
}

}  // namespace

TEST_F(WaterRenderTest, AnInlandRasterShowsNoWaterAnywhere) {
    // 241 x 121 pixels, the lowest point 120 m at the south-west corner.
    writeRaster("inland.tif", 241, 121, [](int c, int r) {
        return 120 + 2.0 * c + 1.5 * (120 - r) + 80 * std::pow(std::sin(c * 0.07) * std::sin(r * 0.09), 2);
    });
    const Imported imported = import("inland.tif");
    EXPECT_NE(imported.out.find("no sea, no lake"), std::string::npos) << imported.out;
    Terrain& terrain = load(imported);
    EXPECT_TRUE(terrain.HasOwnWater());
    EXPECT_TRUE(terrain.Map().water.bodies.empty());
    const Placement at = placement(terrain, 241, 121);
    const float edgeZ = float(at.z(120));  // the south edge
    ASSERT_GT(terrain.Map().drawnMinZ, 0) << "the map is square, the raster is not";
    struct Shot {
        const char* what;
        float x, dz, above, heading, pitch;
    } shots[] = {
        {"low, from inside across the south edge", 0, 20, 3, 180, -6},
        {"low, from beyond the edge back across it", 0, -30, 2, 0, -4},
        {"straight down on the edge", 0, 0, 60, 0, -90},
    };
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.what);
        const float z = edgeZ + s.dz;
        pose(s.x, terrain.SurfaceAt(s.x, z, 1) + s.above, z, s.heading, s.pitch);
        const Frame wet = frame(terrain, true), dry = frame(terrain, false);
        EXPECT_EQ(differingPixels(wet, dry), 0);
        EXPECT_EQ(wet.triangles, dry.triangles);
    }
}

TEST_F(WaterRenderTest, TheSeaAtZeroOrAsNodataIsWaterNearAndFarAndFromAboveAndNotOverTheLand) {
    // The sea west of column 180, land rising from 2 m east of it.
    auto land = [](int c, int r) { return 2.0 + 3 * (c - 180) + 10 * std::sin(r * 0.1); };
    writeRaster("zero.tif", 257, 257, [&](int c, int r) { return c < 180 ? 0.0 : land(c, r); });
    writeRaster("nodata.tif", 257, 257, [&](int c, int r) { return c < 180 ? kNaN : land(c, r); }, true);
    // A sea floor the data measures, 2 m deep at the shore, 60 m out west.
    writeRaster("deep.tif", 257, 257, [&](int c, int r) { return c < 180 ? -2 - (179 - c) / 3.0 : land(c, r); });
    for (const char* name : {"zero", "nodata", "deep"}) {
        SCOPED_TRACE(name);
        const Imported imported = import(std::string(name) + ".tif");
        EXPECT_NE(imported.out.find("the sea at 0 m"), std::string::npos) << imported.out;
        Terrain& terrain = load(imported);
        ASSERT_FALSE(terrain.Map().water.bodies.empty());
        EXPECT_TRUE(terrain.Map().water.bodies[0].isSea());
        const Placement at = placement(terrain, 257, 257);
        const float shoreX = float(at.x(179.5)), midZ = float(at.z(128));
        const float sea = HeightmapFormat::WaterHeight;

        // Straight down over the sea: water; over the land: none.
        pose(float(at.x(90)), sea + 30, midZ, 0, -90);
        Frame wet = frame(terrain, true), dry = frame(terrain, false);
        EXPECT_GT(blockDistance(wet, dry, width / 2 - 32, height / 2 - 32, 64, 64), 12) << "no water under the eye";
        pose(float(at.x(230)), terrain.SurfaceAt(float(at.x(230)), midZ, 1) + 20, midZ, 0, -90);
        wet = frame(terrain, true), dry = frame(terrain, false);
        EXPECT_EQ(differingPixels(wet, dry), 0) << "water over the land";

        // Low over the land by the shore, looking west across the whole sea
        // to the raster's far edge, which lies just inside the far plane.
        const float eyeX = shoreX + 8, eyeY = terrain.SurfaceAt(eyeX, midZ, 1) + 4;
        const float farEdge = eyeX - float(at.x(0));
        eye.setViewDistance(0.5f, farEdge * 1.05f);
        pose(eyeX, eyeY, midZ, 270, -3);
        wet = frame(terrain, true), dry = frame(terrain, false);
        // The rows where the sea lies from 20 units out to its far edge: a
        // ray a degrees under the horizon is a - 3 under the middle row.
        auto rowAt = [&](double d) {
            const double a = std::atan2(eyeY - sea, d) - 3 * M_PI / 180;
            return int(std::lround(height / 2.0 - std::tan(a) / std::tan(22.5 * M_PI / 180) * height / 2.0));
        };
        const int nearRow = rowAt(eyeX - shoreX + 20), farRow = rowAt(farEdge * 0.98);
        ASSERT_LT(nearRow + 10, farRow);
        for (int row = nearRow; row <= farRow; ++row)
            EXPECT_GT(blockDistance(wet, dry, width / 4, row, width / 2, 1), 12)
                << "no water in row " << row << " (sea " << nearRow << " .. " << farRow << ")";
        eye.setViewDistance(0.5f, 5000);

        // camgoto to a point at sea, from high over the land: above the
        // water, as high over it as the camera stood over the land (at most
        // 300 m), and the position line's Ground measured from the water.
        const Georeference* geo = currentGeoreference();
        ASSERT_NE(geo, nullptr);
        double lat = 0, lon = 0;
        ASSERT_TRUE(worldToLatLon(*geo, at.x(60), midZ, lat, lon));
        pose(float(at.x(230)), terrain.SurfaceAt(float(at.x(230)), midZ, 1) + 50, midZ, 0, -20);
        char typed[80];
        std::snprintf(typed, sizeof typed, "camgoto %.9f %.9f", lat, lon);
        test::runLine(typed);
        EXPECT_GT(eye.position.y, sea);
        const PositionReadout r = readPosition();
        EXPECT_NEAR(r.groundMetres, 300, 1) << "Alt " << r.altitude;
        EXPECT_NEAR(r.altitude, 300, 1);
        // Flown down into the sea, the clamp keeps it over the water.
        EXPECT_GE(lowestCameraHeight(terrain, eye, eye.position.x, eye.position.z), sea);
        AppState.terrain.reset();
    }
}

TEST_F(WaterRenderTest, ALakeFlatInTheDataIsWaterAtItsLevel) {
    // Hills from 350 m up, and a hollow whose floor the data holds flat at
    // 250 m: 201 x 161 pixels of 30 m.
    writeRaster("lake.tif", 201, 161, [](int c, int r) {
        const double d = std::hypot(c - 100, r - 80);
        const double h = 420 + 60 * std::sin(c * 0.05) * std::cos(r * 0.04) - 260 * std::exp(-std::pow(d / 28, 2));
        return d < 60 && h < 250 ? 250.0 : h;
    });
    const Imported imported = import("lake.tif");
    EXPECT_NE(imported.out.find("1 lake at 250 m"), std::string::npos) << imported.out;
    Terrain& terrain = load(imported);
    ASSERT_EQ(terrain.Map().water.bodies.size(), 1u);
    const Georeference* geo = currentGeoreference();
    ASSERT_NE(geo, nullptr);
    const Placement at = placement(terrain, 201, 161);
    const float x = float(at.x(100)), z = float(at.z(80));
    // At 250 m, within a height step of the map's.
    const double level = worldOfMetres(*geo, 250, terrain.Heights());
    const double step = worldOfMetres(*geo, 251, terrain.Heights()) - level;
    EXPECT_NEAR(terrain.WaterLevelsDrawn()[0], level, step);
    EXPECT_NEAR(terrain.SurfaceAt(x, z, 1), level, step);
    EXPECT_GT(terrain.SurfaceAt(x, z, 1), terrain.HeightAt(x, z, 1) - 1e-6);
    EXPECT_GE(lowestCameraHeight(terrain, eye, x, z), level);

    // From above: water over the lake, none over the hills.
    pose(x, float(level) + 15, z, 0, -90);
    Frame wet = frame(terrain, true), dry = frame(terrain, false);
    EXPECT_GT(blockDistance(wet, dry, width / 2 - 32, height / 2 - 32, 64, 64), 12) << "no water on the lake";
    const float hillX = float(at.x(20)), hillZ = float(at.z(20));
    pose(hillX, terrain.SurfaceAt(hillX, hillZ, 1) + 10, hillZ, 0, -90);
    wet = frame(terrain, true), dry = frame(terrain, false);
    EXPECT_EQ(differingPixels(wet, dry), 0) << "water over the hills";
    // The position line over the lake measures from its surface.
    pose(x, float(level) + 2, z, 0, -10);
    const PositionReadout r = readPosition();
    EXPECT_NEAR(r.groundMetres, r.altitude - 250, 1);

    // The same map without its water file: the one plane everywhere, as
    // maps of ours always had it (two triangles).
    const double heldWithWater = terrain.HeldSystemMemory();
    const double samples = double(terrain.VertsPerSide()) * terrain.VertsPerSide();
    const std::string waterFile = imported.script.substr(0, imported.script.size() - 4) + ".water";
    ASSERT_TRUE(fs::remove(waterFile));
    Terrain& plain = load(imported);
    EXPECT_FALSE(plain.HasOwnWater());
    // The water's ids and triangles count in what the map holds.
    EXPECT_GE(heldWithWater - plain.HeldSystemMemory(), 2 * samples);
    pose(hillX, plain.SurfaceAt(hillX, hillZ, 1) + 10, hillZ, 0, -30);
    EXPECT_EQ(frame(plain, true).triangles, frame(plain, false).triangles + 2);
}
