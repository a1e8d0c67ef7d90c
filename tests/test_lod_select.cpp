// Per-frame level choice of visible patches, the "tersetlod" and
// "tersetthreshold" operations, and the index chunk built by the terrain.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "support/TestSupport.h"
#include "terrain/LevelIndex.h"
#include "terrain/Terrain.h"

namespace {

using Lines = std::vector<std::string>;

// A terrain with map fields set by hand; the records it points to belong to
// the test and are detached before the terrain goes.
class LodTerrain : public ::testing::Test {
protected:
    test::ScopedWorkDir dir{"lod_select"};
    std::unique_ptr<Terrain> terrain;

    void SetUp() override {
        terrain = std::make_unique<Terrain>(AppState.camera, AppState.terrainSettings);
        terrain->EditMap().size = 4096;
        terrain->SetPatchShape(16, 9);
        setCamera(0, 0, 0);
    }
    void TearDown() override {
        terrain->ClearVisible();
        terrain->Release();  // the index lists a test built
        terrain->SetPatchShape(0, 0);
        terrain->EditMap().size = 0;
        terrain.reset();
    }
    static void setCamera(float x, float y, float z) {
        AppState.camera.position.x = x;
        AppState.camera.position.y = y;
        AppState.camera.position.z = z;
    }
    // A patch at the map centre (world corner (0, 0, 0)) seen from `distance`
    // units away along -x, after one visible frame starting at `level`.
    int levelAfterFrame(float distance, int level, float* errors) {
        TerrainPatch patch;
        patch.x = patch.z = 2048;
        patch.level = uint8_t(level);
        patch.errors = errors;
        setCamera(-distance, 0, 0);
        terrain->AddVisiblePatch(&patch);
        terrain->ClearVisible();
        return patch.level;
    }
};

TEST_F(LodTerrain, VisiblePatchesAreLinkedMostRecentFirst) {
    TerrainPatch a, b;
    float errors[9] = {};
    a.errors = b.errors = errors;
    terrain->AddVisiblePatch(&a);
    terrain->AddVisiblePatch(&b);
    EXPECT_EQ(terrain->Visible().front(), &b);
    EXPECT_EQ(b.next, &a);
    EXPECT_EQ(a.next, nullptr);
    terrain->ClearVisible();
}

TEST_F(LodTerrain, FixedLevelWhileDynamicSelectionIsOff) {
    float errors[9] = {0, 1, 2, 4, 8, 16, 32, 64, 128};
    terrain->SetUseLoD(false);
    terrain->SetFixedLevelAsIs(3);
    EXPECT_EQ(levelAfterFrame(5, 0, errors), 3);
    EXPECT_EQ(levelAfterFrame(5000, 8, errors), 3);
    terrain->SetDistanceLoD(true);
    EXPECT_EQ(levelAfterFrame(5000, 8, errors), 3);
    // A fixed level from a bigger map never leaves this map's range.
    terrain->SetFixedLevelAsIs(20);
    EXPECT_EQ(levelAfterFrame(5, 0, errors), 8);
}

TEST_F(LodTerrain, DistanceBands) {
    float errors[9] = {};
    terrain->SetDistanceLoD(true);
    struct Case {
        float step, distance;
        int level;
    };
    // Default step 25: bands end at 100, 150, 225, 325, 450, 600, 775, 975,
    // 1200; beyond the last the coarsest level.
    const Case cases[] = {
        {25, 0, 0},    {25, 99, 0},    {25, 100, 1},      {25, 120, 1},  {25, 149, 1},
        {25, 150, 2},  {25, 974, 7},   {25, 976, 8},      {25, 5000, 8}, {0, 99, 0},
        {0, 120, 8},   {-100, 50, 0},  {-100, 150, 8},    // no band past 100 with a step <= 0
        {1e30f, 120, 1},  // a huge step neither overflows nor skips the first band
    };
    for (const Case& c : cases) {
        terrain->SetLodStep(c.step);
        EXPECT_EQ(levelAfterFrame(c.distance, 4, errors), c.level) << "step " << c.step << " at " << c.distance;
    }
    // The height difference counts as well: 99 units across and 60 below.
    terrain->SetLodStep(25);
    TerrainPatch patch;
    patch.x = patch.z = 2048;
    patch.errors = errors;
    setCamera(-99, 60, 0);
    terrain->AddVisiblePatch(&patch);
    EXPECT_EQ(patch.level, 1);
    terrain->ClearVisible();
}

TEST_F(LodTerrain, ErrorRuleMovesAtMostOneLevelPerFrame) {
    float errors[9] = {0, 1, 2, 4, 8, 16, 32, 64, 128};
    struct Case {
        float threshold, distance;
        int from, to;
    };
    // Allowed error = threshold * distance.
    const Case cases[] = {
        {0.45f, 10, 3, 3},    // 4 <= 4.5 < 8: stays
        {0.45f, 20, 3, 4},    // 8 < 9: one step coarser
        {0.45f, 100, 3, 4},   // 45 would allow level 5, still one step
        {0.45f, 5, 3, 2},     // 4 > 2.25: one step finer
        {0.45f, 0.1f, 3, 2},  // even when level 1 would be needed
        {0.45f, 0, 0, 0},     // finest stays finest
        {0.45f, 1e6f, 8, 8},  // coarsest stays coarsest
        {0.45f, 10, 200, 7},  // a stale level is first brought into range
        {0.0f, 1e6f, 3, 2},   // threshold 0 refines wherever a level has error
    };
    terrain->SetDistanceLoD(false);
    for (const Case& c : cases) {
        terrain->SetThreshold(c.threshold);
        EXPECT_EQ(levelAfterFrame(c.distance, c.from, errors), c.to) << c.threshold << " at " << c.distance;
    }
}

TEST(LevelChoice, SettledLevelIsWhereTheOneStepRuleStops) {
    const float errors[9] = {0, 1, 2, 4, 8, 16, 32, 64, 128};
    struct Case {
        float allowed;
        int from, settled;
    };
    const Case cases[] = {
        {4.5f, 0, 3}, {4.5f, 8, 3}, {4.5f, 3, 3},  // 4 <= 4.5 < 8 from below, above and in place
        {0, 5, 0},    {1e9f, 0, 8},                 // the finest and the coarsest
        {4.5f, 200, 3},                             // a stale level is first brought into range
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LevelIndex::settledErrorLevel(c.from, errors, 9, 1.0f, c.allowed), c.settled) << c.allowed;
        // Where the one-step rule stops, whatever the start.
        int level = c.from;
        for (int frame = 0; frame < 20; ++frame) level = LevelIndex::errorLevel(level, errors, 9, 1.0f, c.allowed);
        EXPECT_EQ(level, c.settled) << c.allowed;
    }
}

