// An imported inland raster that is not square, on the real rasteriser: the
// square map's part beyond the raster is not data, and no ground is drawn
// there; the sky shows through it as it does where there is no map at all,
// from straight above and at a low angle looking across the data's edge.
#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "base/PngFile.h"
#include "camera/Camera.h"
#include "render/GL.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"
#include "render/ShaderManager.h"
#include "support/TestSupport.h"
#include "terrain/DrawnError.h"
#include "terrain/SkyWater.h"
#include "terrain/Terrain.h"
#include "test_render_screen.h"
#include "Import.h"

namespace {

// 150 x 90 pixels of 30 m in UTM, rolling ground from about 124 m to 427 m:
// inland, nothing near the sea.
void writeInlandTiff(const std::string& path) {
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    ASSERT_NE(driver, nullptr);
    const int width = 150, height = 90;
    GDALDataset* ds = driver->Create(path.c_str(), width, height, 1, GDT_Float32, nullptr);
    ASSERT_NE(ds, nullptr);
    double transform[6] = {500000, 30, 0, 4600000 + 30 * height, 0, -30};
    ds->SetGeoTransform(transform);
    OGRSpatialReference srs;
    srs.importFromEPSG(32631);
    ds->SetSpatialRef(&srs);
    std::vector<float> pixels(size_t(width) * height);
    double lowest = 1e9;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const double h = 120 + 140 * (1 + std::sin(c * 0.08) * std::cos(r * 0.11)) + c * 0.2;
            pixels[size_t(r) * width + c] = float(h);
            lowest = std::min(lowest, h);
        }
    EXPECT_NEAR(lowest, 120, 5);
    ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, width, height, pixels.data(), width, height, GDT_Float32,
                                             0, 0, nullptr),
              CE_None);
    GDALClose(ds);
}

struct Pixel {
    int x, y;
};

class DataEdgeRender : public ::testing::Test {
protected:
    std::unique_ptr<test::ScopedWorkDir> dir;
    Camera& camera = AppState.camera;
    std::vector<uint8_t> mask;
    int size = 0;

