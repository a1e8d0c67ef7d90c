// The vertical scale and the exaggeration on the real rasteriser: at 1 and 1
// the frames are byte for byte those of the vertex program without the
// mapping, every vertex stands where the mapping says, no patch in view is
// culled away at any scale, and the level choice follows the stretched
// errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "camera/Camera.h"
#include "render/GL.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"
#include "render/ShaderManager.h"
#include "support/TestSupport.h"
#include "terrain/Terrain.h"
#include "test_render_screen.h"
#include "test_render_fixtures.h"

namespace {

constexpr float kWater = HeightmapFormat::WaterHeight;

// A raw heightmap of (n + 1)^2 samples from sample(x, z).
template <class Sample>
void writeSamples(const char* name, int n, Sample sample) {
    std::string raw;
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x) fixture::put16(raw, unsigned(std::clamp(sample(x, z), 0, 65535)));
    test::writeFile(name, raw);
}

// A 64 x 64 TGA of colour bands, so that the ground shows its texture.
std::string bandsTga() {
    std::string pixels;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            pixels += char(40 + 3 * x);
            pixels += char(60 + 2 * y);
            pixels += char(200 - 3 * ((x + y) % 40));
        }
    return fixture::tga(64, 64, 24, pixels);
}

// Rolling hills with a sharp spike, some of the ground under the water.
int rough(int x, int z) {
    double h = 9000 + 6000 * std::sin(x * 0.11) * std::cos(z * 0.07) + 1500 * std::sin(x * 0.53 + z * 0.29);
    if (x == 70 && z == 60) h = 20481;  // the spike the close-up looks at
    return int(h) + (x * 7 + z * 13) % 5;
}

class ExaggerationRender : public ::testing::Test {
protected:
    std::unique_ptr<test::ScopedWorkDir> dir;
    Camera& camera = AppState.camera;
    std::string vertexProgram;

    void SetUp() override {
        VELN_REQUIRE_GL();
        dir = std::make_unique<test::ScopedWorkDir>("exaggeration");
        for (const char* program : {"terrain.vsh", "terrain.psh", "water.vsh", "water.psh"})
            test::writeFile(program, test::readFile(test::sourceDir() / "data" / program));
        vertexProgram = test::readFile("terrain.vsh");
        for (const char* texture : {"test.tga", "blend.tga", "detail.tga"}) test::writeFile(texture, bandsTga());
        std::string sky;
        for (int face = 0; face < 6; ++face) sky += fixture::repeat(fixture::dxt1Block(0xF81F), 16);
        test::writeFile("sky.dds", fixture::dds(16, 16, 1, fixture::fourCC("DXT1"), 0xFE00, 128, sky));
        AppState.terrainSettings = TerrainSettings{};
        AppState.terrainSettings.useBufferObjects = true;
        AppState.terrainSettings.drawMarkerBox = false;
        glFogf(GL_FOG_DENSITY, 0.004f);
        setup(45, 0.5f);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override {
        MaterialManager::UnloadAll();
        MaterialManager::Init();
        ShaderManager::Shutdown();
        ShaderManager::registry().clear();
        RenderState::DisableFragmentProgram();
        RenderState::record().boundFragmentProgram = 0;
        AppState.terrainSettings = TerrainSettings{};
        glFogf(GL_FOG_DENSITY, 0);
        setup(45, 0.5f);
        camera.position = {0, 0, 0};
    }

    void setup(float fov, float nearDist) {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        camera.setup(unsigned(viewport[2]), unsigned(viewport[3]), fov, nearDist, 5000);
    }
    std::unique_ptr<Terrain> load(const char* file, int n, int patchSize, bool compact) {
        AppState.terrainSettings.useBufferObjects = !compact;
        auto terrain = std::make_unique<Terrain>(camera, AppState.terrainSettings);
        terrain->LoadHeightmap(file, n, patchSize);
        return terrain;
    }
    // At (x, y, z), turned by `yaw` about the vertical, then pitched down.
    void pose(float x, float y, float z, float yaw, float pitch) {
        for (int i = 0; i < 16; ++i) camera.matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        camera.position = {x, y, z};
        camera.rotate(yaw, 0, 1, 0, false);
        camera.rotate(pitch, 1, 0, 0, false);
    }
    static void clear() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    static std::vector<unsigned char> pixels() { return screen::windowRgb(); }
    // One frame, culled as the frame loop culls, or with every patch listed.
    std::vector<unsigned char> frame(Terrain& terrain, bool cull = true) {
        clear();
        camera.apply();
        if (cull) {
            terrain.Cull();
        } else {
            terrain.ClearVisible();
            const int n = (terrain.VertsPerSide() - 1) / terrain.PatchSize();
            for (int i = 0; i < n * n; ++i) terrain.AddVisiblePatch(&terrain.Patch(i));
        }
        terrain.Render();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return pixels();
    }
    // The terrain's vertex program with the three lines of the height
    // mapping replaced by `lines`, in which HEIGHT stands for the height the
    // mapping reads.
    GLuint programWithout(const std::string& lines) {
        std::string text = vertexProgram;
        const size_t first = text.find("MAD lift.x, ");
        const size_t last = text.find("MIN world.y, lift.x, lift.y;");
        EXPECT_NE(first, std::string::npos);
        EXPECT_NE(last, std::string::npos);
        if (first == std::string::npos || last == std::string::npos) return 0;
        const size_t operand = first + std::string("MAD lift.x, ").size();
        const std::string height = text.substr(operand, text.find(',', operand) - operand);
        std::string replacement = lines;
        for (size_t at; (at = replacement.find("HEIGHT")) != std::string::npos;) replacement.replace(at, 6, height);
        text.replace(first, last + std::string("MIN world.y, lift.x, lift.y;").size() - first, replacement);
        GLuint program = 0;
        glGenProgramsARB(1, &program);
        glBindProgramARB(GL_VERTEX_PROGRAM_ARB, program);
        glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.c_str());
        GLint error = 0;
        glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &error);
        EXPECT_EQ(error, -1) << glGetString(GL_PROGRAM_ERROR_STRING_ARB);
        return program;
    }
    // The eye distance along the view axis of the pixel at the window's centre.
    float centreDepth() {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        float d = 0;
        glReadPixels(viewport[2] / 2, viewport[3] / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
        const float n = camera.nearDist, f = camera.farDist;
        return n * f / (f - d * (f - n));
    }
};

