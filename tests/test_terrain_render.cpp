// The terrain pass on the real rasteriser: no cracks between patches of any
// levels, the triangle count and the draws behind it, both wireframe modes,
// the marker box, the sky and the water, the nearest patches drawn first and
// no pixel shaded twice where nothing hides, and a clean GL state after
// every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "camera/Camera.h"
#include "render/GL.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"
#include "render/ShaderManager.h"
#include "support/TestSupport.h"
#include "terrain/SkyWater.h"
#include "terrain/Terrain.h"
#include "test_render_fixtures.h"

#include <GL/glu.h>

// The terrain pass must not allocate per frame.
#include "support/CountingNew.h"

namespace {

// Every glDrawRangeElements the pass issues, as (mode, count, index offset).
struct Draw {
    GLenum mode;
    GLsizei count;
    size_t offset;
    bool cullFace;
    GLint polygonMode;
    float cornerX, cornerZ;  // the patch's first corner, as the vertex program has it
};
std::vector<Draw> draws;
bool recordDraws = false;
PFNGLDRAWRANGEELEMENTSPROC realDrawRangeElements = nullptr;

void GLAPIENTRY recordingDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                           const void* indices) {
    if (recordDraws) {
        GLint polygon[2];
        glGetIntegerv(GL_POLYGON_MODE, polygon);
        GLfloat corner[4] = {};
        glGetProgramLocalParameterfvARB(GL_VERTEX_PROGRAM_ARB, 0, corner);
        draws.push_back({mode, count, reinterpret_cast<size_t>(indices), glIsEnabled(GL_CULL_FACE) == GL_TRUE,
                         polygon[0], corner[0], corner[2]});
    }
    realDrawRangeElements(mode, start, end, count, type, indices);
}

struct Rgb {
    unsigned char r, g, b;
    bool operator==(const Rgb&) const = default;
};

bool isMagenta(const Rgb& p) { return p.r >= 250 && p.g <= 5 && p.b >= 250; }
bool isWhite(const Rgb& p) { return p.r >= 250 && p.g >= 250 && p.b >= 250; }

// A cube map whose six faces are the RGB565 colours given (in the file's
// slice order), each one flat colour.
std::string cubeMap(const uint16_t colours[6]) {
    std::string payload;
    for (int face = 0; face < 6; ++face) payload += fixture::repeat(fixture::dxt1Block(colours[face]), 16);
    return fixture::dds(16, 16, 1, fixture::fourCC("DXT1"), 0xFE00, 128, payload);
}

constexpr uint16_t kMagenta565 = 0xF81F;

std::string fixture_number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

// A raw heightmap of (n + 1)^2 samples from height(x, z) in world units.
template <class Height>
void writeHeightmap(const char* name, int n, Height height) {
    std::string raw;
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x) fixture::put16(raw, unsigned(std::lround(std::clamp(height(x, z), 0.0f, 127.9f) * 512)));
    test::writeFile(name, raw);
}

class TerrainRenderTest : public ::testing::Test {
protected:
    std::unique_ptr<test::ScopedWorkDir> dir;
    Camera camera{0, 0, 0};

