// The pixel bound: each visible patch takes the coarsest level whose largest
// height error, projected into the window at the patch's nearest depth,
// covers at most the bound's pixels; "tersetpixelerror 0" is the threshold
// rule again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "camera/Camera.h"
#include "support/TestSupport.h"
#include "terrain/DrawnError.h"
#include "terrain/LevelIndex.h"
#include "terrain/Terrain.h"

namespace {

using Lines = std::vector<std::string>;

LevelIndex::Selection pixelRule(float bound) {
    LevelIndex::Selection rule;
    rule.levelCount = 7;
    rule.pixelErrorBound = bound;
    rule.errorPixelsPerDepth = 1;  // one pixel per raw unit at depth 1
    return rule;
}

// Largest errors that do not grow with the level everywhere: level 4 is
// worse than level 5, as a two-triangle level can be against the fan above.
const float largest[7] = {0, 10, 20, 40, 90, 80, 300};
const float mean[7] = {0, 1, 2, 4, 9, 8, 30};

TEST(PixelBound, TakesTheCoarsestLevelWhoseLargestErrorFits) {
    struct Case {
        float bound, depth;
        int level;
        bool settle;
        int expected;
        const char* what;
    };
    const Case cases[] = {
        {1, 85, 0, true, 5, "settling: level 5 fits the 80 though level 4's 90 does not"},
        {1, 79, 0, true, 3, "just short of level 5: 3 is the coarsest that fits"},
        {1, 80, 0, true, 5, "exactly at the bound fits"},
        {2, 40, 0, true, 5, "the bound scales the allowance"},
        {1, 5, 6, true, 0, "nothing fits: level 0"},
        {1, 1000, 0, true, 6, "everything fits"},
        {1, 25, 6, false, 2, "finer at once, however far"},
        {1, 100, 0, false, 1, "coarser one fitting level a frame"},
        {1, 85, 3, false, 5, "coarser skips a level that does not fit"},
        {1, 79, 3, false, 3, "nothing coarser fits: stays"},
        {1, 100, 9, false, 5, "a level out of range is brought in first"},
    };
    for (const Case& c : cases) {
        const LevelIndex::Selection rule = pixelRule(c.bound);
        LevelIndex::PatchView view;
        view.nearestDepth = c.depth;
        view.distance = 1e6f;  // the threshold rule's distance plays no part
        EXPECT_EQ(LevelIndex::levelFromHeightErrors(rule, c.level, mean, largest, view, c.settle), c.expected)
            << c.what;
    }
}

// Beside a coarser neighbour the strip's own error must fit as well: finer
// until it does, or level 0.
TEST(PixelBound, StitchingBesideCoarserPatchesRefines) {
    // P = 8: 7 levels. Each level's error alike toward every coarser spacing.
    const int P = 8;
    const float byLevel[7] = {0, 5, 30, 50, 120, 100, 0};
    std::vector<float> stitched(size_t(LevelIndex::stitchedSlotCount(P)), -1);
    for (int j = 0; j < 7; ++j)
        for (int l = j + 1; l < 7; ++l)
            if (LevelIndex::stitchedSlot(P, j, l) >= 0) stitched[size_t(LevelIndex::stitchedSlot(P, j, l))] = byLevel[j];
    for (float slot : stitched) ASSERT_GE(slot, 0) << "every slot belongs to a level and a spacing";
    struct Case {
        int level, neighbours[4];
        float allowed;
        int expected;
        const char* what;
    };
    const Case cases[] = {
        {4, {-1, -1, -1, -1}, 10, 4, "no neighbour"},
        {4, {4, 3, 4, 1}, 10, 4, "no coarser neighbour"},
        {4, {6, 3, 4, 4}, 60, 3, "finer until the stitching fits"},
        {4, {6, 3, 4, 4}, 1, 0, "down to level 0"},
        {4, {5, 4, 4, 4}, 40, 2, "one coarser side is enough"},
        {5, {6, -1, -1, -1}, 1, 5, "levels 5 and 6 share a border spacing"},
        {4, {6, 6, 6, 6}, 200, 4, "fits already"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LevelIndex::refineForStitching(P, c.level, c.neighbours, stitched.data(), c.allowed), c.expected)
            << c.what;
}

// The stitching error depends on how much coarser the neighbour is: a strip
// toward a neighbour one spacing coarser is held to its own error, not to the
// coarsest spacing's (which refined every patch beside any coarser one to
// level 0 on large patches).
TEST(PixelBound, StitchingIsHeldToTheNeighboursOwnSpacing) {
    const int P = 16;  // 9 levels, border spacings 1 2 2 4 4 8 8 16 16
    ASSERT_EQ(LevelIndex::stitchedSlotCount(P), 16);
    // Every (level, coarser spacing) pair has a slot of its own, and levels
    // of one spacing share theirs.
    std::vector<int> seen(16, 0);
    for (int j = 0; j < 9; ++j)
        for (int l = j + 1; l < 9; ++l) {
            const int slot = LevelIndex::stitchedSlot(P, j, l);
            if (LevelIndex::borderSpacing(l) == LevelIndex::borderSpacing(j)) {
                EXPECT_EQ(slot, -1) << j << " " << l;
                continue;
            }
            ASSERT_GE(slot, 0);
            ASSERT_LT(slot, 16);
            if (l + 1 < 9 && LevelIndex::borderSpacing(l + 1) == LevelIndex::borderSpacing(l))
                EXPECT_EQ(LevelIndex::stitchedSlot(P, j, l + 1), slot);
            else
                ++seen[size_t(slot)];
        }
    for (int count : seen) EXPECT_EQ(count, 1);
    // Level 4 (spacing 4): beside spacing 8 it strays 3, beside 16 it strays
    // 40; level 3 (spacing 4) likewise; level 2 (spacing 2) 1 and 1 and 20.
    std::vector<float> stitched(16, 0);
    auto set = [&](int j, int l, float e) { stitched[size_t(LevelIndex::stitchedSlot(P, j, l))] = e; };
    set(4, 5, 3), set(4, 7, 40), set(3, 5, 3), set(3, 7, 40);
    set(2, 3, 1), set(2, 5, 1), set(2, 7, 20), set(1, 3, 0.5f), set(1, 5, 0.5f), set(1, 7, 0.5f);
    struct Case {
        int level, neighbours[4];
        float allowed;
        int expected;
        const char* what;
    };
    const Case cases[] = {
        {4, {5, -1, -1, -1}, 5, 4, "one spacing coarser fits where the coarsest would not"},
        {4, {6, 4, 4, 4}, 5, 4, "levels 5 and 6 share spacing 8"},
        {4, {7, -1, -1, -1}, 5, 1, "the coarsest spacing's error refines further"},
        {4, {5, 7, -1, -1}, 5, 1, "the worst coarser side counts"},
        {4, {7, -1, -1, -1}, 50, 4, "fits already"},
        {2, {7, -1, -1, -1}, 0.1f, 0, "nothing fits: level 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LevelIndex::refineForStitching(P, c.level, c.neighbours, stitched.data(), c.allowed), c.expected)
            << c.what;
    // Made to grow with the spacing, a neighbour stepping finer never asks
    // for more: level 2's 1, 1, 20 stay; 5, 1, 20 become 5, 5, 20.
    set(2, 3, 5);
    LevelIndex::makeStitchedErrorsGrow(P, stitched.data());
    EXPECT_EQ(stitched[size_t(LevelIndex::stitchedSlot(P, 2, 3))], 5);
    EXPECT_EQ(stitched[size_t(LevelIndex::stitchedSlot(P, 2, 5))], 5);
    EXPECT_EQ(stitched[size_t(LevelIndex::stitchedSlot(P, 2, 7))], 20);
    EXPECT_EQ(stitched[size_t(LevelIndex::stitchedSlot(P, 4, 5))], 3);
    EXPECT_EQ(stitched[size_t(LevelIndex::stitchedSlot(P, 4, 7))], 40);
}

// The allowance follows the window's height, the field of view and the tilt
// of the camera: looking level a raw unit at depth 1 covers H / (2 tan(fovY/2))
// / 512 pixels; looking down, the error lies along the view and covers less
// at the centre but up to the frustum's corners.
TEST(PixelBound, ProjectionScaleFollowsWindowFieldOfViewAndTilt) {
    const float t45 = std::tan(22.5f * float(M_PI) / 180), t90 = 1;
    struct Case {
        unsigned height;
        float tanHalfX, tanHalfY, up[3], expected;
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {768, t45 * 4 / 3, t45, {0, 1, 0}, 768 / (2 * t45) / 512},
        {384, t45 * 4 / 3, t45, {0, 1, 0}, 384 / (2 * t45) / 512},
        {768, t90 * 4 / 3, t90, {0, 1, 0}, 768 / 2.0f / 512},
        {768, t45 * 4 / 3, t45, {0, 0, 1}, 768 / (2 * t45) / 512 * std::hypot(t45 * 4 / 3, t45)},
        {768, t45 * 4 / 3, t45, {0, s, s}, 768 / (2 * t45) / 512 * (s + s * std::hypot(t45 * 4 / 3, t45))},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(
            LevelIndex::projectedErrorScale(c.height, c.tanHalfX, c.tanHalfY, c.up[0], c.up[1], c.up[2], 512),
            c.expected);
}

// Just beyond a level's switch distance the rule takes that level (or a
// coarser one); just before it, a finer one. Under both rules, for morphing.
TEST(PixelBound, SwitchDistanceIsWhereEachRuleTakesTheLevel) {
    LevelIndex::Selection threshold;
    threshold.levelCount = 7;
    threshold.lodThreshold = 0.5f;
    const float rising[7] = {0, 1, 2, 4, 8, 16, 32};
    for (const LevelIndex::Selection& rule : {pixelRule(2), threshold}) {
        for (int level = 1; level < 7; ++level) {
            const float at = LevelIndex::levelSwitchDistance(rule, rising, rising, level);
            ASSERT_GT(at, 0) << level;
            LevelIndex::PatchView before, beyond;
            before.distance = before.nearestDepth = at * 0.99f;
            beyond.distance = beyond.nearestDepth = at * 1.01f;
            EXPECT_GE(LevelIndex::levelFromHeightErrors(rule, 0, rising, rising, beyond, true), level) << level;
            EXPECT_LT(LevelIndex::levelFromHeightErrors(rule, 6, rising, rising, before, true), level) << level;
        }
    }
    EXPECT_EQ(LevelIndex::levelSwitchDistance(pixelRule(2), mean, largest, 0), 0);
    threshold.lodThreshold = 0;
    EXPECT_TRUE(std::isinf(LevelIndex::levelSwitchDistance(threshold, rising, rising, 3)));
}

TEST(PixelBound, ZeroIsTheThresholdRule) {
    LevelIndex::Selection rule = pixelRule(0);
    rule.lodThreshold = 0.45f;
    for (float distance : {0.5f, 3.0f, 10.0f, 19.0f, 21.0f, 100.0f})
        for (int level = 0; level < 7; ++level)
            for (bool settle : {false, true}) {
                LevelIndex::PatchView view;
                view.distance = distance;
                view.nearestDepth = 1e6f;
                const int expected = settle ? LevelIndex::settledErrorLevel(level, mean, 7, 0.45f, distance)
                                            : LevelIndex::errorLevel(level, mean, 7, 0.45f, distance);
                EXPECT_EQ(LevelIndex::levelFromHeightErrors(rule, level, mean, largest, view, settle), expected);
            }
}

TEST(PixelBound, SetterReportsAndRefusesWhatIsNoBound) {
    test::ScopedWorkDir dir("pixel_bound");
    Terrain terrain(AppState.camera, AppState.terrainSettings);
    struct Case {
        float value;
        Lines lines;
        float kept;
    };
    const Case cases[] = {
        {2.5f, {"Pixel error bound set to 2.50 pixels"}, 2.5f},
        {-1, {"ERROR: Pixel error must be 0 (off) or a positive number of pixels!"}, 2.5f},
        {NAN, {"ERROR: Pixel error must be 0 (off) or a positive number of pixels!"}, 2.5f},
        {INFINITY, {"ERROR: Pixel error must be 0 (off) or a positive number of pixels!"}, 2.5f},
        {0, {"Pixel error bound off: threshold rule"}, 0},
    };
    for (const Case& c : cases) {
        test::markLog();
        terrain.SetPixelErrorBound(c.value);
        EXPECT_EQ(test::linesSinceMark(), c.lines) << c.value;
        EXPECT_EQ(terrain.PixelErrorBound(), c.kept) << c.value;
    }
}

unsigned seed() { return 2727; }

struct Pose {
    float x, y, z, yawDegrees, pitchDegrees;
};

void placeCamera(Camera& camera, const Pose& pose) {
    const double yaw = pose.yawDegrees * M_PI / 180, pitch = pose.pitchDegrees * M_PI / 180;
    camera.right = Vector3{float(std::cos(yaw)), 0, float(-std::sin(yaw))};
    camera.up = Vector3{float(-std::sin(yaw) * std::sin(pitch)), float(std::cos(pitch)),
                        float(-std::cos(yaw) * std::sin(pitch))};
    camera.front = Vector3{float(std::sin(yaw) * std::cos(pitch)), float(std::sin(pitch)),
                           float(std::cos(yaw) * std::cos(pitch))};
    camera.position = Vector3{pose.x, pose.y, pose.z};
    camera.apply();
}

std::vector<int> cullFrame(Terrain& terrain) {
    terrain.ClearVisible();
    terrain.Cull();
    std::vector<int> levels(size_t(terrain.Tree().nodeCount - terrain.Tree().firstLeaf), -1);
    for (TerrainPatch* p = terrain.Visible().front(); p; p = p->next) levels[size_t(terrain.IndexOf(*p))] = p->level;
    return levels;
}

// The promise itself, checked against level 0 on the processor: over low and
// high poses looking level, down and along slopes, for several windows and
// fields of view, after a jump and along a flight, no sample of a visible
// patch is drawn further from its true place than the bound.
TEST(PixelBound, WorstVertexStaysWithinTheBound) {
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("pixel_bound_map");
    Camera& camera = AppState.camera;
    // Buffer objects: the heights drawn are the samples (the compact layout
    // of client memory rounds them to whole units).
    AppState.terrainSettings.useBufferObjects = true;
    setTerrainSeedSource(seed);
    Terrain terrain(camera, AppState.terrainSettings);
    terrain.CreateMap(512, 16);
    setTerrainSeedSource(nullptr);
    ASSERT_TRUE(terrain.HasMap());
    ASSERT_FALSE(terrain.CompactVertices());
    const Pose poses[] = {
        {0, 40, -200, 0, -5},     {-150, 80, 0, 90, -30},  {100, 200, 100, 225, -60},
        {0, 30, 0, 45, -80},      {200, 25, -200, 315, 0}, {-100, 60, 150, 160, -15},
    };
    struct View {
        unsigned width, height;
        float fov;
    };
    const View views[] = {{1024, 768, 45}, {640, 480, 90}, {1600, 1200, 25}};
    double defaultWorst = 0;
    int changedLevels = 0;
    for (float bound : {1.0f, 3.0f}) {
        for (const View& v : views) {
            camera.setup(v.width, v.height, v.fov, 0.5f, 3000);
            for (const Pose& pose : poses) {
                SCOPED_TRACE(testing::Message() << "bound " << bound << ", window " << v.width << "x" << v.height
                                                << ", fov " << v.fov << ", pose " << pose.x << "," << pose.y << ","
                                                << pose.z);
                terrain.SetPixelErrorBound(0);
                placeCamera(camera, pose);
                terrain.SettleLevels();
                const std::vector<int> threshold = cullFrame(terrain);
                defaultWorst = std::max(defaultWorst, worstDrawnErrorPixels(terrain));

                terrain.SetPixelErrorBound(bound);
                terrain.SettleLevels();
                const std::vector<int> bounded = cullFrame(terrain);
                EXPECT_LE(worstDrawnErrorPixels(terrain), bound);
                changedLevels += bounded != threshold;
                // Flying on without a jump: finer levels come at once.
                for (int step = 1; step <= 6; ++step) {
                    camera.position.x += 6 * camera.front.x;
                    camera.position.z += 6 * camera.front.z;
                    camera.apply();
                    cullFrame(terrain);
                    EXPECT_LE(worstDrawnErrorPixels(terrain), bound) << "step " << step;
                }
                // 0 switches back: each patch takes the level the threshold
                // rule settles on from where it was.
                terrain.SetPixelErrorBound(0);
                placeCamera(camera, pose);
                const std::vector<int> before = cullFrame(terrain);
                terrain.SettleLevels();
                const std::vector<int> after = cullFrame(terrain);
                for (TerrainPatch* p = terrain.Visible().front(); p; p = p->next) {
                    const size_t i = size_t(terrain.IndexOf(*p));
                    if (before[i] < 0) continue;
                    ASSERT_EQ(after[i], LevelIndex::settledErrorLevel(before[i], p->errors, terrain.LevelCount(),
                                                                      terrain.LodThreshold(),
                                                                      terrain.ViewOfPatch(*p).distance));
                }
            }
        }
    }
    // The measure sees what the threshold rule lets through, and the bound
    // chooses other levels.
    EXPECT_GT(defaultWorst, 3.0);
    EXPECT_GT(changedLevels, 0);
    terrain.ClearVisible();
    AppState.terrainSettings.useBufferObjects = false;
    camera.setup(640, 480, 45, 0.5f, 5000);
}

// The same promise with the heights stood up: an exaggeration and a vertical
// scale far from 1 stretch the errors and the patches' boxes alike, and the
// measure stands the samples up as the vertex program does.
TEST(PixelBound, HoldsUnderExaggerationAndVerticalScale) {
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("pixel_bound_stretched");
    Camera& camera = AppState.camera;
    AppState.terrainSettings.useBufferObjects = true;
    // An imported map of fine spacing: its samples span a few world units
    // (rolling ground and rougher detail), its vertical scale stands them up.
    const int side = 513;
    std::string raw(size_t(side) * side * 2, '\0');
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) {
            const double rolling = 900 * std::sin(x * 0.031) * std::cos(z * 0.027) + 500 * std::sin((x + z) * 0.09);
            const unsigned hash = (unsigned(x) * 73856093u) ^ (unsigned(z) * 19349663u);
            const double rough = double(hash % 11) - 5;
            const auto sample = uint16_t(6000 + rolling + rough);
            raw[size_t(z * side + x) * 2] = char(sample & 0xff);
            raw[size_t(z * side + x) * 2 + 1] = char(sample >> 8);
        }
    test::writeFile("fine.raw", raw);
    Terrain terrain(camera, AppState.terrainSettings);
    terrain.LoadHeightmap("fine.raw", 512, 16);
    ASSERT_TRUE(terrain.HasMap());
    camera.setup(1024, 768, 45, 0.5f, 30000);
    struct Stretch {
        float verticalScale, exaggeration;
    };
    // Heights above the ground in units of the map's own relief, so that a
    // pose is low or high whatever the stretch.
    struct Pose2 {
        float x, z, above, yawDegrees, pitchDegrees;
    };
    const Pose2 poses[] = {
        {0, -200, 0.05f, 0, -5}, {-150, 0, 0.3f, 90, -30}, {100, 100, 1.5f, 225, -60},
        {0, 0, 0.1f, 45, -80},   {200, -200, 0.02f, 315, 0},
    };
    for (const Stretch st : {Stretch{1, 3}, Stretch{40, 1}, Stretch{40, 3}, Stretch{10, 0.5f}}) {
        terrain.SetVerticalScale(st.verticalScale);
        terrain.SetExaggeration(st.exaggeration);
        const float relief = 5 * st.verticalScale * st.exaggeration;
        double boundWorst = 0;
        int coarser = 0;
        for (float bound : {1.0f, 3.0f})
            for (const Pose2& p : poses) {
                SCOPED_TRACE(testing::Message() << "scale " << st.verticalScale << ", exaggeration "
                                                << st.exaggeration << ", bound " << bound << ", pose " << p.x << ","
                                                << p.z << " +" << p.above);
                const float ground = terrain.HeightAt(p.x, p.z, 0);
                placeCamera(camera, Pose{p.x, ground + 2 + p.above * relief, p.z, p.yawDegrees, p.pitchDegrees});
                terrain.SetPixelErrorBound(bound);
                terrain.SettleLevels();
                for (int level : cullFrame(terrain)) coarser += level > 0;
                boundWorst = std::max(boundWorst, worstDrawnErrorPixels(terrain));
                EXPECT_LE(worstDrawnErrorPixels(terrain), bound);
                for (int step = 1; step <= 4; ++step) {
                    camera.position.x += 6 * camera.front.x;
                    camera.position.z += 6 * camera.front.z;
                    camera.apply();
                    cullFrame(terrain);
                    EXPECT_LE(worstDrawnErrorPixels(terrain), bound) << "step " << step;
                }
            }
        // Not met by drawing everything at full resolution: the bound chose
        // coarser levels, and their errors come near it.
        EXPECT_GT(coarser, 0) << "scale " << st.verticalScale << ", exaggeration " << st.exaggeration;
        EXPECT_GT(boundWorst, 0.5) << "scale " << st.verticalScale << ", exaggeration " << st.exaggeration;
    }
    terrain.SetPixelErrorBound(0);
    terrain.ClearVisible();
    AppState.terrainSettings.useBufferObjects = false;
    camera.setup(640, 480, 45, 0.5f, 5000);
}

// The same promise on a real tile as the importer makes it: the SRTM tile of
// the Riviera and Maritime Alps (coast, sea at 0 m, 2800 m of relief, the
// apron beyond the raster that is not data), at exaggeration 3 and at a
// vertical scale of 40, from poses low over the ground and high over it,
// settled after a jump and flying on. Worst vertex against full resolution.
TEST(PixelBound, HoldsOnAnImportedTileUnderExaggerationAndVerticalScale) {
    VELN_REQUIRE_GL();
    const std::filesystem::path tile = test::realTile("N43E007.hgt.zip");
    const std::filesystem::path importer = test::binaryDir() / "tools" / "import" / "veln-import";
    if (!std::filesystem::exists(tile) || !std::filesystem::exists(importer))
        GTEST_SKIP() << "needs " << tile << " and the importer";
    test::ScopedWorkDir dir("pixel_bound_tile");
    const std::string command = "'" + importer.string() + "' /vsizip/" + tile.string() +
                                "/N43E007.hgt --size 1024 -o tile.raw --no-progress >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Camera& camera = AppState.camera;
    AppState.terrainSettings.useBufferObjects = true;
    Terrain terrain(camera, AppState.terrainSettings);
    terrain.LoadHeightmap("tile.raw", 1024, 16);
    ASSERT_TRUE(terrain.HasMap());
    ASSERT_FALSE(terrain.Map().dataMask.empty()) << "the importer's data mask goes with the map";
    camera.setup(1024, 768, 45, 0.5f, 30000);
    struct Stretch {
        float verticalScale, exaggeration;
    };
    // Heights above the ground in shares of the map's relief as stood up
    // (so a pose stays low or high whatever the stretch), in fractions of the
    // map from its centre: low over the coast looking out to sea and in the
    // mountains, level across a valley, at the data's west edge, high looking
    // down, far above looking down.
    struct TilePose {
        float fx, fz, above, yawDegrees, pitchDegrees;
    };
    const TilePose poses[] = {
        {-0.10f, 0.22f, 0.02f, 180, -5}, {-0.20f, 0.35f, 0.05f, 0, -8}, {0.10f, 0.40f, 0.1f, 270, 0},
        {-0.33f, 0.30f, 0.1f, 270, -10}, {0.00f, 0.30f, 0.4f, 300, -20}, {-0.10f, 0.30f, 1.5f, 30, -60},
        {0.10f, -0.10f, 1.0f, 0, -15},  {0.00f, 0.00f, 4.0f, 0, -80},
    };
    uint16_t highest = 0;
    for (size_t i = 0; i < terrain.Map().sampleCount(); ++i) highest = std::max(highest, terrain.Samples()[i]);
    // The map's own vertical scale, from its start script. The stretches
    // are that scale at exaggeration 3, and 27.34 times it (vertical scale
    // 40 at the height step the importer once chose for this tile) at 1 and
    // at 3; and vertical scale 40 itself, which at today's finer step stands
    // the relief up 250 times over, so far that every pose looks at it from
    // afar (the bound holds there, but its errors stay small).
    float own = 0;
    {
        std::ifstream script("tile.csf");
        for (std::string line; std::getline(script, line);)
            if (line.rfind("tersetverticalscale ", 0) == 0) own = std::stof(line.substr(20));
    }
    ASSERT_GT(own, 0) << "the start script sets the map's vertical scale";
    const float stretched = own * (40 / 1.462971f);
    for (const Stretch st : {Stretch{own, 3}, Stretch{stretched, 1}, Stretch{stretched, 3}, Stretch{40, 3}}) {
        terrain.SetVerticalScale(st.verticalScale);
        terrain.SetExaggeration(st.exaggeration);
        const float relief = terrain.Heights().worldOfSample(float(highest)) - terrain.Heights().water;
        ASSERT_GT(relief, 10);
        // The far plane takes in the highest pose's ground, whatever the
        // stretch makes of the map's height step.
        camera.setup(1024, 768, 45, 0.5f, std::max(30000.0f, 8 * relief));
        double boundWorst = 0;
        int coarser = 0;
        for (const TilePose& p : poses) {
            SCOPED_TRACE(testing::Message() << "scale " << st.verticalScale << ", exaggeration " << st.exaggeration
                                            << ", pose " << p.fx << "," << p.fz << " +" << p.above);
            const float x = p.fx * 1024, z = p.fz * 1024;
            placeCamera(camera, Pose{x, terrain.HeightAt(x, z, 1) + 0.5f + p.above * relief, z, p.yawDegrees,
                                     p.pitchDegrees});
            terrain.SetPixelErrorBound(3);
            terrain.SettleLevels();
            int seen = 0;
            for (int level : cullFrame(terrain)) coarser += level > 0, seen += level >= 0;
            EXPECT_GT(seen, 0) << "the ground is in view";
            const double worst = worstDrawnErrorPixels(terrain);
            boundWorst = std::max(boundWorst, worst);
            EXPECT_LE(worst, 3.0);
            for (int step = 1; step <= 4; ++step) {
                camera.position.x += 4 * camera.front.x;
                camera.position.z += 4 * camera.front.z;
                camera.apply();
                cullFrame(terrain);
                EXPECT_LE(worstDrawnErrorPixels(terrain), 3.0) << "step " << step;
            }
        }
        // The bound chose coarser levels than full resolution, and the
        // measure sees their errors (at vertical scale 40 the far views
        // keep well inside the bound: 1.2 px at exaggeration 1, 0.4 at 3).
        EXPECT_GT(coarser, 0) << "scale " << st.verticalScale << ", exaggeration " << st.exaggeration;
        if (st.verticalScale != 40) {
            EXPECT_GT(boundWorst, 0.3) << "scale " << st.verticalScale << ", exaggeration " << st.exaggeration;
        }
    }
    terrain.SetPixelErrorBound(0);
    terrain.SetExaggeration(1);
    terrain.ClearVisible();
}

// After a jump the first frame's levels are the ones that stay: a patch the
// stitching made finer than its rule's level starts the next frame's choice
// from the rule's level again, not from the finer one (which stepped back a
// fitting level a frame and changed the triangles for several frames).
// Rough ground stood up by a vertical scale, at large patch sizes, stitches
// much, as imported maps do.
TEST(PixelBound, LevelsStayWhereTheFirstFrameAfterAJumpPutThem) {
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("pixel_bound_settle");
    Camera& camera = AppState.camera;
    AppState.terrainSettings.useBufferObjects = true;
    const int side = 1025;
    std::string raw(size_t(side) * side * 2, '\0');
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) {
            const double ridges = 3000 * std::fabs(std::sin(x * 0.013 + 0.4 * std::sin(z * 0.021))) +
                                  1200 * std::sin(x * 0.047) * std::cos(z * 0.039);
            const unsigned hash = (unsigned(x) * 73856093u) ^ (unsigned(z) * 19349663u);
            const auto sample = uint16_t(8000 + ridges + double(hash % 61));
            raw[size_t(z * side + x) * 2] = char(sample & 0xff);
            raw[size_t(z * side + x) * 2 + 1] = char(sample >> 8);
        }
    test::writeFile("rough.raw", raw);
    camera.setup(1024, 768, 45, 0.5f, 5000);
    const Pose poses[] = {
        {0, 40, -200, 0, -5}, {-300, 80, 0, 90, -30}, {100, 200, 100, 225, -60}, {350, 25, -350, 315, -10},
    };
    int refinedPatches = 0;
    for (int patchSize : {32, 64}) {
        Terrain terrain(camera, AppState.terrainSettings);
        terrain.LoadHeightmap("rough.raw", 1024, patchSize);
        ASSERT_TRUE(terrain.HasMap());
        terrain.SetVerticalScale(2.2f);
        for (bool morph : {false, true}) {
            terrain.SetMorphLevels(morph);
            ASSERT_TRUE(terrain.UpdateMorphTargets());
            for (float bound : {1.0f, 3.0f})
                for (const Pose& pose : poses) {
                    SCOPED_TRACE(testing::Message() << "P " << patchSize << ", morph " << morph << ", bound " << bound
                                                    << ", pose " << pose.x << "," << pose.y << "," << pose.z);
                    terrain.SetPixelErrorBound(bound);
                    placeCamera(camera, Pose{pose.x, terrain.HeightAt(pose.x, pose.z, 0) + pose.y, pose.z,
                                             pose.yawDegrees, pose.pitchDegrees});
                    terrain.SettleLevels();
                    const std::vector<int> first = cullFrame(terrain);
                    for (TerrainPatch* p = terrain.Visible().front(); p; p = p->next) refinedPatches += p->refined;
                    for (int frame = 2; frame <= 6; ++frame) {
                        const std::vector<int> later = cullFrame(terrain);
                        int changed = 0;
                        for (size_t i = 0; i < later.size(); ++i) changed += later[i] != first[i];
                        EXPECT_EQ(changed, 0) << "frame " << frame;
                    }
                }
        }
        terrain.SetMorphLevels(false);
        terrain.SetPixelErrorBound(0);
        terrain.ClearVisible();
    }
    // The stitching did make patches finer, so the case was met.
    EXPECT_GT(refinedPatches, 0);
    AppState.terrainSettings.useBufferObjects = false;
    camera.setup(640, 480, 45, 0.5f, 5000);
}

}  // namespace
