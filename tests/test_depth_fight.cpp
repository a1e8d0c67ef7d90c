// A person's eye over a beach, looking out to sea at the far distance of an
// imported map's start script: water and the shores beyond must not fight
// for the depth buffer. Frames a small step apart are compared; far ground
// or water that changes between them is a depth fight, since such a step
// moves nothing out there by a pixel. On a made-up bay the reversed set-up
// must show no such change and the start script's near plane of today's
// set-up cuts away the beach under the eye; on the real Riviera tile the
// standard set-up with the near plane such an eye needs flickers along the
// far shore, and reversed float depth does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/CameraHeights.h"
#include "console/Console.h"
#include "base/HeightmapFormat.h"
#include "base/PngFile.h"
#include "camera/Camera.h"
#include "render/DepthSetup.h"
#include "render/GL.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"
#include "render/ShaderManager.h"
#include "support/TestSupport.h"
#include "terrain/Terrain.h"
#include "test_render_fixtures.h"

namespace {

struct Rgb {
    unsigned char r, g, b;
};

// The sky is magenta; the ground, without a base map, is black; the water,
// tinted and mirroring the sky, is neither.
enum class Seen { Sky, Ground, Water };
Seen seen(const Rgb& p) {
    if (p.r >= 250 && p.g <= 5 && p.b >= 250) return Seen::Sky;
    return p.r + p.g + p.b <= 24 ? Seen::Ground : Seen::Water;
}
bool isWater(const Rgb& p) { return seen(p) == Seen::Water; }

constexpr uint16_t kMagenta565 = 0xF81F;
// SRTM 3" at 43.5 N as the importer maps it: one unit is 54.4 m.
constexpr float kMetresPerUnit = 54.374f;
constexpr float kEye = 1.7f / kMetresPerUnit;
// The largest far distance a start script of the default map sizes sets
// (1.5 x 8192).
constexpr float kFar = 12288;
constexpr int kMapSize = 2048;
constexpr int kPairs = 3;
constexpr float kPitch = -1;
constexpr int kNicePairs = 12;

std::string cubeMap() {
    std::string payload;
    for (int face = 0; face < 6; ++face) payload += fixture::repeat(fixture::dxt1Block(kMagenta565), 16);
    return fixture::dds(16, 16, 1, fixture::fourCC("DXT1"), 0xFE00, 128, payload);
}

// World height at world (x, z): a bay 600 units (33 km) across between two
// coasts that rise from the sea floor through the water plane at a slope of
// 3 in 100, as a shelf does; out in the bay, shoals a few metres high stand
// just out of the water, and steep islands (slopes of 45 degrees down to
// 200 m under the water) stand at distances from 5 to 40 km: the submerged
// slope right under the water line is where the depth buffer must still
// tell the water in front of it.
float coastHeight(float x, float z) {
    const float shore = 300 + 25 * std::sin(x * 0.021f) + 12 * std::sin(x * 0.067f + 1);
    const float inland = std::fabs(z) - shore;
    // Land rises at 3 in 100; under the water the importer's shelf falls at
    // 3 in 4 (648 m over 16 samples of 54 m).
    const float coast = HeightmapFormat::WaterHeight + (inland > 0 ? 0.03f : 0.75f) * inland;
    const float shoals = HeightmapFormat::WaterHeight - 0.05f + 0.1f * std::sin(x * 0.11f) * std::sin(z * 0.13f);
    float islands = 0;
    for (float iz = -150; iz < 300; iz += 110)
        for (float ix = -320; ix <= 320; ix += 80) {
            const float r = std::hypot(x - ix - 0.3f * iz, z - iz);
            islands = std::max(islands, HeightmapFormat::WaterHeight - 4 + (12 - r));
        }
    return std::clamp(std::max({coast, shoals, islands}), 1.0f, 120.0f);
}

void writeCoast(const char* name) {
    std::string raw;
    const float half = kMapSize / 2.0f;
    for (int z = 0; z <= kMapSize; ++z)
        for (int x = 0; x <= kMapSize; ++x)
            fixture::put16(raw, unsigned(std::lround(coastHeight(x - half, z - half) * 512)));
    test::writeFile(name, raw);
}

class DepthFightTest : public ::testing::Test {
protected:
    std::unique_ptr<test::ScopedWorkDir> dir;
    Camera camera{0, 0, 0};
    int width = 0, height = 0;