    void SetUp() override {
        VELN_REQUIRE_GL();
        dir = std::make_unique<test::ScopedWorkDir>("render");
        for (const char* program : {"terrain.vsh", "terrain.psh", "water.vsh", "water.psh"})
            test::writeFile(program, test::readFile(test::sourceDir() / "data" / program));
        useSky(std::vector<uint16_t>(6, kMagenta565).data());
        configure(1, 0);
        AppState.terrainSettings.wireframeAsLines = 0;
        AppState.terrainSettings.wireframe = AppState.terrainSettings.drawQuadTree = AppState.terrainSettings.drawBoundingBoxes = false;
        if (!realDrawRangeElements) realDrawRangeElements = glDrawRangeElements;
        glDrawRangeElements = recordingDrawRangeElements;
        glFogf(GL_FOG_DENSITY, 0);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        camera.setup(unsigned(viewport[2]), unsigned(viewport[3]), 45, 0.5f, 5000);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override {
        if (realDrawRangeElements) glDrawRangeElements = realDrawRangeElements;
        recordDraws = false;
        draws.clear();
        AppState.terrainSettings.wireframe = false;
        AppState.terrainSettings.wireframeAsLines = 0;
        // Programs and textures are registered by file name; the next test's
        // files have the same names in another folder.
        MaterialManager::UnloadAll();
        MaterialManager::Init();
        ShaderManager::Shutdown();
        ShaderManager::registry().clear();
        // GL unbinds a deleted program; the cache must not think otherwise.
        RenderState::DisableFragmentProgram();
        RenderState::record().boundFragmentProgram = 0;
    }

    static void configure(int useVbo, int unaligned) {
        AppState.terrainSettings.useBufferObjects = useVbo;
        AppState.terrainSettings.unalignedBuffers = unaligned;
        AppState.terrainSettings.chunkSize = 0;
    }
    static void useSky(const uint16_t colours[6]) {
        MaterialManager::UnloadAll();
        MaterialManager::Init();
        test::writeFile("sky.dds", cubeMap(colours));
    }

    std::unique_ptr<Terrain> load(const char* file, int n, int patchSize) {
        auto terrain = std::make_unique<Terrain>(camera, AppState.terrainSettings);
        terrain->LoadHeightmap(file, n, patchSize);
        return terrain;
    }

    // Places the camera at (x, y, z), turned by `yaw` about the vertical and
    // then pitched down by `pitch` degrees.
    void pose(float x, float y, float z, float yaw, float pitch) {
        for (int i = 0; i < 16; ++i) camera.matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        camera.position = {x, y, z};
        camera.rotate(yaw, 0, 1, 0, false);
        camera.rotate(pitch, 1, 0, 0, false);
    }

    struct Frame {
        int triangles = 0;
        std::vector<Rgb> pixels;
        long count(bool (*test)(const Rgb&)) const { return std::count_if(pixels.begin(), pixels.end(), test); }
    };

    // One frame as the main loop draws it, read back whole. Checks that the
    // pass leaves no GL error. `fragments`, when given, receives the
    // fragments the pass let through its depth tests.
    Frame frame(Terrain& terrain, bool cull = true, float clearGrey = 0, GLuint* fragments = nullptr) {
        glClearColor(clearGrey, clearGrey, clearGrey, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        camera.apply();
        if (cull) terrain.Cull();
        Frame f;
        GLuint query = 0;
        if (fragments) {
            glGenQueriesARB(1, &query);
            glBeginQueryARB(GL_SAMPLES_PASSED_ARB, query);
        }
        f.triangles = terrain.Render();
        if (fragments) {
            glEndQueryARB(GL_SAMPLES_PASSED_ARB);
            glGetQueryObjectuivARB(query, GL_QUERY_RESULT_ARB, fragments);
            glDeleteQueriesARB(1, &query);
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glFinish();
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        f.pixels.resize(size_t(viewport[2]) * viewport[3]);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, viewport[2], viewport[3], GL_RGB, GL_UNSIGNED_BYTE, f.pixels.data());
        return f;
    }
};

TEST_F(TerrainRenderTest, NoSkyShowsThroughTheGroundAtAnyMixOfLevels) {
    const int n = 512;
    writeHeightmap("rolling.raw", n, [](int x, int z) {
        return 40 + 25 * std::sin(x * 0.05f) * std::cos(z * 0.043f) + 6 * std::sin(x * 0.31f + z * 0.17f);
    });
    // Sheer steps and narrow ridges: the largest height jumps a stitch must close.
    writeHeightmap("cliffs.raw", n, [](int x, int z) {
        float h = ((x / 37 + z / 53) % 3) * 30.0f;
        if ((x + 2 * z) % 41 == 0) h += 50;
        return h;
    });
    writeHeightmap("plain.raw", n, [](int, int) { return 20.0f; });

    struct Rule {
        const char* name;
        bool useLoD, distance;
        int fixedLevel;
        float step, threshold;
    };
    const Rule rules[] = {
        {"fixed 0", false, false, 0, 25, 0.45f},     {"fixed 3", false, false, 3, 25, 0.45f},
        {"fixed 6", false, false, 6, 25, 0.45f},     {"bands, step 1", true, true, 0, 1, 0.45f},
        {"bands, step 4", true, true, 0, 4, 0.45f},  {"error, threshold 0.01", true, false, 0, 25, 0.01f},
        {"error, threshold 2", true, false, 0, 25, 2.0f},
    };
    struct Map {
        const char* file;
        int patchSize, useVbo, unaligned;
    };
    const Map maps[] = {{"rolling.raw", 16, 1, 0}, {"cliffs.raw", 8, 1, 0}, {"cliffs.raw", 32, 0, 0},
                        {"rolling.raw", 64, 1, 1}, {"plain.raw", 16, 1, 0}};
    struct Pose {
        float x, z, height, yaw, pitch;
    };
    const Pose poses[] = {{0, 0, 60, 0, 90}, {-40, -60, 45, 30, 60}, {70, 20, 35, 200, 55}};

    std::set<int> levelsSeenTogether;
    for (const Map& m : maps) {
        configure(m.useVbo, m.unaligned);
        auto terrain = load(m.file, n, m.patchSize);
        ASSERT_TRUE(terrain->HasMap()) << m.file;
        terrain->SetDrawWater(false);
        for (const Rule& r : rules) {
            terrain->SetUseLoD(r.useLoD);
            terrain->SetDistanceLoD(r.distance);
            terrain->SetLodStep(r.step);
            terrain->SetThreshold(r.threshold);
            terrain->SetLoD(r.fixedLevel);
            for (const Pose& p : poses) {
                SCOPED_TRACE(testing::Message() << m.file << " P " << m.patchSize << " UseVBO " << m.useVbo
                                                << " UnalignedVBO " << m.unaligned << ", " << r.name << ", pose at ("
                                                << p.x << ", " << p.z << ") yaw " << p.yaw << " pitch " << p.pitch);
                pose(p.x, terrain->HeightAt(p.x, p.z, 40) + p.height, p.z, p.yaw, p.pitch);
                // The error rule moves a level a frame: every frame on the way counts.
                for (int i = 0; i < 8; ++i) {
                    camera.apply();
                    terrain->Cull();
                    std::set<int> levels;
                    for (TerrainPatch* patch = terrain->Visible().front(); patch; patch = patch->next)
                        levels.insert(patch->level);
                    if (levels.size() > levelsSeenTogether.size()) levelsSeenTogether = levels;
                    Frame f = frame(*terrain, false);
                    ASSERT_GT(f.triangles, 4);
                    ASSERT_EQ(f.count(isMagenta), 0) << "sky pixels inside the terrain, frame " << i;
                }
            }
        }
    }
    // The table is only worth something if it made many levels meet.
    EXPECT_GE(levelsSeenTogether.size(), 5u);
}

// Morphing: two neighbours at any pair of levels, each with its own morph
// factor, still close the ground. Patches take the two levels in a
// checkerboard, so every shared side joins the pair, and morph factors that
// differ patch by patch, so sides also join equal levels at unequal factors.
TEST_F(TerrainRenderTest, MorphingClosesTheGroundAtEveryPairOfLevels) {
    const int n = 256;
    writeHeightmap("cliffs.raw", n, [](int x, int z) {
        float h = ((x / 37 + z / 53) % 3) * 30.0f + 8 * std::sin(x * 0.7f) * std::cos(z * 0.9f);
        if ((x + 2 * z) % 41 == 0) h += 50;
        return h + 20;
    });
    struct Map {
        int patchSize, useVbo, unaligned;
    };
    const Map maps[] = {{8, 1, 0}, {16, 0, 0}};
    struct Pose {
        float x, z, height, yaw, pitch;
    };
    const Pose poses[] = {{-30, -40, 30, 30, 72}, {40, 30, 25, 210, 68}};
    const float morphs[] = {0.0f, 0.3f, 0.7f, 1.0f, 0.5f};
    long framesChecked = 0;
    for (const Map& m : maps) {
        configure(m.useVbo, m.unaligned);
        auto terrain = load("cliffs.raw", n, m.patchSize);
        ASSERT_TRUE(terrain->HasMap());
        terrain->SetDrawWater(false);
        terrain->SetMorphLevels(true);
        for (const Pose& p : poses) {
            pose(p.x, terrain->HeightAt(p.x, p.z, 40) + p.height, p.z, p.yaw, p.pitch);
            for (int a = 0; a < terrain->LevelCount(); ++a)
                for (int b = 0; b < terrain->LevelCount(); ++b) {
                    SCOPED_TRACE(testing::Message() << "P " << m.patchSize << " UseVBO " << m.useVbo << " levels "
                                                    << a << " and " << b << ", pose at (" << p.x << ", " << p.z
                                                    << ")");
                    camera.apply();
                    terrain->Cull();
                    for (int i = 0; i < (n / m.patchSize) * (n / m.patchSize); ++i) {
                        TerrainPatch& patch = terrain->Patch(i);
                        const int px = patch.x / m.patchSize, pz = patch.z / m.patchSize;
                        patch.level = uint8_t((px + pz) % 2 ? a : b);
                        patch.morph = morphs[(px * 3 + pz * 7) % 5];
                    }
                    Frame f = frame(*terrain, false);
                    ASSERT_TRUE(terrain->BufferStats().hasMorphBuffers);
                    ASSERT_GT(f.triangles, 4);
                    ASSERT_EQ(f.count(isMagenta), 0) << "sky pixels inside the terrain";
                    ++framesChecked;
                }
        }
    }
    EXPECT_EQ(framesChecked, 2 * 7 * 7 + 2 * 9 * 9);
}

// A fully morphed level draws the next coarser one: switching then changes
// next to no pixel, where without the morph the same switch changes many.
TEST_F(TerrainRenderTest, FullyMorphedLevelDrawsWhatTheNextLevelDraws) {
    const int n = 256;
    writeHeightmap("rolling.raw", n, [](int x, int z) {
        return 40 + 25 * std::sin(x * 0.05f) * std::cos(z * 0.043f) + 9 * std::sin(x * 0.31f + z * 0.17f);
    });
    for (int unaligned : {0, 1}) {
        configure(1, unaligned);
        auto terrain = load("rolling.raw", n, 16);
        ASSERT_TRUE(terrain->HasMap());
        terrain->SetDrawWater(false);
        AppState.terrainSettings.drawMarkerBox = false;
        terrain->SetMorphLevels(true);
        pose(-20, terrain->HeightAt(-20, -30, 40) + 30, -30, 40, 30);
        auto draw = [&](int level, float morph) {
            camera.apply();
            terrain->Cull();
            for (int i = 0; i < (n / 16) * (n / 16); ++i) {
                terrain->Patch(i).level = uint8_t(level);
                terrain->Patch(i).morph = morph;
            }
            return frame(*terrain, false);
        };
        auto differing = [](const Frame& x, const Frame& y) {
            long count = 0;
            for (size_t i = 0; i < x.pixels.size(); ++i) {
                const Rgb &p = x.pixels[i], &q = y.pixels[i];
                if (std::abs(p.r - q.r) > 8 || std::abs(p.g - q.g) > 8 || std::abs(p.b - q.b) > 8) ++count;
            }
            return count;
        };
        for (int j = 0; j + 1 < terrain->LevelCount(); ++j) {
            SCOPED_TRACE(testing::Message() << "UnalignedVBO " << unaligned << " level " << j);
            const Frame fine = draw(j, 0), morphed = draw(j, 1), coarse = draw(j + 1, 0);
            const long unmorphed = differing(fine, coarse), left = differing(morphed, coarse);
            const long pixels = long(coarse.pixels.size());
            EXPECT_LE(left, pixels / 2000) << "the switch after a full morph changes " << left << " pixels";
            if (unmorphed > pixels / 100) {
                EXPECT_LT(20 * left, unmorphed) << left << " against " << unmorphed;
            }
        }
        AppState.terrainSettings.drawMarkerBox = true;
    }
}

TEST_F(TerrainRenderTest, SmallestAndLargestPatchesAndClientMemoryCloseTheGroundToo) {
    writeHeightmap("rolling.raw", 256, [](int x, int z) {
        return 40 + 25 * std::sin(x * 0.05f) * std::cos(z * 0.043f) + 6 * std::sin(x * 0.31f + z * 0.17f);
    });
    struct Case {
        int patchSize, useVbo;
    } cases[] = {{2, 1}, {128, 1}, {4, 0}, {128, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "P " << c.patchSize << " UseVBO " << c.useVbo);
        configure(c.useVbo, 0);
        auto terrain = load("rolling.raw", 256, c.patchSize);
        ASSERT_TRUE(terrain->HasMap());
        terrain->SetDistanceLoD(true);
        terrain->SetLodStep(2);
        pose(10, terrain->HeightAt(10, 10, 30) + 40, 10, 70, 70);
        for (int i = 0; i < 3; ++i) {
            Frame f = frame(*terrain);
            ASSERT_GT(f.triangles, 4);
            EXPECT_EQ(f.count(isMagenta), 0) << "frame " << i;
        }
    }
}

TEST_F(TerrainRenderTest, OddCameraPlacesDrawWithoutErrors) {
    writeHeightmap("rolling.raw", 128, [](int x, int z) { return 5 + 20 * std::sin(x * 0.1f) * std::cos(z * 0.1f); });
    auto terrain = load("rolling.raw", 128, 16);
    ASSERT_TRUE(terrain->HasMap());
    struct Case {
        const char* place;
        float x, y, z, yaw, pitch;
    } cases[] = {
        {"under the water", 0, 4, 0, 30, 0},     {"under the ground", 10, -30, 10, 0, 270},
        {"on the map's edge", 64, 30, -64, 225, 20}, {"outside the map", 900, 50, 900, 10, 0},
        {"straight down", 0, 60, 0, 0, 90},       {"straight up", 0, 60, 0, 0, 270},
        {"at a place that is not a number", std::nanf(""), 30, 0, 0, 20},
    };
    for (const Case& c : cases) {
        pose(c.x, c.y, c.z, c.yaw, c.pitch);
        Frame f = frame(*terrain);  // checks that the pass left no GL error
        EXPECT_GE(f.triangles, 4) << c.place;
        EXPECT_TRUE(terrain->Visible().empty()) << c.place;
    }
}

TEST_F(TerrainRenderTest, CountIsIndicesOverThreePlusSkyAndWater) {
    writeHeightmap("plain.raw", 64, [](int, int) { return 20.0f; });
    auto terrain = load("plain.raw", 64, 16);
    ASSERT_TRUE(terrain->HasMap());
    pose(0, 5000, 0, 0, 270);  // looking straight up: nothing of the map in view

    EXPECT_EQ(frame(*terrain).triangles, 4);
    terrain->SetDrawWater(false);
    EXPECT_EQ(frame(*terrain).triangles, 2);
    terrain->SetDrawWater(true);

    // A level 0 patch whose right neighbour is at level 3, the others at 0:
    // the block list for mask 1, then the right side's strip toward level 3.
    for (int i = 0; i < 16; ++i) terrain->Patch(i).level = 0;
    TerrainPatch& patch = terrain->Patch(0);
    ASSERT_NE(patch.neighbours[0], nullptr);
    patch.neighbours[0]->level = 3;
    TerrainPatch* only = &patch;
    terrain->SetVisible(&only, 1);
    recordDraws = true;
    Frame f = frame(*terrain, false);
    recordDraws = false;
    const LevelIndexTable& table = *terrain->LevelTable(0);
    const IndexRange& block = table.blocks[1];
    const IndexRange& strip = table.strips[0][2];
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].mode, static_cast<GLenum>(GL_TRIANGLES));
    EXPECT_EQ(draws[0].count, block.count);
    EXPECT_EQ(draws[0].offset, size_t(block.byteOffset));
    EXPECT_EQ(draws[1].count, strip.count);
    EXPECT_EQ(draws[1].offset, size_t(strip.byteOffset));
    EXPECT_EQ(f.triangles, (block.count + strip.count) / 3 + 4);
    EXPECT_TRUE(terrain->Visible().empty());
}