    void SetUp() override {
        VELN_REQUIRE_GL();
        dir = std::make_unique<test::ScopedWorkDir>("data-edge");
        for (const char* program : {"terrain.vsh", "terrain.psh", "water.vsh", "water.psh"})
            test::writeFile(program, test::readFile(test::sourceDir() / "data" / program));
        const std::string assets = "\"" + (test::binaryDir() / "tools/assetgen/veln-assetgen").string() + "\" --out .";
        ASSERT_EQ(std::system((assets + " >/dev/null").c_str()), 0);
        writeInlandTiff("inland.tif");
        std::ostringstream out, err;
        ASSERT_EQ(vimport::runImportCommand({"--no-progress", "inland.tif", "-o", "inland.raw"}, out, err), 0)
            << err.str();
        size = 256;
        ASSERT_NE(out.str().find("map size 256:"), std::string::npos) << out.str();
        const std::string bytes = test::readFile("inland.mask");
        mask.assign(bytes.begin(), bytes.end());
        ASSERT_EQ(mask.size(), size_t(size + 1) * (size + 1));
        AppState.terrainSettings = TerrainSettings{};
        MaterialManager::Init();
        AppState.terrain.reset();
        test::runLine("script inland");
        ASSERT_TRUE(AppState.terrain && AppState.terrain->HasMap());
        // The ground alone: the water plane is another pass.
        test::runLine("tersetwater 0");
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        camera.setup(unsigned(viewport[2]), unsigned(viewport[3]), 45, 0.5f, 3000);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override {
        AppState.terrain.reset();
        MaterialManager::UnloadAll();
        MaterialManager::Init();
        ShaderManager::Shutdown();
        ShaderManager::registry().clear();
        RenderState::DisableFragmentProgram();
        RenderState::record().boundFragmentProgram = 0;
        AppState.terrainSettings = TerrainSettings{};
        glFogf(GL_FOG_DENSITY, 0);
        camera.position = {0, 0, 0};
    }

    bool isData(int x, int z) const { return mask[size_t(z) * (size + 1) + size_t(x)] != 0; }

    void pose(float x, float y, float z, float yaw, float pitch) {
        for (int i = 0; i < 16; ++i) camera.matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        camera.position = {x, y, z};
        camera.rotate(yaw, 0, 1, 0, false);
        camera.rotate(pitch, 1, 0, 0, false);
    }
    static std::vector<unsigned char> pixels() { return screen::windowRgb(); }
    // The frame with the map, and the sky alone at the same pose.
    std::vector<unsigned char> frame(bool ground) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.apply();
        if (ground) {
            AppState.terrain->Cull();
            AppState.terrain->Render();
        } else {
            drawSky(camera, AppState.terrain->Resources().skyTexture);
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return pixels();
    }
    // Where sample (x, z) at the ground's height lands in the window, or
    // (-1, -1) off it.
    Pixel project(int x, int z) const {
        camera.apply();
        const float half = float(size / 2);
        double modelview[16], projection[16], wx, wy, wz;
        GLint viewport[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        const float h = AppState.terrain->HeightAt(float(x) - half, float(z) - half, 0);
        if (gluProject(x - half, h, z - half, modelview, projection, viewport, &wx, &wy, &wz) != GL_TRUE || wz < 0 ||
            wz > 1)
            return {-1, -1};
        const int px = int(std::lround(wx)), py = int(std::lround(wy));
        if (px < 0 || py < 0 || px >= viewport[2] || py >= viewport[3]) return {-1, -1};
        return {px, py};
    }
    // Whether data ground stands above the line from the eye to sample
    // (x, z): its pixel then shows that ground, whatever the sample is.
    bool hiddenByData(int x, int z) const {
        const float half = float(size / 2);
        const Vector3 eye = camera.position;
        const float tx = float(x) - half, tz = float(z) - half, ty = AppState.terrain->HeightAt(tx, tz, 0);
        for (int i = 1; i < 200; ++i) {
            const float t = float(i) / 200;
            const float sx = eye.x + (tx - eye.x) * t + half, sz = eye.z + (tz - eye.z) * t + half;
            const float sy = eye.y + (ty - eye.y) * t;
            const int nx = int(std::lround(sx)), nz = int(std::lround(sz));
            if (nx < 0 || nz < 0 || nx > size || nz > size || !isData(nx, nz)) continue;
            if (AppState.terrain->HeightAt(sx - half, sz - half, 0) > sy + 0.05f) return true;
        }
        return false;
    }
    void save(const std::string& name, const std::vector<unsigned char>& rgb) {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        std::vector<unsigned char> flipped(rgb.size());
        const size_t row = size_t(viewport[2]) * 3;
        for (int y = 0; y < viewport[3]; ++y)
            std::copy_n(rgb.begin() + std::ptrdiff_t(row * y), row,
                        flipped.begin() + std::ptrdiff_t(row * (viewport[3] - 1 - y)));
        std::string error;
        const char* out = std::getenv("VELN_DATA_EDGE_SHOTS");
        if (out) writePngFile(std::string(out) + "/" + name + ".png", viewport[2], viewport[3], flipped.data(), error);
    }

    // Every sample of the map that lands in the window, data or not, at
    // least `margin` samples from the data's edge: its pixel shows the sky
    // (the sky-only frame's colour) where it is not data, and ground (far
    // from that colour) where it is. Returns how many of each were looked at.
    void expectOnlyData(const char* name, int margin, int stride, int& dataSeen, int& apronSeen) {
        const std::vector<unsigned char> withMap = frame(true), skyOnly = frame(false);
        save(name, withMap);
        save(std::string(name) + "-sky", skyOnly);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        dataSeen = apronSeen = 0;
        for (int z = margin; z <= size - margin; z += stride)
            for (int x = margin; x <= size - margin; x += stride) {
                bool uniform = true;
                for (int dz = -margin; dz <= margin && uniform; ++dz)
                    for (int dx = -margin; dx <= margin && uniform; ++dx)
                        uniform = isData(x + dx, z + dz) == isData(x, z);
                if (!uniform) continue;
                const Pixel p = project(x, z);
                if (p.x < 0 || hiddenByData(x, z)) continue;
                // A data sample may stand a few pixels off its ground where
                // the level of detail draws a silhouette a little lower;
                // a sample that is not data must show the sky right there.
                const int reach = isData(x, z) ? 3 : 0;
                int difference = 0;
                for (int dy = -reach; dy <= reach; ++dy) {
                    const int y = std::clamp(p.y + dy, 0, viewport[3] - 1);
                    const size_t at = (size_t(y) * size_t(viewport[2]) + size_t(p.x)) * 3;
                    for (int c = 0; c < 3; ++c)
                        difference = std::max(difference, std::abs(withMap[at + c] - skyOnly[at + c]));
                }
                if (isData(x, z)) {
                    ++dataSeen;
                    EXPECT_GT(difference, 8) << name << ": sample (" << x << ", " << z << ") is data, pixel (" << p.x
                                              << ", " << p.y << ") shows the sky";
                } else {
                    ++apronSeen;
                    EXPECT_LE(difference, 2) << name << ": sample (" << x << ", " << z
                                             << ") is not data, pixel (" << p.x << ", " << p.y << ") shows ground";
                }
                if (::testing::Test::HasFailure()) return;
            }
    }
};

}  // namespace

TEST_F(DataEdgeRender, FromStraightAboveTheApronIsSky) {
    // Over the map's centre, high enough to see all of it, looking down.
    pose(0, 400, 0, 0, 90);
    int data = 0, apron = 0;
    expectOnlyData("above", 8, 3, data, apron);
    EXPECT_GT(data, 100);
    EXPECT_GT(apron, 100);
}

TEST_F(DataEdgeRender, AtALowAngleAcrossTheEdgeTheApronIsSky) {
    // The data is a band across the map's middle (90 rows of 150 pixels).
    // From beyond its northern edge, a little above the ground there, low,
    // looking back south across the edge: the apron between the eye and the
    // edge was a sea floor with a wall up to the data.
    ASSERT_TRUE(isData(size / 2, size / 2));
    int edge = size / 2;
    while (edge < size && isData(size / 2, edge)) ++edge;
    ASSERT_LT(edge, size - 40);
    // (The terrain's positions are about the map's centre.)
    const float ground = AppState.terrain->HeightAt(0, float(edge - 10 - size / 2), 0);
    for (float yaw : {180.0f, 160.0f, 200.0f}) {
        SCOPED_TRACE(yaw);
        pose(0, ground + 15, float(edge + 40 - size / 2), yaw, 35);
        int data = 0, apron = 0;
        expectOnlyData(("low-" + std::to_string(int(yaw))).c_str(), 8, 1, data, apron);
        EXPECT_GT(data, 20);
        EXPECT_GT(apron, 20);
    }
}

// Ground that is not data is not terrain to the level choice either: its
// patches are not culled in (so neither drawn nor refined, nor stitched
// toward), and the heights the importer left beyond the raster, which stood
// as a wall along the edge in every level's errors, the patches' boxes and
// the height query, are the nearest data's along each row.
TEST_F(DataEdgeRender, PatchesWithoutDataAreNotTerrainToTheLevelChoice) {
    Terrain& terrain = *AppState.terrain;
    const int P = terrain.PatchSize(), W = size + 1;
    ASSERT_GT(P, 1);
    int withData = 0, without = 0;
    for (int i = 0; i < terrain.PatchCount(); ++i) {
        const TerrainPatch& p = terrain.Patch(i);
        bool any = false;
        for (int t = 0; t <= P && !any; ++t)
            for (int u = 0; u <= P && !any; ++u) any = isData(p.x + u, p.z + t);
        EXPECT_EQ(p.hasData, any) << "patch at " << p.x << "," << p.z;
        (any ? withData : without) += 1;
    }
    ASSERT_GT(without, 0);
    ASSERT_GT(withData, 0);
    // From straight above, the whole map in view, at the pixel bound: every
    // patch of data is culled in and none without.
    terrain.SetPixelErrorBound(3);
    pose(0, 400, 0, 0, 90);
    camera.apply();
    terrain.SettleLevels();
    terrain.ClearVisible();
    terrain.Cull();
    int seen = 0;
    for (const TerrainPatch& p : terrain.Visible()) {
        EXPECT_TRUE(p.hasData) << "patch at " << p.x << "," << p.z;
        ++seen;
    }
    EXPECT_EQ(seen, withData);
    EXPECT_LE(worstDrawnErrorPixels(terrain), 3.0);
    for (int i = 0; i < terrain.PatchCount(); ++i) {
        if (!terrain.Patch(i).hasData) {
            EXPECT_EQ(terrain.Patch(i).level, 0);
        }
    }
    // Beyond the data, each row holds its nearest data sample's height (rows
    // without data the nearest such row's).
    const std::string raw = test::readFile("inland.raw");
    ASSERT_EQ(raw.size(), size_t(W) * W * 2);
    auto fileSample = [&](int x, int z) {
        const size_t i = (size_t(z) * W + size_t(x)) * 2;
        return uint16_t(uint8_t(raw[i]) | (uint8_t(raw[i + 1]) << 8));
    };
    std::vector<int> dataRows;
    for (int z = 0; z < W; ++z)
        for (int x = 0; x < W; ++x)
            if (isData(x, z)) {
                dataRows.push_back(z);
                break;
            }
    ASSERT_FALSE(dataRows.empty());
    int extended = 0;
    for (int z = 0; z < W; ++z) {
        int fromRow = dataRows.front();
        for (int r : dataRows)
            if (std::abs(r - z) < std::abs(fromRow - z)) fromRow = r;
        for (int x = 0; x < W; ++x) {
            const uint16_t drawn = terrain.Samples()[size_t(z) * W + size_t(x)];
            if (isData(x, z)) {
                ASSERT_EQ(drawn, fileSample(x, z)) << "data stays as read, at " << x << "," << z;
                continue;
            }
            int best = -1;
            for (int d = 1; d < W && best < 0; ++d) {
                if (x - d >= 0 && isData(x - d, fromRow)) best = x - d;
                else if (x + d < W && isData(x + d, fromRow)) best = x + d;
            }
            if (fromRow == z) {
                ASSERT_GE(best, 0);
                ASSERT_EQ(drawn, fileSample(best, z)) << x << "," << z;
            } else {
                ASSERT_EQ(drawn, terrain.Samples()[size_t(fromRow) * W + size_t(x)]) << x << "," << z;
            }
            ++extended;
        }
    }
    EXPECT_GT(extended, W);
    terrain.ClearVisible();
}