// With F = E = 1 the mapping must change no bit of any frame: compared with
// the program that takes the stored height as it is (what the viewer drew
// before the mapping), in both vertex layouts, at ordinary views and at a
// close-up so narrow that a height off by a float step moves the spike's
// outline by pixels (the test checks it does).
TEST_F(ExaggerationRender, AtOneAndOneTheFramesAreByteForByteThoseWithoutTheMapping) {
    writeSamples("rough.raw", 128, rough);
    const float spikeX = 70 - 64, spikeZ = 60 - 64, spikeY = 20481 / 512.0f;
    struct View {
        const char* name;
        float fov, x, y, z, yaw, pitch;
    };
    const View views[] = {
        {"over the hills", 45, -40, 45, -50, 40, 25},
        {"low over the water", 45, 30, 10, 55, 200, 3},
        {"straight down", 45, 5, 80, -5, 0, 89},
        {"close-up of the spike", 0.05f, spikeX - 3, spikeY - 0.0003f, spikeZ, 90, 0},
    };
    for (bool compact : {false, true}) {
        auto terrain = load("rough.raw", 128, 16, compact);
        ASSERT_TRUE(terrain->HasMap());
        ASSERT_EQ(terrain->CompactVertices(), compact);
        ASSERT_EQ(terrain->Heights(), HeightScale{});
        terrain->SetUseLoD(false);  // the same level in every frame
        const GLuint mapped = terrain->Resources().terrainVertexProgram;
        const GLuint unmapped = programWithout("MOV world.y, HEIGHT;\n");
        const GLuint offByAStep = programWithout("MUL world.y, HEIGHT, 1.0000002;\n");
        ASSERT_NE(unmapped, 0u);
        for (const View& v : views) {
            SCOPED_TRACE(testing::Message() << v.name << (compact ? ", compact" : ", float"));
            setup(v.fov, v.fov < 1 ? 0.05f : 0.5f);
            pose(v.x, v.y, v.z, v.yaw, v.pitch);
            terrain->EditResources().terrainVertexProgram = unmapped;
            // The first frame after a build is not yet the settled picture
            // (with either program); the comparison starts at the second.
            frame(*terrain);
            const std::vector<unsigned char> before = frame(*terrain);
            terrain->EditResources().terrainVertexProgram = mapped;
            const std::vector<unsigned char> now = frame(*terrain);
            EXPECT_TRUE(now == before) << "the mapping at 1 and 1 changed the picture";
            // After a round trip through another exaggeration, too.
            terrain->SetExaggeration(2);
            frame(*terrain);
            terrain->SetExaggeration(1);
            pose(v.x, v.y, v.z, v.yaw, v.pitch);
            EXPECT_TRUE(frame(*terrain) == before) << "not the same picture after E = 2 and back";
            if (v.fov < 1 && !compact) {
                terrain->EditResources().terrainVertexProgram = offByAStep;
                EXPECT_FALSE(frame(*terrain) == before) << "the close-up does not see a height off by a step";
                terrain->EditResources().terrainVertexProgram = mapped;
            }
        }
        glDeleteProgramsARB(1, &unmapped);
        glDeleteProgramsARB(1, &offByAStep);
    }
    setup(45, 0.5f);
}