TEST_F(TerrainRenderTest, WireframeDrawsLinesOrWhiteOutlinesAndRestoresTheState) {
    writeHeightmap("rolling.raw", 128, [](int x, int z) { return 30 + 10 * std::sin(x * 0.1f) * std::cos(z * 0.1f); });
    auto terrain = load("rolling.raw", 128, 16);
    ASSERT_TRUE(terrain->HasMap());
    terrain->SetDrawWater(false);
    terrain->SetUseLoD(false);
    terrain->SetLoD(2);
    pose(0, 80, 0, 0, 90);
    const int solid = frame(*terrain).triangles;

    // As lines: the same lists and count, and the polygon mode never touched
    // (it keeps a value the pass would never set).
    AppState.terrainSettings.wireframe = true;
    AppState.terrainSettings.wireframeAsLines = 1;
    glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
    recordDraws = true;
    Frame lines = frame(*terrain);
    recordDraws = false;
    EXPECT_EQ(lines.triangles, solid);
    ASSERT_FALSE(draws.empty());
    for (const Draw& d : draws) EXPECT_EQ(d.mode, static_cast<GLenum>(GL_LINES));
    GLint polygon[2];
    glGetIntegerv(GL_POLYGON_MODE, polygon);
    EXPECT_EQ(polygon[0], GL_POINT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    EXPECT_GT(lines.count(isWhite), 1000);

    // By polygon mode: outlines of every triangle with culling off, then fill
    // mode and culling back before the frame ends.
    AppState.terrainSettings.wireframeAsLines = 0;
    draws.clear();
    recordDraws = true;
    Frame outlines = frame(*terrain);
    recordDraws = false;
    EXPECT_EQ(outlines.triangles, solid);
    ASSERT_FALSE(draws.empty());
    for (const Draw& d : draws) {
        EXPECT_EQ(d.mode, static_cast<GLenum>(GL_TRIANGLES));
        EXPECT_FALSE(d.cullFace);
        EXPECT_EQ(d.polygonMode, GL_LINE);
    }
    glGetIntegerv(GL_POLYGON_MODE, polygon);
    EXPECT_EQ(polygon[0], GL_FILL);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    // White lines over the sky seen between them; nothing else.
    EXPECT_GT(outlines.count(isWhite), 1000);
    EXPECT_GT(outlines.count(isMagenta), 1000);
    EXPECT_EQ(outlines.count(isWhite) + outlines.count(isMagenta), long(outlines.pixels.size()));
}

TEST_F(TerrainRenderTest, MarkerBoxStandsOnFlatGround) {
    const float h = 12.5f;
    writeHeightmap("flat.raw", 1024, [&](int, int) { return h; });
    auto terrain = load("flat.raw", 1024, 64);
    ASSERT_TRUE(terrain->HasMap());
    terrain->SetDrawWater(false);
    pose(30, h + 12, 270, 0, 90);  // straight above the box
    Frame f = frame(*terrain);

    // Where a point of the roof plane lands on screen.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    auto pixel = [&](float x, float z) {
        GLdouble model[16], proj[16], wx, wy, wz;
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, proj);
        gluProject(x, h + 1.36f, z, model, proj, viewport, &wx, &wy, &wz);
        return f.pixels[size_t(std::lround(wy)) * viewport[2] + size_t(std::lround(wx))];
    };
    camera.apply();
    for (float x : {29.3f, 30.0f, 30.7f})
        for (float z : {268.2f, 270.0f, 271.8f}) EXPECT_TRUE(isWhite(pixel(x, z))) << x << ", " << z;
    for (auto [x, z] : {std::pair{28.9f, 270.0f}, {31.1f, 270.0f}, {30.0f, 267.7f}, {30.0f, 272.3f}})
        EXPECT_FALSE(isWhite(pixel(x, z))) << x << ", " << z;

    // Switched off (setmarker 0), the ground shows where the roof was.
    AppState.terrainSettings.drawMarkerBox = false;
    f = frame(*terrain);
    AppState.terrainSettings.drawMarkerBox = true;
    camera.apply();
    for (float x : {29.3f, 30.0f, 30.7f})
        for (float z : {268.2f, 270.0f, 271.8f}) EXPECT_FALSE(isWhite(pixel(x, z))) << x << ", " << z;
}