TEST_F(LodTerrain, PatchesNotSeenInThePreviousCullTakeTheirSettledLevel) {
    float errors[9] = {0, 1, 2, 4, 8, 16, 32, 64, 128};
    terrain->SetThreshold(0.45f);
    TerrainPatch patch;
    patch.x = patch.z = 2048;
    patch.errors = errors;
    setCamera(-100, 0, 0);  // allows 45: level 6 settled
    auto cull = [&] {
        terrain->BeginCull();
    };
    cull();
    cull();
    terrain->AddVisiblePatch(&patch);  // never seen before
    EXPECT_EQ(patch.level, 6);
    setCamera(-10, 0, 0);  // allows 4.5: level 3 settled
    cull();
    terrain->AddVisiblePatch(&patch);  // seen in the previous cull: one step
    EXPECT_EQ(patch.level, 5);
    cull();
    cull();
    terrain->AddVisiblePatch(&patch);  // hidden for a cull
    EXPECT_EQ(patch.level, 3);
    setCamera(-100, 0, 0);
    terrain->SettleLevels();
    cull();
    terrain->AddVisiblePatch(&patch);  // a jump: settled although seen last cull
    EXPECT_EQ(patch.level, 6);
    terrain->ClearVisible();
}

TEST_F(LodTerrain, FlatPatchesCoarsenOneLevelPerFrameUnlessThresholdIsZero) {
    float flat[9] = {};
    TerrainPatch patch;
    patch.x = patch.z = 2048;
    patch.errors = flat;
    setCamera(-300, 50, 0);
    std::vector<int> levels;
    for (int frame = 0; frame < 10; ++frame) {
        terrain->AddVisiblePatch(&patch);
        levels.push_back(patch.level);
    }
    EXPECT_EQ(levels, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 8, 8}));
    terrain->SetThreshold(0);
    patch.level = 4;
    terrain->AddVisiblePatch(&patch);
    EXPECT_EQ(patch.level, 4);
    terrain->ClearVisible();
}