    void SetUp() override {
        VELN_REQUIRE_GL();
        dir = std::make_unique<test::ScopedWorkDir>("depthfight");
        for (const char* program : {"terrain.vsh", "terrain.psh", "water.vsh", "water.psh"})
            test::writeFile(program, test::readFile(test::sourceDir() / "data" / program));
        MaterialManager::UnloadAll();
        MaterialManager::Init();
        test::writeFile("sky.dds", cubeMap());
        AppState.terrainSettings.useBufferObjects = 1;
        AppState.terrainSettings.unalignedBuffers = 0;
        AppState.terrainSettings.chunkSize = 0;
        AppState.terrainSettings.wireframe = false;
        glFogf(GL_FOG_DENSITY, 0);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        width = viewport[2];
        height = viewport[3];
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override {
        DepthSetup::Shutdown();
        MaterialManager::UnloadAll();
        MaterialManager::Init();
        ShaderManager::Shutdown();
        ShaderManager::registry().clear();
        RenderState::DisableFragmentProgram();
        RenderState::record().boundFragmentProgram = 0;
    }

    // Stands the eye kEye above the beach at (x, z), looking along +z, a degree down.
    void stand(const Terrain& terrain, float x, float z) {
        for (int i = 0; i < 16; ++i) camera.matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        camera.position = {x, terrain.HeightAt(x, z, 0) + kEye, z};
        camera.rotate(kPitch, 1, 0, 0, false);
    }

    std::vector<Rgb> frame(Terrain& terrain) {
        DepthSetup::BeginScene();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.apply();
        terrain.Cull();
        terrain.Render();
        DepthSetup::PresentScene();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glFinish();
        std::vector<Rgb> pixels(size_t(width) * height);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    struct Fight {
        long flips = 0;       // pixels that show sky, ground or water in one frame and another in the other
        long water = 0;       // water pixels of the first frame
        long shorePixels = 0; // pixels whose neighbour above shows another thing, in the first frame
    };

    // Walks from the beach at (x, z) out along +z a metre a step, and counts
    // the pixels of the far rows that change between sky, ground and water
    // from one step to the next.
    Fight fight(bool reversed, float nearDist, float x, float z, const char* picture,
                std::vector<Rgb>* first = nullptr) {
        DepthSetup::Init(width, height, reversed);
        EXPECT_EQ(DepthSetup::Reversed(), reversed) << "the driver lacks the reversed set-up";
        camera.setup(unsigned(width), unsigned(height), 45, nearDist, kFar);
        auto terrain = std::make_unique<Terrain>(camera, AppState.terrainSettings);
        terrain->LoadHeightmap("coast.raw", kMapSize, 32);
        EXPECT_TRUE(terrain->HasMap());
        Fight f;
        if (!terrain->HasMap()) return f;
        const float step = 1.0f / kMetresPerUnit;
        // The first frame after a load is left out: its sky texture is not
        // there yet, whatever the depth set-up.
        stand(*terrain, x, z);
        frame(*terrain);
        // Far out everything lies within a few rows of the horizon (a shore
        // 5 km off is a third of a pixel under it): the rows from three under
        // the horizon up are far ground, far water and sky, which a step of a
        // metre moves by a thousandth of a pixel.
        const int horizonRow =
            int(height / 2 + std::tan(-kPitch * 3.14159265f / 180) / camera.tanHalfY * height / 2) - 3;
        std::vector<Rgb> previous;
        for (int i = 0; i <= kPairs; ++i) {
            stand(*terrain, x, z + i * step);
            camera.fitNearTo(kEye);
            const std::vector<Rgb> a = frame(*terrain);
            if (i == 0) {
                for (size_t p = 0; p + width < a.size(); ++p) {
                    f.water += isWater(a[p]);
                    f.shorePixels += seen(a[p]) != seen(a[p + width]);
                }
                if (first) *first = a;
            }
            if (i > 0)
                for (size_t p = size_t(horizonRow) * width; p < a.size(); ++p) f.flips += seen(a[p]) != seen(previous[p]);
            if (i == 0 && picture) {
                std::vector<unsigned char> rgb(a.size() * 3);
                for (int row = 0; row < height; ++row)
                    std::copy_n(&a[size_t(height - 1 - row) * width].r, width * 3, &rgb[size_t(row) * width * 3]);
                std::string error;
                writePngFile(picture, width, height, rgb.data(), error);
            }
            previous = a;
        }
        return f;
    }
};

TEST_F(DepthFightTest, WaterAndFarShoresDoNotFightFromAPersonsEyeOverABeach) {
    writeCoast("coast.raw");
    // On the southern beach, 2 units (110 m) from the waterline.
    const float x = 0, z = -(300 + 25 * std::sin(0.0f) + 12 * std::sin(1.0f)) - 2;
    // VELN_DEPTH_PICTURES=DIR keeps the first frame of each set-up there.
    const char* pictures = std::getenv("VELN_DEPTH_PICTURES");
    auto png = [&](const char* name) { return pictures ? std::string(pictures) + "/" + name : std::string(); };
    const std::string reversedPng = png("reversed.png"), mainPng = png("standard-near-0.5.png"),
                      nearPng = png("standard-near-eye.png");
    // The start script's near distance: the reversed set-up pulls the plane
    // in to the eye's clearance itself.
    std::vector<Rgb> reversedFirst, mainFirst;
    const Fight reversed = fight(true, 0.5f, x, z, pictures ? reversedPng.c_str() : nullptr, &reversedFirst);
    // Today's set-up with the same script: the near plane stays at 0.5.
    const Fight standard = fight(false, 0.5f, x, z, pictures ? mainPng.c_str() : nullptr, &mainFirst);
    // Today's set-up with the near plane set by hand to the eye's clearance
    // (camsetviewdistance), the only way it gave a person's eye height.
    const Fight byHand = fight(false, kEye / 2, x, z, pictures ? nearPng.c_str() : nullptr);
    long cutAway = 0;
    for (size_t p = 0; p < reversedFirst.size() && p < mainFirst.size(); ++p)
        cutAway += seen(reversedFirst[p]) != Seen::Sky && seen(mainFirst[p]) == Seen::Sky;
    std::printf("reversed: %ld flips, %ld water, %ld edge pixels; standard, near 0.5: %ld flips, %ld ground pixels "
                "cut away; standard, near at the eye: %ld flips\n",
                reversed.flips, reversed.water, reversed.shorePixels, standard.flips, cutAway, byHand.flips);
    // The scene is what the test is about: much water, long shores.
    EXPECT_GT(reversed.water, width * height / 20);
    EXPECT_GT(reversed.shorePixels, width);
    // No pixel flips between water, ground and sky beyond one in 10000 per
    // frame pair: the nearest beach, a few centimetres from the eye, does
    // move by a fifth of a pixel in a millimetre's step.
    EXPECT_LE(reversed.flips, 3 * width * height / 10000);
    // Today's set-up cannot show it at all: its near plane cuts away the
    // beach under the eye, and the sky shows through.
    EXPECT_GT(cutAway, width * height / 20);
}

// The same on a real coast: the SRTM tile of the Riviera, imported as a
// user would, the eye 1.7 m over the beach of Nice looking east along the
// shore, the far distance the largest a start script of the default map
// sizes sets. Twelve pairs of frames 10 cm apart along the view; the far
// rows' pixels that change colour by more than a sixth of the range are
// counted. The
// standard set-up with the near plane of that eye lets the sand under the
// water along the far shore win against the water in some frames and not
// in others; reversed float depth does not.
TEST_F(DepthFightTest, TheRivieraFromTheBeachOfNice) {
    const std::filesystem::path tile = test::realTile("N43E007.hgt.zip");
    const std::filesystem::path importer = test::binaryDir() / "tools" / "import" / "veln-import";
    if (!std::filesystem::exists(tile) || !std::filesystem::exists(importer))
        GTEST_SKIP() << "needs " << tile << " and the importer";
    const std::string command = "'" + importer.string() + "' /vsizip/" + tile.string() + "/N43E007.hgt >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Camera& eye = AppState.camera;
    auto flips = [&](bool reversed, float nearDist, const char* picture) {
        DepthSetup::Init(width, height, reversed);
        EXPECT_EQ(DepthSetup::Reversed(), reversed);
        eye.setup(unsigned(width), unsigned(height), 45, 0.5f, 5000);
        Console::RunScript("n43e007-2048.csf");
        Terrain* map = AppState.terrain.get();
        EXPECT_TRUE(map && map->HasMap());
        if (!map || !map->HasMap()) return -1L;
        eye.setViewDistance(nearDist, kFar);
        for (int i = 0; i < 16; ++i) eye.matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        eye.rotate(90, 0, 1, 0, true);
        const float x = -353.4f, z = 399;
        eye.position = {x, map->HeightAt(x, z, 1) + kEye, z};
        eye.fitNearTo(eyeClearance(*map, eye.position));
        EXPECT_LT(eye.nearDist, kEye);
        long changed = 0;
        auto draw = [&] {
            DepthSetup::BeginScene();
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            eye.apply();
            map->Cull();
            map->Render();
            DepthSetup::PresentScene();
            glFinish();
            std::vector<Rgb> pixels(size_t(width) * height);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
            return pixels;
        };
        draw();
        for (int pair = 0; pair < kNicePairs; ++pair) {
            const std::vector<Rgb> a = draw();
            // Ten centimetres on: out there that moves nothing by a pixel
            // but shifts the depths by a fraction of a standard depth step.
            eye.position.x += eye.front.x * 0.1f / kMetresPerUnit;
            eye.position.z += eye.front.z * 0.1f / kMetresPerUnit;
            const std::vector<Rgb> b = draw();
            // From ten rows under the horizon up: ground kilometres away.
            for (size_t p = size_t(height / 2 - 10) * width; p < a.size(); ++p) {
                const int most = std::max({std::abs(a[p].r - b[p].r), std::abs(a[p].g - b[p].g),
                                           std::abs(a[p].b - b[p].b)});
                changed += most > 42;
            }
            if (pair == 0 && picture) {
                std::vector<unsigned char> rgb(a.size() * 3);
                for (int row = 0; row < height; ++row)
                    std::copy_n(&a[size_t(height - 1 - row) * width].r, width * 3, &rgb[size_t(row) * width * 3]);
                std::string error;
                writePngFile(picture, width, height, rgb.data(), error);
            }
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return changed;
    };
    const char* pictures = std::getenv("VELN_DEPTH_PICTURES");
    const std::string standardPng = pictures ? std::string(pictures) + "/nice-standard.png" : "";
    const std::string reversedPng = pictures ? std::string(pictures) + "/nice-reversed.png" : "";
    const long standard = flips(false, kEye / 2, pictures ? standardPng.c_str() : nullptr);
    const long reversed = flips(true, 0.5f, pictures ? reversedPng.c_str() : nullptr);
    AppState.terrain.reset();
    std::printf("Nice at 1.7 m, far %g: standard %ld, reversed %ld changed far pixels in %d frame pairs\n",
                double(kFar), standard, reversed, kNicePairs);
    // Measured here: about 240 with the standard set-up, now that the sea
    // lies at its own height (0 m) under the water instead of on a floor
    // laid deep for that set-up, and 11 reversed (far hills' edges against
    // the sky creeping by a pixel). At most one pixel a pair, out of the
    // hundred and sixty thousand counted, and far fewer than the standard's.
    EXPECT_LE(reversed, kNicePairs);
    EXPECT_GE(standard, 4 * (reversed + 4));
}

}  // namespace