TEST_F(TerrainRenderTest, SkyFillsEveryViewAndStaysPutWhenTheCameraMoves) {
    writeHeightmap("plain.raw", 64, [](int, int) { return 20.0f; });
    auto terrain = load("plain.raw", 64, 16);
    ASSERT_TRUE(terrain->HasMap());
    terrain->SetDrawWater(false);
    // Far above the map: the ground and the marker box lie beyond the far plane.
    const float yaws[] = {0, 45, 135, 260}, pitches[] = {-90, -30, 0, 40, 90};
    for (float yaw : yaws)
        for (float pitch : pitches) {
            pose(0, 20000, 0, yaw, pitch);
            Frame f = frame(*terrain);
            EXPECT_EQ(f.count(isMagenta), long(f.pixels.size())) << yaw << ", " << pitch;
        }

    // Six faces of six colours: the picture depends on the direction only.
    const uint16_t faces[6] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0x07FF, 0x8410};
    useSky(faces);
    terrain = load("plain.raw", 64, 16);
    terrain->SetDrawWater(false);
    for (float pitch : {-50.0f, 10.0f, 60.0f}) {
        pose(0, 20000, 0, 35, pitch);
        Frame here = frame(*terrain);
        pose(7000, 31000, -9000, 35, pitch);
        Frame there = frame(*terrain);
        EXPECT_TRUE(here.pixels == there.pixels) << pitch;
        std::set<int> colours;
        for (const Rgb& p : here.pixels) colours.insert(p.r << 16 | p.g << 8 | p.b);
        EXPECT_GE(colours.size(), 2u) << pitch;
    }
}