// Looking straight down on flat plateaus, the depth under the eye gives the
// ground's height: W + (h - W) F E above the water plane, with max(E, 1)
// below it, in both layouts.
TEST_F(ExaggerationRender, EveryVertexStandsWhereTheMappingSays) {
    // Four plateaus of whole world units (exact in the compact layout too).
    const int plateau[4] = {2, 20, 60, 100};
    writeSamples("plateaus.raw", 128, [&](int x, int z) { return plateau[(x >= 64) + 2 * (z >= 64)] * 512; });
    const HeightScale scales[] = {{1, 1}, {1, 2}, {1, 0.5f}, {1, 10}, {0.25f, 4}, {3, 0.1f}};
    for (bool compact : {false, true}) {
        auto terrain = load("plateaus.raw", 128, 16, compact);
        ASSERT_TRUE(terrain->HasMap());
        terrain->SetDrawWater(false);
        for (const HeightScale& h : scales) {
            terrain->SetHeights(h);
            for (int i = 0; i < 4; ++i) {
                const float x = (i & 1) ? 32 : -32, z = (i & 2) ? 32 : -32;
                const float stored = float(plateau[i]);
                const float factor = h.verticalScale * (stored >= kWater ? h.exaggeration : std::max(h.exaggeration, 1.0f));
                const float expected = kWater + (stored - kWater) * factor;
                pose(x, expected + 30, z, 0, 90);
                frame(*terrain);
                EXPECT_NEAR(camera.position.y - centreDepth(), expected, 0.01f)
                    << "plateau " << stored << " F " << h.verticalScale << " E " << h.exaggeration
                    << (compact ? " compact" : " float");
            }
        }
    }
}

// Culled as the frame loop culls, a frame is the same as with every patch
// drawn: no patch the stretched (or flattened) ground brings into view is
// missing, at the top of the screen or anywhere else.
TEST_F(ExaggerationRender, NoPatchInViewIsCulledAtAnyScale) {
    writeSamples("rough.raw", 256, [](int x, int z) {
        return int(9000 + 8000 * std::sin(x * 0.05) * std::cos(z * 0.037) + 2500 * std::sin(x * 0.21 + z * 0.13));
    });
    auto terrain = load("rough.raw", 256, 16, false);
    ASSERT_TRUE(terrain->HasMap());
    terrain->SetUseLoD(false);
    terrain->SetLoD(2);
    const HeightScale scales[] = {{1, 1}, {1, 3}, {1, 10}, {1, 0.1f}, {0.05f, 1}, {0.05f, 10}, {4, 1}};
    struct View {
        float x, y, z, yaw, pitch;
    };
    // Looking down the slopes so that the top edge of the view runs over
    // ground, level across the map, and up at the hills.
    const View views[] = {{-100, 2, -100, 45, 20}, {0, 3, 0, 180, 60}, {60, 1, -90, 300, 5}, {-20, 0.5f, 30, 90, -15}};
    long differing = 0;
    for (const HeightScale& h : scales)
        for (const View& v : views) {
            terrain->SetHeights(h);
            pose(v.x, terrain->HeightAt(v.x, v.z, 3) + v.y * h.verticalScale * h.exaggeration + 2, v.z, v.yaw,
                 v.pitch);
            const std::vector<unsigned char> everything = frame(*terrain, false);
            const std::vector<unsigned char> culled = frame(*terrain);
            long rows = 0;
            GLint viewport[4];
            glGetIntegerv(GL_VIEWPORT, viewport);
            // The rows (from the top) in which a pixel differs.
            int topmost = -1;
            for (size_t i = 0; i < culled.size(); ++i)
                if (culled[i] != everything[i]) {
                    ++rows;
                    const int row = viewport[3] - 1 - int(i / (size_t(viewport[2]) * 3));
                    if (topmost < 0 || row < topmost) topmost = row;
                }
            differing += rows;
            EXPECT_EQ(rows, 0) << "F " << h.verticalScale << " E " << h.exaggeration << " view yaw " << v.yaw
                               << " pitch " << v.pitch << ": first differing row from the top " << topmost;
        }
    EXPECT_EQ(differing, 0);
}

// The error rule reads the errors stretched: from the same place, a larger
// exaggeration never draws a patch coarser, and draws some finer.
TEST_F(ExaggerationRender, LevelChoiceFollowsTheExaggeration) {
    writeSamples("rough.raw", 256, [](int x, int z) {
        return int(9000 + 8000 * std::sin(x * 0.05) * std::cos(z * 0.037) + 2500 * std::sin(x * 0.21 + z * 0.13));
    });
    auto terrain = load("rough.raw", 256, 16, false);
    ASSERT_TRUE(terrain->HasMap());
    const int n = 256 / 16;
    std::vector<int> levels[2];
    int run = 0;
    for (float e : {1.0f, 4.0f}) {
        terrain->SetExaggeration(e);
        pose(-20, 140, -110, 20, 35);
        terrain->SettleLevels();
        frame(*terrain);
        for (int i = 0; i < n * n; ++i) levels[run].push_back(terrain->Patch(i).seenFrame == terrain->CullFrame()
                                                                  ? terrain->Patch(i).level
                                                                  : -1);
        ++run;
    }
    int finer = 0, compared = 0;
    for (int i = 0; i < n * n; ++i) {
        if (levels[0][size_t(i)] < 0 || levels[1][size_t(i)] < 0) continue;
        ++compared;
        EXPECT_LE(levels[1][size_t(i)], levels[0][size_t(i)]) << "patch " << i;
        finer += levels[1][size_t(i)] < levels[0][size_t(i)];
    }
    EXPECT_GT(compared, 20);
    EXPECT_GT(finer, 0);
}

}  // namespace