TEST_F(LodTerrain, SetLoDClampsAndReports) {
    struct Case {
        int request;
        Lines lines;
        int stored;
    };
    const Case cases[] = {
        {99, {"Invalid LoD (max 8)", "LoD set to 8"}, 8},
        {9, {"Invalid LoD (max 8)", "LoD set to 8"}, 8},
        {8, {"LoD set to 8"}, 8},
        {-3, {"LoD set to 0"}, 0},
        {4, {"LoD set to 4"}, 4},
    };
    for (const Case& c : cases) {
        test::markLog();
        terrain->SetLoD(c.request);
        EXPECT_EQ(test::linesSinceMark(), c.lines) << c.request;
        EXPECT_EQ(terrain->FixedLoD(), c.stored);
    }
    // Without a built map there is no range to report against; the build
    // clamps the value later.
    terrain->SetPatchShape(terrain->PatchSize(), 0);
    test::markLog();
    terrain->SetLoD(12);
    EXPECT_EQ(test::linesSinceMark(), (Lines{"LoD set to 12"}));
    EXPECT_EQ(terrain->FixedLoD(), 12);
    // A terrain that is not ready ignores the call.
    terrain->SetReady(false);
    test::markLog();
    terrain->SetLoD(2);
    EXPECT_TRUE(test::linesSinceMark().empty());
    EXPECT_EQ(terrain->FixedLoD(), 12);
}

TEST_F(LodTerrain, SetThresholdRejectsNegativeValues) {
    test::markLog();
    terrain->SetThreshold(1.5f);
    terrain->SetThreshold(0.0f);
    EXPECT_TRUE(test::linesSinceMark().empty());
    EXPECT_EQ(terrain->LodThreshold(), 0.0f);
    terrain->SetThreshold(0.7f);
    test::markLog();
    terrain->SetThreshold(-0.1f);
    EXPECT_EQ(test::linesSinceMark(), (Lines{"Threshold must be positive or zero!"}));
    EXPECT_EQ(terrain->LodThreshold(), 0.7f);
}

TEST_F(LodTerrain, BuildStripWritesTheTransitionForThisPatchSize) {
    terrain->SetPatchShape(4, 5);
    uint16_t out[32];
    ASSERT_EQ(terrain->BuildStrip(0, 2, 2, out), 12);
    const uint16_t expected[12] = {0, 6, 10, 10, 16, 20, 6, 11, 10, 11, 16, 10};
    EXPECT_EQ(std::memcmp(out, expected, sizeof expected), 0);
    EXPECT_EQ(terrain->BuildStrip(1, 2, 2, out), 0);
}

TEST_F(LodTerrain, IndexChunkHoldsEveryListAndTheTablesPointAtThem) {
    AppState.terrainSettings.useBufferObjects = 0;  // system memory: no GL needed
    terrain->SetPatchShape(8, 7);
    terrain->BuildIndexBuffers();
    ASSERT_TRUE(terrain->BufferStats().hasIndexBuffer);
    ASSERT_TRUE(terrain->BufferStats().hasLevelTables);

    const size_t capacity = LevelIndex::indexChunkBytes(8) / 2;
    std::vector<uint16_t> expected(capacity);
    LevelIndexTable* tables = LevelIndex::allocateTables(8);
    const long written = LevelIndex::writeAllLists(8, tables, expected.data(), capacity);
    ASSERT_GT(written, 0);
    const std::vector<uint16_t> lists = terrain->ReadIndexLists(size_t(written));
    ASSERT_EQ(lists.size(), size_t(written));
    EXPECT_EQ(std::memcmp(lists.data(), expected.data(), size_t(written) * 2), 0);
    for (int j = 0; j < 7; ++j) {
        for (int k = 0; k < 16; ++k) {
            EXPECT_EQ(terrain->LevelTable(j)->blocks[k].count, tables[j].blocks[k].count);
            EXPECT_EQ(terrain->LevelTable(j)->blocks[k].byteOffset, tables[j].blocks[k].byteOffset);
        }
        for (int side = 0; side < 4; ++side)
            for (int l = j + 1; l < 7; ++l) {
                EXPECT_EQ(terrain->LevelTable(j)->strips[side][l - j - 1].count, tables[j].strips[side][l - j - 1].count);
                EXPECT_EQ(terrain->LevelTable(j)->strips[side][l - j - 1].byteOffset,
                          tables[j].strips[side][l - j - 1].byteOffset);
            }
    }
    LevelIndex::freeTables(tables, 7);
}

TEST_F(LodTerrain, UnsupportedPatchSizeBuildsNoTables) {
    terrain->SetPatchShape(256, 17);  // its vertices would not fit 16-bit indices
    test::markLog();
    terrain->BuildIndexBuffers();
    const Lines lines = test::linesSinceMark();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("ERROR: ", 0), 0u);
    EXPECT_FALSE(terrain->BufferStats().hasLevelTables);
    EXPECT_FALSE(terrain->BufferStats().hasIndexBuffer);
    terrain->SetPatchShape(terrain->PatchSize(), 0);
}

}  // namespace