TEST_F(TerrainRenderTest, WaterCoversLowGroundFromAboveAndIsSeenFromBelow) {
    writeHeightmap("low.raw", 128, [](int x, int z) { return 3 + 2 * std::sin(x * 0.2f) * std::sin(z * 0.2f); });
    auto terrain = load("low.raw", 128, 16);
    ASSERT_TRUE(terrain->HasMap());
    terrain->SetUseLoD(false);
    auto changedPixels = [&](float y, float pitch) {
        pose(0, y, 0, 20, pitch);
        terrain->SetDrawWater(false);
        Frame dry = frame(*terrain);
        terrain->SetDrawWater(true);
        Frame wet = frame(*terrain);
        EXPECT_EQ(wet.triangles, dry.triangles + 2);
        long changed = 0;
        for (size_t i = 0; i < dry.pixels.size(); ++i) changed += !(dry.pixels[i] == wet.pixels[i]);
        return std::pair{changed, long(dry.pixels.size())};
    };
    // From above every pixel is water over the ground.
    auto [above, all] = changedPixels(60, 90);
    EXPECT_EQ(above, all);
    // From under the surface, looking up at it, it is still drawn.
    auto [below, total] = changedPixels(6.5f, 270);
    EXPECT_GT(below, total / 2);

    // Without water the pass leaves blending as it found it.
    terrain->SetDrawWater(false);
    RenderState::SetBlendFunc(GL_ONE, GL_ONE);
    frame(*terrain);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(RenderState::record().blendEnabled);
    RenderState::DisableBlend();
    terrain->SetDrawWater(true);
    frame(*terrain);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(TerrainRenderTest, FramesAllocateNothing) {
    writeHeightmap("rolling.raw", 256, [](int x, int z) { return 20 + 10 * std::sin(x * 0.1f) * std::cos(z * 0.1f); });
    auto terrain = load("rolling.raw", 256, 16);
    ASSERT_TRUE(terrain->HasMap());
    AppState.terrainSettings.drawQuadTree = AppState.terrainSettings.drawBoundingBoxes = true;
    // The driver compiles its shader variants during the first frames.
    for (int i = 0; i < 5; ++i) {
        pose(0, 30, 0, float(i), 40);
        frame(*terrain);
    }
    allocations = 0;
    for (int i = 0; i < 60; ++i) {
        pose(float(i % 7), 30, float(i % 5), float(i), 40);
        camera.apply();
        terrain->Cull();
        countAllocations = true;
        terrain->Render();
        countAllocations = false;
    }
    AppState.terrainSettings.drawQuadTree = AppState.terrainSettings.drawBoundingBoxes = false;
    EXPECT_EQ(allocations.load(), 0);
}

TEST_F(TerrainRenderTest, MissingProgramsLeaveTheirPartOutWithoutGLErrors) {
    writeHeightmap("plain.raw", 64, [](int, int) { return 20.0f; });
    std::remove("terrain.psh");
    std::remove("water.vsh");
    auto terrain = load("plain.raw", 64, 16);
    ASSERT_TRUE(terrain->HasMap());
    EXPECT_EQ(terrain->Resources().terrainFragmentProgram, 0u);
    EXPECT_EQ(terrain->Resources().waterVertexProgram, 0u);
    pose(0, 60, 0, 0, 90);
    Frame f = frame(*terrain);  // checks for GL errors itself
    EXPECT_EQ(f.triangles, 2);  // the sky only
    EXPECT_EQ(f.count(isMagenta), long(f.pixels.size()) - f.count(isWhite));
    // The wireframe needs no fragment program.
    AppState.terrainSettings.wireframe = true;
    EXPECT_GT(frame(*terrain).triangles, 2);
}

// Files of the wrong kind where they are loaded: each is refused with its
// line, its part is left out of the frame (the count says what was drawn)
// and no frame leaves a GL error.
TEST_F(TerrainRenderTest, WrongKindFilesAreRefusedAndNoFrameLeavesAGLError) {
    writeHeightmap("plain.raw", 64, [](int, int) { return 20.0f; });
    const std::string flatDds = fixture::dds(4, 4, 1, fixture::fourCC("DXT1"), 0, 8, fixture::dxt1Block(0));
    const std::string cube = cubeMap(std::vector<uint16_t>(6, kMagenta565).data());
    const std::string wideCube = fixture::dds(8, 4, 1, fixture::fourCC("DXT1"), 0xFE00, 16,
                                              fixture::repeat(fixture::dxt1Block(0), 12));
    // The cube-map flag with the +X and +Y faces only.
    const std::string threeFaces = fixture::dds(4, 4, 1, fixture::fourCC("DXT1"), 0x1600, 8,
                                                fixture::repeat(fixture::dxt1Block(0), 6));
    const std::string fragment = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";
    const std::string vertex = "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n";
    const std::string faces = "ERROR: DDS cube map faces are not six equal squares";
    enum Part { Sky = 1, Patches = 2, Water = 4 };
    struct Case {
        const char* file;
        std::string contents;
        std::vector<std::string> lines;
        int drawn;  // the parts the frame still draws
    } cases[] = {
        {"sky.dds", flatDds,
         {"ERROR: sky.dds holds a 2D texture, a cube map is needed", "ERROR: Loading Texture sky.dds failed"},
         Sky | Patches | Water},
        {"normal.dds", cube,
         {"ERROR: normal.dds holds a cube map, a 2D texture is needed", "ERROR: Loading Texture normal.dds failed"},
         Sky | Patches | Water},
        {"test.tga", "", {"ERROR: Loading Texture test.tga failed"}, Sky | Patches | Water},
        {"sky.dds", wideCube, {faces, "ERROR: Loading Texture sky.dds failed"}, Sky | Patches | Water},
        {"sky.dds", threeFaces, {faces, "ERROR: Loading Texture sky.dds failed"}, Sky | Patches | Water},
        {"terrain.vsh", fragment, {"ERROR: terrain.vsh holds a fragment program, a vertex program is needed"},
         Sky | Water},
        {"terrain.psh", vertex, {"ERROR: terrain.psh holds a vertex program, a fragment program is needed"},
         Sky | Water},
        {"water.vsh", fragment, {"ERROR: water.vsh holds a fragment program, a vertex program is needed"},
         Sky | Patches},
        {"water.psh", vertex, {"ERROR: water.psh holds a vertex program, a fragment program is needed"},
         Sky | Patches},
        {"terrain.psh", "!!ARBfp1.0\nMOV result.color, nonsense;\nEND\n", {"ERROR: Loading Shader:"}, Sky | Water},
        {"terrain.vsh", "!!ARBvp1.0\nTEX result.position, vertex.position, texture[0], 2D;\nEND\n",
         {"ERROR: Loading Shader:"}, Sky | Water},
        {"water.psh", "!!ARBfp1.0\nNOTANINSTRUCTION result.color, fragment.color;\nEND\n",
         {"ERROR: Loading Shader:"}, Sky | Patches},
    };
    pose(0, 60, 0, 0, 90);
    int full = 0;
    {
        auto terrain = load("plain.raw", 64, 16);
        ASSERT_TRUE(terrain->HasMap());
        terrain->SetUseLoD(false);  // one level for all: the same count every frame
        full = frame(*terrain).triangles;
        ASSERT_GT(full, 4);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " holding " << c.contents.substr(0, 24));
        TearDown();
        for (const char* program : {"terrain.vsh", "terrain.psh", "water.vsh", "water.psh"})
            test::writeFile(program, test::readFile(test::sourceDir() / "data" / program));
        test::writeFile("sky.dds", cube);
        test::writeFile("normal.dds", flatDds);
        test::writeFile("test.tga", fixture::tga(2, 2, 24, std::string(12, 'x')));
        test::writeFile(c.file, c.contents);
        test::markLog();
        auto terrain = load("plain.raw", 64, 16);
        ASSERT_TRUE(terrain->HasMap());
        terrain->SetUseLoD(false);
        const std::vector<std::string> lines = test::linesSinceMark();
        auto at = lines.begin();
        for (const std::string& line : c.lines) {
            at = std::find(at, lines.end(), line);
            EXPECT_NE(at, lines.end()) << "missing '" << line << "'";
        }
        for (int i = 0; i < 3; ++i) {
            const int triangles = frame(*terrain).triangles;  // checks for a GL error
            const int expected = ((c.drawn & Sky) ? 2 : 0) + ((c.drawn & Water) ? 2 : 0) +
                                 ((c.drawn & Patches) ? full - 4 : 0);
            EXPECT_EQ(triangles, expected) << "frame " << i;
        }
        AppState.terrainSettings.wireframe = true;
        frame(*terrain);
        AppState.terrainSettings.wireframe = false;
    }
    std::remove("test.tga");
}

// The base map takes only a 2D texture: a cube-map file, or the sky's cube
// map from the registry, is refused and the old base map stays.
TEST_F(TerrainRenderTest, ACubeMapIsNoBaseMap) {
    writeHeightmap("plain.raw", 64, [](int, int) { return 20.0f; });
    test::writeFile("cube.dds", cubeMap(std::vector<uint16_t>(6, kMagenta565).data()));
    auto terrain = load("plain.raw", 64, 16);
    ASSERT_TRUE(terrain->HasMap());
    ASSERT_NE(terrain->Resources().skyTexture, 0u);
    const GLuint base = terrain->BaseTexture();
    pose(0, 60, 0, 0, 90);
    for (const char* file : {"cube.dds", "sky.dds"}) {
        test::markLog();
        terrain->SetBaseMap(file);
        EXPECT_EQ(test::linesSinceMark(),
                  (std::vector<std::string>{std::string("ERROR: ") + file + " holds a cube map, a 2D texture is needed",
                                            std::string("ERROR: Loading Texture ") + file + " failed"}));
        EXPECT_EQ(terrain->BaseTexture(), base) << file;
        frame(*terrain);  // checks for a GL error
    }
}

// A program that a later build loads must not take the place of the one the
// render-state cache believes bound: the next frame's patches are drawn with
// the terrain's own program.
TEST_F(TerrainRenderTest, AProgramLoadedByALaterBuildDoesNotDrawThePatches) {
    writeHeightmap("plain.raw", 64, [](int, int) { return 20.0f; });
    test::writeFile("terrain.psh", "!!ARBfp1.0\nMOV result.color, {1, 0, 0, 1};\nEND\n");
    std::remove("water.psh");
    auto terrain = load("plain.raw", 64, 16);
    ASSERT_TRUE(terrain->HasMap());
    ASSERT_EQ(terrain->Resources().waterFragmentProgram, 0u);
    terrain->SetDrawWater(false);
    pose(0, 60, 0, 0, 90);
    auto red = [](const Rgb& p) { return p.r >= 250 && p.g <= 5 && p.b <= 5; };
    auto green = [](const Rgb& p) { return p.r <= 5 && p.g >= 250 && p.b <= 5; };
    Frame before = frame(*terrain);
    ASSERT_GT(before.count(red), 1000);
    // The water program is there for the next build, which loads it.
    test::writeFile("water.psh", "!!ARBfp1.0\nMOV result.color, {0, 1, 0, 1};\nEND\n");
    terrain->LoadHeightmap("plain.raw", 64, 16);
    ASSERT_NE(terrain->Resources().waterFragmentProgram, 0u);
    Frame after = frame(*terrain);
    EXPECT_EQ(after.count(green), 0);
    EXPECT_EQ(after.count(red), before.count(red));
}

TEST_F(TerrainRenderTest, PatchesAreDrawnNearestFirst) {
    writeHeightmap("rolling.raw", 512, [](int x, int z) { return 30 + 20 * std::sin(x * 0.03f) * std::cos(z * 0.05f); });
    auto terrain = load("rolling.raw", 512, 16);
    ASSERT_TRUE(terrain->HasMap());
    terrain->SetDrawWater(false);
    // Patches the eye stands on, and patches on every side of it.
    const struct {
        float x, z, yaw, pitch;
    } poses[] = {{0, 0, 30, 20}, {-200, 150, 135, 10}, {100, 100, 250, 25}, {230, -230, 320, 5}};
    const float bucketDepth = camera.farDist / 1024;
    for (const auto& p : poses) {
        SCOPED_TRACE(testing::Message() << "pose at (" << p.x << ", " << p.z << ") yaw " << p.yaw);
        pose(p.x, terrain->HeightAt(p.x, p.z, 10) + 15, p.z, p.yaw, p.pitch);
        draws.clear();
        recordDraws = true;
        frame(*terrain);
        recordDraws = false;
        ASSERT_GT(draws.size(), 20u);
        // The horizontal distance from the eye to the patch's square.
        auto distance = [&](const Draw& d) {
            const float x0 = d.cornerX - 256, z0 = d.cornerZ - 256;
            const float dx = std::max({x0 - p.x, 0.0f, p.x - (x0 + 16)});
            const float dz = std::max({z0 - p.z, 0.0f, p.z - (z0 + 16)});
            return std::sqrt(dx * dx + dz * dz);
        };
        for (size_t i = 1; i < draws.size(); ++i)
            ASSERT_LE(distance(draws[i - 1]), distance(draws[i]) + bucketDepth) << "draw " << i;
    }
}

TEST_F(TerrainRenderTest, EveryPixelIsShadedOnceOnFlatGround) {
    // Flat ground cannot hide ground, so what a frame shades beyond one
    // fragment a pixel could only be sky under the ground.
    writeHeightmap("plain.raw", 1024, [](int, int) { return 20.0f; });
    auto terrain = load("plain.raw", 1024, 32);
    ASSERT_TRUE(terrain->HasMap());
    terrain->SetDrawWater(false);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLuint windowPixels = GLuint(viewport[2] * viewport[3]);
    // Toward the horizon and down at the ground, away from the marker box;
    // with a short view distance, ground lies beyond the sky quad's own
    // distance (halfway out) and must still keep the sky off.
    for (float farDist : {5000.0f, 300.0f}) {
        camera.setViewDistance(0.5f, farDist);
        for (float pitch : {5.0f, 30.0f, 90.0f}) {
            pose(-200, 60, -200, 200, pitch);
            GLuint fragments = 0;
            Frame f = frame(*terrain, true, 0, &fragments);
            EXPECT_GT(f.triangles, 2) << farDist << ", " << pitch;
            EXPECT_EQ(fragments, windowPixels) << farDist << ", " << pitch;
        }
    }
}

TEST_F(TerrainRenderTest, NoPixelShowsWhatLayBeneathTheFrame) {
    // Ground or sky lies under every pixel before the translucent water is
    // blended over it: the picture cannot depend on the colour the window
    // held before the frame.
    writeHeightmap("low.raw", 256, [](int x, int z) { return 3 + 12 * std::sin(x * 0.05f) * std::sin(z * 0.04f); });
    auto terrain = load("low.raw", 256, 16);
    ASSERT_TRUE(terrain->HasMap());
    // Levels that stay put from one frame to the next.
    terrain->SetUseLoD(false);
    terrain->SetLoD(1);
    const struct {
        const char* place;
        float y, yaw, pitch;
        bool skyInView;
    } poses[] = {{"above the water, toward the horizon", 30, 40, 3, true},
                 {"high above, water beyond the map", 400, 200, 20, true},
                 {"under the surface, looking up", 6.5f, 10, 280, false},
                 {"looking down", 60, 0, 90, false}};
    for (const auto& p : poses) {
        pose(-40, p.y, 30, p.yaw, p.pitch);
        Frame black = frame(*terrain, true, 0);
        Frame white = frame(*terrain, true, 1);
        long differing = 0;
        for (size_t i = 0; i < black.pixels.size(); ++i) differing += !(black.pixels[i] == white.pixels[i]);
        EXPECT_EQ(differing, 0) << p.place;
        if (p.skyInView) {
            EXPECT_GT(black.count(isMagenta), 1000) << p.place;
        }
    }
}

TEST_F(TerrainRenderTest, StateOnReturn) {
    writeHeightmap("plain.raw", 64, [](int, int) { return 20.0f; });
    auto terrain = load("plain.raw", 64, 16);
    ASSERT_TRUE(terrain->HasMap());
    pose(0, 60, 0, 0, 60);
    GLint depthBefore, depthAfter;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
    frame(*terrain);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
    EXPECT_EQ(depthAfter, depthBefore);
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_PROGRAM_ARB));
    EXPECT_FALSE(glIsEnabled(GL_FRAGMENT_PROGRAM_ARB));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLint enabled = 1, buffer = 1, elements = 1;
    for (GLuint attribute : {0u, 1u}) {
        glGetVertexAttribivARB(attribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED_ARB, &enabled);
        EXPECT_EQ(enabled, 0) << attribute;
    }
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
    EXPECT_EQ(buffer, 0);
    EXPECT_EQ(elements, 0);
    // The sky is depth tested at the far plane without writing depth; the
    // depth state is the frame's again afterwards.
    GLint depthFunc = 0;
    GLboolean depthWrites = GL_FALSE;
    GLfloat depthRange[2] = {};
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    glGetFloatv(GL_DEPTH_RANGE, depthRange);
    EXPECT_EQ(depthFunc, GL_LESS);
    EXPECT_EQ(depthWrites, GL_TRUE);
    EXPECT_EQ(depthRange[0], 0.0f);
    EXPECT_EQ(depthRange[1], 1.0f);
    GLfloat fog[4];
    glGetFloatv(GL_FOG_COLOR, fog);
    EXPECT_FLOAT_EQ(fog[0], 0.53f);
    EXPECT_FLOAT_EQ(fog[1], 0.75f);
    EXPECT_FLOAT_EQ(fog[2], 0.99f);
}

// The detail texture's strength (tersetdetail): 1 roughens the base map as
// the blend map's kinds of ground ask, 0 leaves the base map's own colour,
// in between in proportion; anything out of 0 .. 1 is refused with its line;
// a new map starts at 1 again. A grey base map, a blend map all rock (0.9)
// and a black detail texture: colour = base * (1 - 0.9 s).
TEST_F(TerrainRenderTest, DetailStrengthScalesTheRougheningDownToTheBaseMapItself) {
    writeHeightmap("plain.raw", 64, [](int, int) { return 20.0f; });
    test::writeFile("test.tga", fixture::tga(16, 16, 24, fixture::repeat(std::string(3, char(200)), 256)));
    test::writeFile("blend.tga", fixture::tga(16, 16, 32, fixture::repeat(std::string("\0\0\xff\0", 4), 256)));
    test::writeFile("detail.tga", fixture::tga(16, 16, 24, std::string(3 * 256, '\0')));
    auto terrain = load("plain.raw", 64, 16);
    ASSERT_TRUE(terrain->HasMap());
    terrain->SetDrawWater(false);
    EXPECT_EQ(terrain->DetailStrength(), 1.0f);
    pose(0, 60, 0, 0, 90);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    auto middle = [&](const Frame& f) { return f.pixels[size_t(viewport[3] / 2) * viewport[2] + viewport[2] / 2]; };
    const struct {
        float strength;
        int grey;
    } cases[] = {{1, 20}, {0, 200}, {0.5f, 110}, {1, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strength);
        test::markLog();
        terrain->SetDetailStrength(c.strength);
        EXPECT_TRUE(test::hasLine(test::linesSinceMark(), "Detail strength set to " + fixture_number(c.strength)));
        const Rgb p = middle(frame(*terrain));
        EXPECT_NEAR(p.r, c.grey, 2);
        EXPECT_NEAR(p.g, c.grey, 2);
        EXPECT_NEAR(p.b, c.grey, 2);
    }
    terrain->SetDetailStrength(0);
    for (float refused : {-0.5f, 1.5f, std::nanf("")}) {
        test::markLog();
        terrain->SetDetailStrength(refused);
        EXPECT_TRUE(test::hasLine(test::linesSinceMark(), "ERROR: Detail strength must be from 0 to 1!")) << refused;
        EXPECT_EQ(terrain->DetailStrength(), 0.0f) << refused;
    }
    EXPECT_NEAR(middle(frame(*terrain)).r, 200, 2);
    terrain->LoadHeightmap("plain.raw", 64, 16);
    ASSERT_TRUE(terrain->HasMap());
    EXPECT_EQ(terrain->DetailStrength(), 1.0f);
    terrain->SetDrawWater(false);
    pose(0, 60, 0, 0, 90);
    EXPECT_NEAR(middle(frame(*terrain)).r, 20, 2);
}

}  // namespace
