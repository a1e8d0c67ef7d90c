// Building terrains in a real GL context: the log of a build, the patch and
// chunk contents, refused sizes, heightmap files, the seed, the debug pass
// and the camera clamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <memory>
#include <set>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include "app/App.h"
#include "app/AppState.h"
#include "render/MaterialManager.h"
#include "render/ShaderManager.h"
#include "support/AddressSpaceRoom.h"
#include "support/TestSupport.h"
#include "terrain/BuildThreads.h"
#include "terrain/Heightmap.h"
#include "terrain/LevelMorph.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainSizes.h"
#include "test_render_fixtures.h"

namespace {

// Holds GLEW's own function pointer while a test has refusingBufferData in its place. It must be
// filled before the swap, because the replacement calls straight through it.
PFNGLBUFFERDATAARBPROC realBufferData = nullptr;

// Hands the driver a size it must refuse, as an exhausted driver would.
void GLAPIENTRY refusingBufferData(GLenum target, GLsizeiptrARB, const void* data, GLenum usage) {
    // The size asked for is dropped and -1 goes to the real driver, which answers a negative size
    // with GL_INVALID_VALUE and stores nothing. The caller so meets a genuine GL error and not an
    // imitated one.
    realBufferData(target, -1, data, usage);
}

// fixedSeedSource takes no arguments, so the wanted seed travels through this variable. It is read
// when the source is called, so it has to be set before CreateMap runs.
unsigned fixedSeed = 0;
unsigned fixedSeedSource() { return fixedSeed; }

// Fixture for tests that build a Terrain from the global AppState camera and settings. A test
// picks the buffer layout with configure, builds directly or through seeded, then compares samples
// with chunkHeights, that is the raw heightmap with what the vertex buffers hold. Settings and
// seed source outlive a test, so SetUp and TearDown bring them back to a known state.
class TerrainTest : public ::testing::Test {
protected:
    // The layout settings are global and keep what the previous test chose, so every test starts
    // from the same point: no buffer objects, no unaligned buffers, chunk size 0.
    void SetUp() override {
        VELN_REQUIRE_GL();
        configure(0, 0, 0);
    }
    // The seed source and the debug flags are undone here because seeded and single tests set them
    // and SetUp does not touch them. Left on, the drawQuadTree flag would add sphere triangles to
    // the counts of later tests.
    void TearDown() override {
        setTerrainSeedSource(nullptr);
        AppState.terrainSettings.drawQuadTree = AppState.terrainSettings.drawBoundingBoxes = false;
    }
    static void configure(int useVbo, int unaligned, int vboChunk) {
        AppState.terrainSettings.useBufferObjects = useVbo;
        AppState.terrainSettings.unalignedBuffers = unaligned;
        AppState.terrainSettings.chunkSize = vboChunk;
    }
    // The seed source stays installed after this returns, so a later CreateMap in the same test
    // draws from fixedSeed too, until TearDown removes it. The build may have been refused:
    // callers check HasMap themselves.
    static std::unique_ptr<Terrain> seeded(int mapSize, int patchSize, unsigned seed) {
        auto terrain = std::make_unique<Terrain>(AppState.camera, AppState.terrainSettings);
        fixedSeed = seed;
        setTerrainSeedSource(fixedSeedSource);
        terrain->CreateMap(mapSize, patchSize);
        return terrain;
    }
    // Takes a copy of all VertsPerSide squared samples, 65 x 65 for a 64 map, so that a test can
    // compare the map before and after a call that might replace the terrain's own array.
    static std::vector<uint16_t> samples(const Terrain& t) {
        return {t.Samples(), t.Samples() + static_cast<size_t>(t.VertsPerSide()) * t.VertsPerSide()};
    }
    // The heights a patch's chunk holds, read back from GL or memory.
    static std::vector<float> chunkHeights(const Terrain& t, const TerrainPatch& patch) {
        int count = (t.PatchSize() + 1) * (t.PatchSize() + 1);
        // One byte a vertex in the compact layout, a 4-byte float otherwise. A patch of 16 has 17
        // x 17 = 289 vertices, so 289 or 1156 bytes are read back.
        const size_t size = static_cast<size_t>(count) * (t.CompactVertices() ? 1 : 4);
        const std::vector<unsigned char> bytes = t.ReadHeightBuffer(t.HeightBufferOf(patch), size_t(patch.chunkOffset), size);
        std::vector<float> heights(static_cast<size_t>(count));
        // Compact bytes are widened one by one to floats, while float data is copied as it is.
        // Both come out in the same height units, so callers can compare them with samples divided
        // by 512.
        if (t.CompactVertices())
            std::copy(bytes.begin(), bytes.end(), heights.begin());
        else
            std::memcpy(heights.data(), bytes.data(), size);
        return heights;
    }
};

}  // namespace

TEST_F(TerrainTest, CreatingA1024MapLogsTheTreeAndTheMemoryReport) {
    configure(1, 0, 512);
    Terrain terrain(AppState.camera, AppState.terrainSettings);
    // Marked after the constructor, so the lines collected below belong to the build alone.
    test::markLog();
    terrain.CreateMap(1024, 16);
    std::vector<std::string> lines = test::linesSinceMark();
    ASSERT_FALSE(terrain.CompactVertices());
    ASSERT_TRUE(terrain.HasMap());
    // A 1024 map in chunks of 512 makes 2 x 2 height buffers.
    EXPECT_EQ(terrain.BufferStats().heightBuffers, 4);
    // Nine is the first line, the quadtree line, "Terrain created" and the six report lines. Other
    // lines, such as errors about files not found, may come on top, so this is a lower bound.
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines.front(), "Creating Terrain...");
    // 1024 / 16 = 64 patches a side gives 4096 leaves, and the levels above add 1024, 256, 64, 16,
    // 4 and 1: 5461 nodes in 7 levels.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Built QuadTree: Nodes: 5461, Levels: 7"), lines.end());
    auto created = std::find(lines.begin(), lines.end(), "Terrain created");
    ASSERT_NE(created, lines.end());
    // Takes everything after "Terrain created", so the comparison also fails if a build logs
    // anything more after its report.
    std::vector<std::string> report(created + 1, lines.end());
    // 4 chunks x 289 x 1024 x 4 bytes; 12 x (256 + 64 + 16 + 4 + 1); 1025 x 2 x 1025;
    // 64 x 40 x 64; 5461 x 12 + 16; and their sum.
    EXPECT_EQ(report, (std::vector<std::string>{"  Vertex Buffer: 4624.00kb", "  Index Buffers: 4.00kb",
                                                "  Heightmap: 2052.00kb", "  Patch Array: 160.00kb",
                                                "  Quadtree: 64.01kb", "  Total Memory used: 6904.01kb"}));
}

TEST_F(TerrainTest, PatchesFollowTheLeavesAndTheirChunksHoldTheirHeights) {
    struct Case {
        // The expected chunk count is (mapSize / vboChunk) squared, so 256 with 128 gives 4. A
        // vboChunk of 0 puts the whole map in one chunk.
        int useVbo, unaligned, mapSize, patchSize, vboChunk, chunks;
    } cases[] = {{1, 0, 256, 16, 128, 4},
                 {0, 0, 256, 16, 128, 4},
                 {1, 1, 128, 8, 64, 4},
                 {0, 0, 64, 2, 0, 1},
                 {1, 0, 32, 32, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "UseVBO " << c.useVbo << " UnalignedVBO " << c.unaligned << " N "
                                        << c.mapSize << " P " << c.patchSize);
        configure(c.useVbo, c.unaligned, c.vboChunk);
        auto terrain = seeded(c.mapSize, c.patchSize, 77);
        ASSERT_TRUE(terrain->HasMap());
        // Floats are used only for aligned data in buffer objects. System memory and unaligned
        // buffers both take the compact byte layout.
        EXPECT_EQ(terrain->CompactVertices(), c.useVbo == 0 || c.unaligned != 0);
        EXPECT_EQ(terrain->BufferStats().heightsInDriver, c.useVbo != 0);
        EXPECT_EQ(terrain->BufferStats().heightBuffers, c.chunks);
        const int n = c.mapSize / c.patchSize, P = c.patchSize, W = terrain->VertsPerSide();
        const QuadTree& tree = terrain->Tree();
        // Collects each patch's buffer and offset. An insert that reports a duplicate means two
        // patches share one place, and one would overwrite the other's heights.
        std::set<std::pair<int, int>> places;
        for (int i = 0; i < n * n; ++i) {
            const TerrainPatch& patch = terrain->Patch(i);
            // Patch i belongs to leaf firstLeaf + i.
            uint32_t leaf = tree.FindLeaf(patch.x + P / 2 - c.mapSize / 2, patch.z + P / 2 - c.mapSize / 2);
            // The lookup uses the patch's middle, which lies clear of the borders between leaves.
            // Patch corners count from 0 while the tree is centred on the origin, hence the shift
            // by half the map: with patch 16 and map 256, the patch at x = 0 is looked up at 0 + 8
            // - 128 = -120.
            ASSERT_EQ(leaf, tree.firstLeaf + i);
            EXPECT_TRUE(places.insert({terrain->HeightBufferOf(patch), patch.chunkOffset}).second);
            // The order of these offsets is the order of the neighbours array: +x, +z, -x, -z.
            const int dx[] = {P, 0, -P, 0}, dz[] = {0, P, 0, -P};
            for (int side = 0; side < 4; ++side) {
                int x = patch.x + dx[side], z = patch.z + dz[side];
                const TerrainPatch* neighbour = patch.neighbours[side];
                // A patch on the map's edge must have a null neighbour on that side, not one
                // wrapped round from the opposite edge.
                if (x < 0 || z < 0 || x >= c.mapSize || z >= c.mapSize) {
                    EXPECT_EQ(neighbour, nullptr);
                } else {
                    ASSERT_NE(neighbour, nullptr);
                    EXPECT_EQ(neighbour->x, x);
                    EXPECT_EQ(neighbour->z, z);
                }
            }
            std::vector<float> heights = chunkHeights(*terrain, patch);
            const QuadTreeNode& node = tree.nodes[leaf];
            // Distance from the middle of the node's box to one of its corners: two equal
            // horizontal halves and the vertical one. The radius must be strictly larger, or a
            // sphere test could cull a patch whose corner is still in view.
            double corner = std::sqrt(2.0 * node.halfSize * node.halfSize + 1.0 * node.halfHeight * node.halfHeight);
            EXPECT_LT(corner, node.radius);
            for (int s = 0; s < (P + 1) * (P + 1); ++s) {
                // Chunk vertices run row by row along x. With P = 16, sample 18 is column 18 % 17
                // = 1 and row 18 / 17 = 1 of the patch.
                int x = patch.x + s % (P + 1), z = patch.z + s / (P + 1);
                // 512 raw steps make one unit of height. The largest sample, 65535, gives just
                // under 128, so its whole part always fits the compact layout's byte.
                float h = terrain->Samples()[z * W + x] / 512.0f;
                // The compact layout drops the fraction: a raw 1000 is 1.953 units and is stored
                // as 1. Floats hold a 16-bit sample divided by 512 exactly, so plain equality is
                // right in both layouts.
                ASSERT_EQ(heights[s], terrain->CompactVertices() ? std::trunc(h) : h) << "patch " << i << " sample " << s;
                // The leaf's box holds every sample, its bottom rounded up by
                // at most one unit; its sphere holds the box.
                EXPECT_LE(std::abs(x - c.mapSize / 2 - node.centerX), node.halfSize);
                EXPECT_LE(std::abs(z - c.mapSize / 2 - node.centerZ), node.halfSize);
                ASSERT_LE(h, node.centerY + node.halfHeight) << "patch " << i;
                ASSERT_GE(h + 1, node.centerY - node.halfHeight) << "patch " << i;
            }
        }
    }
}

TEST_F(TerrainTest, RefusedBufferObjectsSwitchTheTerrainToTheCompactLayout) {
    configure(1, 0, 0);
    Terrain terrain(AppState.camera, AppState.terrainSettings);
    ASSERT_FALSE(terrain.CompactVertices());
    // GLEW routes glBufferDataARB through this global pointer, so swapping it reaches the
    // terrain's uploads without changing the terrain. The real pointer is saved first because the
    // replacement needs it.
    realBufferData = __glewBufferDataARB;
    __glewBufferDataARB = refusingBufferData;
    // The seed is set by hand here because seeded constructs and builds in one go, and this test
    // needs to look at the layout and swap the pointer between the two.
    fixedSeed = 8;
    setTerrainSeedSource(fixedSeedSource);
    terrain.CreateMap(64, 16);
    // Put back before the first ASSERT after the build. A failing ASSERT returns from the test at
    // once and would leave all later tests with a driver that refuses every buffer.
    __glewBufferDataARB = realBufferData;
    ASSERT_TRUE(terrain.HasMap());
    EXPECT_TRUE(terrain.CompactVertices());
    EXPECT_FALSE(terrain.BufferStats().gridInDriver);
    EXPECT_FALSE(terrain.BufferStats().heightsInDriver);
    EXPECT_EQ(chunkHeights(terrain, terrain.Patch(5))[0],
              std::trunc(terrain.Samples()[terrain.Patch(5).z * 65 + terrain.Patch(5).x] / 512.0f));
    // Later builds keep the compact layout, now in buffer objects.
    terrain.CreateMap(64, 16);
    // The settings still ask for aligned buffers, which would normally mean floats. The terrain
    // itself remembers the refusal, so this build differs from the first only in that its uploads
    // succeed.
    EXPECT_TRUE(terrain.CompactVertices());
    EXPECT_TRUE(terrain.BufferStats().gridInDriver);
    // The refused upload raised a GL error on purpose. Finding none here shows that the fallback
    // consumed it and that the second build raised none of its own.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TerrainTest, SizesItCannotBuildAreRefusedAndTheMapStays) {
    test::ScopedWorkDir dir("veln-terrain");
    // The file exists, so each LoadHeightmap below can fail only on its sizes and not on a missing
    // file.
    test::writeFile("any.raw", std::string(1 << 16, '\x01'));
    auto terrain = seeded(64, 16, 5);
    ASSERT_TRUE(terrain->HasMap());
    const std::vector<uint16_t> before = samples(*terrain);
    // The addresses are kept as well as the contents. Equal addresses afterwards show that the old
    // arrays were left alone, where equal contents alone could also come from a rebuild with the
    // same seed.
    const uint16_t* heightmap = terrain->Samples();
    const TerrainPatch* firstPatch = &terrain->Patch(0);
    // The last three rows break one patch rule each: 24 is no power of two, 256 is within the map
    // but over 128, and 32 is under 128 but larger than its map. In the row with two zeros the map
    // size is checked first, so only that error appears.
    struct Case {
        int mapSize, patchSize;
        const char* error;
    } cases[] = {
        {1000, 16, "ERROR: Map size must be a power of two from 2 to 32768!"},
        {65536, 16, "ERROR: Map size must be a power of two from 2 to 32768!"},
        {-64, 16, "ERROR: Map size must be a power of two from 2 to 32768!"},
        {0, 0, "ERROR: Map size must be a power of two from 2 to 32768!"},
        {64, 24, "ERROR: Patch size must be a power of two from 2 to 128 and at most the map size!"},
        {256, 256, "ERROR: Patch size must be a power of two from 2 to 128 and at most the map size!"},
        {16, 32, "ERROR: Patch size must be a power of two from 2 to 128 and at most the map size!"},
    };
    for (const Case& c : cases) {
        test::markLog();
        terrain->CreateMap(c.mapSize, c.patchSize);
        EXPECT_EQ(test::linesSinceMark(), (std::vector<std::string>{"Creating Terrain...", c.error}))
            << c.mapSize << "/" << c.patchSize;
        test::markLog();
        terrain->LoadHeightmap("any.raw", c.mapSize, c.patchSize);
        // LoadHeightmap checks the sizes before it logs its "Loading Terrain" line, so the error
        // stands alone here, while CreateMap has already logged its first line.
        EXPECT_EQ(test::linesSinceMark(), std::vector<std::string>{c.error});
    }
    EXPECT_EQ(terrain->Samples(), heightmap);
    EXPECT_EQ(&terrain->Patch(0), firstPatch);
    EXPECT_EQ(terrain->VertsPerSide(), 65);
    EXPECT_EQ(terrain->PatchSize(), 16);
    EXPECT_EQ(samples(*terrain), before);

    // The largest sizes the fields allow still cost more than memory holds.
    const double needed = terrainBytesNeeded(32768, 2, 0, terrain->CompactVertices(), true);
    // A machine with enough memory would really build this map, so the rest of the test is left
    // out there. The refusals above have been checked by then.
    if (needed <= availableSystemMemory()) GTEST_SKIP() << "this machine could hold a 32768 map";
    test::markLog();
    terrain->CreateMap(32768, 2);
    std::vector<std::string> lines = test::linesSinceMark();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Creating Terrain...");
    EXPECT_EQ(lines[1], "ERROR: Not enough memory for map size 32768 with patch size 2!");
    // The size that fits here, whatever the machine has.
    EXPECT_TRUE(lines[2].starts_with("Map size ") && lines[2].ends_with(" or less fits in free memory.")) << lines[2];
    EXPECT_EQ(samples(*terrain), before);
}

namespace {

// Points the memory check at fixture files: MemAvailable and, when a limit
// is given, a control group (v2) with that much room left.
class MemoryFixture {
public:
    // Copies the current paths before changing them, and writes small files in the formats the
    // check reads. The paths are global, so an earlier fixture has to be gone, or outlive this
    // one, for the restoring order to come out right. A negative cgroupRoomBytes means no limit.
    MemoryFixture(double availableBytes, double cgroupRoomBytes = -1) : saved_(memoryFiles()) {
        MemoryFiles& files = memoryFiles();
        files.meminfo = dir_ / "meminfo";
        files.ownCgroups = dir_ / "cgroup";
        files.cgroupMount = dir_ / "sys";
        std::filesystem::create_directories(files.cgroupMount);
        // The file counts in units of 1024 bytes, so the bytes asked for are rounded down to a
        // whole kB.
        test::writeFile(files.meminfo, "MemAvailable: " + std::to_string(int64_t(availableBytes / 1024)) + " kB\n");
        // The "0::" entry is how control groups v2 name a process's group. The path "/" places
        // that group's files directly in the mount folder written below.
        test::writeFile(files.ownCgroups, "0::/\n");
        test::writeFile(files.cgroupMount / "cgroup.controllers", "memory\n");
        // Room is the limit minus the current use. Use is fixed at 4096, so the limit is set that
        // much higher: a room of 1048576 writes 1052672.
        test::writeFile(files.cgroupMount / "memory.max",
                        cgroupRoomBytes < 0 ? "max\n" : std::to_string(int64_t(cgroupRoomBytes) + 4096) + "\n");
        test::writeFile(files.cgroupMount / "memory.current", "4096\n");
    }
    // The saved paths go back before the folder is deleted, so the global never names files that
    // are gone.
    ~MemoryFixture() {
        memoryFiles() = saved_;
        std::filesystem::remove_all(dir_);
    }

private:
    MemoryFiles saved_;
    // The process id keeps test processes that run at the same time out of each other's folder.
    std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                                 ("veln-memory-" + std::to_string(getpid()) + "-" + std::to_string(rand()));
};

}  // namespace

TEST_F(TerrainTest, MemoryCheckCountsTheDriversCopyOfHeightChunksInBufferObjects) {
    // 4 chunks of 289 x 1024 float vertices, each its own mapping of whole
    // pages (the data and malloc's 16 bytes), in system memory or in the
    // driver's copy, which also keeps 1024 bytes of records a buffer.
    EXPECT_EQ(terrainBytesNeeded(1024, 16, 512, false, false) - terrainBytesNeeded(1024, 16, 512, false, true),
              4.0 * 1024);
    const int mapSize = 2048, patchSize = 16;
    const double inBuffers = terrainBytesNeeded(mapSize, patchSize, 512, false, false);
    const double data = double(chunkLayout(mapSize, patchSize, 512, false).chunkCount) *
                        double(chunkLayout(mapSize, patchSize, 512, false).chunkBytes);
    // The room offered below is the full estimate less half the data. A check that left the data
    // out would ask for less than that and go ahead, so the refusal shows that the data was
    // counted; this guard keeps it a large part of the total.
    ASSERT_GT(data, 0.5 * inBuffers);
    configure(1, 0, 512);
    {
        // Room for all but the buffers' data: refused, with the size that fits.
        MemoryFixture memory(inBuffers - data / 2);
        Terrain buffered(AppState.camera, AppState.terrainSettings);
        test::markLog();
        buffered.CreateMap(mapSize, patchSize);
        EXPECT_EQ(test::linesSinceMark(),
                  (std::vector<std::string>{"Creating Terrain...",
                                            "ERROR: Not enough memory for map size 2048 with patch size 16!",
                                            "Map size 1024 or less fits in free memory."}));
        EXPECT_FALSE(buffered.HasMap());
    }
    // Room for the whole estimate, the scratch of as many threads as the build will use, and 1 MB
    // to spare. The fixture above sits in its own block so that it has restored the paths before
    // this one saves them.
    MemoryFixture memory(inBuffers + buildScratchBytes(patchSize, buildThreads()) + (1 << 20));
    auto buffered = seeded(mapSize, patchSize, 4);
    ASSERT_TRUE(buffered->HasMap());
    ASSERT_TRUE(buffered->BufferStats().heightsInDriver);
    // Rebuilding counts what the current map gives back.
    buffered->CreateMap(mapSize, patchSize);
    EXPECT_TRUE(buffered->HasMap());
}

TEST_F(TerrainTest, MemoryCheckCountsEachBuildThreadsErrorScratch) {
    // A small map with the largest patch: the scratch (16 patches of 129 x
    // 129 floats per thread) outweighs the map itself.
    const int mapSize = 256, patchSize = 128, threads = 3;
    // The last two arguments ask for the compact layout in system memory, which is what
    // configure(0, 0, 512) below makes the terrain use. The estimate would not match the build
    // otherwise.
    const double map = terrainBytesNeeded(mapSize, patchSize, 512, true, true);
    const double scratch = buildScratchBytes(patchSize, threads);
    ASSERT_GT(scratch, map);
    configure(0, 0, 512);
    // A fixed thread count makes the scratch the same on every machine: 3 x 16 x 129 x 129 x 4
    // bytes is about 3.2 MB.
    setBuildThreads(threads);
    struct Case {
        double available;
        // The first case has room for the map but only half the scratch and must be refused. The
        // second has both and 64 kB more and must build, so the two together bracket the real
        // need.
        bool builds;
    } cases[] = {{map + scratch / 2, false}, {map + scratch + 65536, true}};
    for (const Case& c : cases) {
        MemoryFixture memory(c.available);
        Terrain terrain(AppState.camera, AppState.terrainSettings);
        terrain.CreateMap(mapSize, patchSize);
        EXPECT_EQ(terrain.HasMap(), c.builds) << c.available;
    }
    // The thread count is global. The loop uses EXPECT and not ASSERT, so a failing case cannot
    // return early and skip this line.
    setBuildThreads(0);
}

// The memory check against what a build really takes (heap in use before
// and after, the driver's part included): many small height chunks cost
// far more than their data, and the check must count that.
TEST_F(TerrainTest, MemoryCheckCoversWhatABuildReallyAllocates) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's allocator keeps malloc's figures out of mallinfo2";
#endif
    // glibc counts blocks from its heaps and blocks mapped on their own in separate fields. Large
    // arrays usually land in the second, so the first alone would miss most of a big map.
    auto inUse = [] {
        struct mallinfo2 info = mallinfo2();
        return static_cast<double>(info.uordblks + info.hblkhd);
    };
    // Chosen for their overhead. Map 256 with patch and chunk size 2 makes 128 x 128 = 16384
    // chunks of 9 vertices, only 36 bytes each as floats, so the bookkeeping of each buffer costs
    // more than its data. The 512 and 16 cases show the ordinary proportions.
    struct Case {
        int mapSize, patchSize, useVbo, vboChunk;
    } cases[] = {{256, 2, 1, 2}, {256, 2, 0, 2}, {512, 16, 1, 512}, {512, 16, 0, 64}, {1024, 4, 1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "N " << c.mapSize << " P " << c.patchSize << " UseVBO " << c.useVbo
                                        << " VboChunk " << c.vboChunk);
        configure(c.useVbo, 0, c.vboChunk);
        Terrain terrain(AppState.camera, AppState.terrainSettings);
        terrain.CreateMap(c.patchSize, c.patchSize);  // the driver's first-use costs, out of the way
        glFinish();
        const double before = inUse();
        terrain.CreateMap(c.mapSize, c.patchSize);
        // Waits until the driver has carried out the uploads, so that its own allocations are in
        // the figure read next.
        glFinish();
        ASSERT_TRUE(terrain.HasMap());
        const double built = inUse() - before;
        // This driver keeps buffer data in the process's memory too, and
        // the estimate counts it.
        double estimate = terrainBytesNeeded(c.mapSize, c.patchSize, c.vboChunk, terrain.CompactVertices(), !c.useVbo);
        // An estimate below the real cost would let a build start that then runs out of memory
        // partway. The 1 MB in the upper bound keeps fixed costs from failing the smaller maps.
        EXPECT_GE(estimate, built);
        // And not so far above that a map that fits would be refused.
        EXPECT_LE(estimate, 1.5 * built + (1 << 20));
    }
}

TEST_F(TerrainTest, TheContainersMemoryLimitRefusesAMapThatCannotFit) {
    auto terrain = seeded(64, 16, 5);
    const std::vector<uint16_t> before = samples(*terrain);
    // Plenty of memory on the machine, 1 MB left in the control group.
    MemoryFixture memory(16e9, 1 << 20);
    test::markLog();
    // The machine reports 16 GB, so only the control group can refuse this. The heights alone are
    // too much for it: 4096 patches x 289 compact bytes are 1183744, over the 1048576 left.
    terrain->CreateMap(1024, 16);
    EXPECT_EQ(test::linesSinceMark(),
              (std::vector<std::string>{"Creating Terrain...",
                                        "ERROR: Not enough memory for map size 1024 with patch size 16!",
                                        "Map size 256 or less fits in the memory limit of this control group."}));
    EXPECT_EQ(samples(*terrain), before);
    // The same limit still lets a smaller map through and replaces the current one, so the refusal
    // above was about the size and not about the limit being there.
    terrain->CreateMap(128, 16);
    EXPECT_EQ(terrain->VertsPerSide(), 129);
}

TEST_F(TerrainTest, SetBaseMapAndReleaseUnloadTheirTextures) {
    using namespace fixture;
    test::ScopedWorkDir dir("veln-terrain");
    for (const char* name : {"test.tga", "blend.tga", "detail.tga", "other.tga"})
        test::writeFile(name, tga(2, 2, 24, std::string(12, 'x')));
    test::writeFile("sphere.dds", dds(4, 4, 1, fourCC("DXT1"), 0, 8, dxt1Block(0)));
    test::writeFile("normal.dds", dds(4, 4, 1, fourCC("DXT1"), 0, 8, dxt1Block(0)));
    test::writeFile("sky.dds", dds(4, 4, 1, fourCC("DXT1"), 0xfe00, 8, repeat(dxt1Block(0), 6)));
    MaterialManager::Init();  // start-up does this before any texture loads
    // A reference to the live table from file name to texture, so the lookups below see each load
    // and unload as it happens.
    auto& registry = MaterialManager::textures();
    auto terrain = seeded(64, 16, 6);
    ASSERT_TRUE(terrain->HasMap());
    const GLuint blend = terrain->Resources().blendTexture, detail = terrain->Resources().detailTexture, sky = terrain->Resources().skyTexture;
    const GLuint sphere = terrain->Resources().sphereTexture, normal = terrain->Resources().waterNormalTexture;
    for (GLuint texture : {terrain->BaseTexture(), blend, detail, sky, sphere, normal}) ASSERT_NE(texture, 0u);

    terrain->SetBaseMap("other.tga");
    EXPECT_EQ(registry.count("test.tga"), 0u);
    // An ASSERT because the next line uses operator[], which would add an empty entry for a
    // missing name and blur the later counts.
    ASSERT_EQ(registry.count("other.tga"), 1u);
    EXPECT_EQ(terrain->BaseTexture(), registry["other.tga"]);

    // A file that cannot be loaded leaves the base texture as it was.
    const GLuint base = terrain->BaseTexture();
    test::markLog();
    terrain->SetBaseMap("missing.tga");
    // Cut to 10 bytes, less than the 18 of a TGA header. The file opens but cannot be read, which
    // is a different way to fail from the missing file above and logs two lines where that logs
    // one.
    test::writeFile("bad.tga", tga(2, 2, 24, "").substr(0, 10));
    terrain->SetBaseMap("bad.tga");
    EXPECT_EQ(test::linesSinceMark(), (std::vector<std::string>{"ERROR: Opening file missing.tga failed",
                                                                "ERROR: TGA file too short for its header",
                                                                "ERROR: Loading Texture bad.tga failed"}));
    EXPECT_EQ(terrain->BaseTexture(), base);
    EXPECT_EQ(registry["other.tga"], base);
    EXPECT_TRUE(glIsTexture(base));
    // Its own file again is a reload: read anew, or kept when that fails.
    std::filesystem::remove("other.tga");
    terrain->SetBaseMap("other.tga");
    EXPECT_EQ(terrain->BaseTexture(), base);
    EXPECT_EQ(registry["other.tga"], base);
    // 2 x 2 pixels of 4 bytes make the 16 bytes of content. Going from 24 to 32 bits gives the
    // texture an alpha channel, which is what tells the new contents from the old further down.
    test::writeFile("other.tga", tga(2, 2, 32, std::string(16, 'y')));
    terrain->SetBaseMap("other.tga");
    ASSERT_NE(terrain->BaseTexture(), 0u);
    EXPECT_EQ(registry["other.tga"], terrain->BaseTexture());
    // GL may hand out the same name again once a texture is deleted. Only when the name differs
    // can the old one be checked for being gone.
    if (terrain->BaseTexture() != base) {
        EXPECT_FALSE(glIsTexture(base));
    }
    GLint components = 0;
    glBindTexture(GL_TEXTURE_2D, terrain->BaseTexture());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &components);
    // The bind above went past MaterialManager. Binding what it has on record for unit 0 makes GL
    // agree with that record again, so later code that relies on it is not misled.
    glBindTexture(GL_TEXTURE_2D, MaterialManager::boundTextures()[0]);
    EXPECT_GT(components, 0) << "the 32-bit file was read anew";

    // Release lets go of the base, blend, detail and sky textures; the sphere
    // and water normals stay registered for the next build.
    const GLuint lastBase = terrain->BaseTexture();
    terrain->Release();
    for (const char* name : {"other.tga", "blend.tga", "detail.tga", "sky.dds"})
        EXPECT_EQ(registry.count(name), 0u) << name;
    for (GLuint texture : {lastBase, blend, detail, sky}) EXPECT_FALSE(glIsTexture(texture)) << texture;
    // Equal names in the registry are not enough by themselves, since an entry could outlive its
    // texture. The glIsTexture checks below cover that half.
    EXPECT_EQ(registry["sphere.dds"], sphere);
    EXPECT_EQ(registry["normal.dds"], normal);
    EXPECT_TRUE(glIsTexture(sphere));
    EXPECT_TRUE(glIsTexture(normal));

    // The next build starts from "test.tga" again.
    terrain->CreateMap(64, 16);
    EXPECT_EQ(terrain->BaseTexture(), registry["test.tga"]);
    EXPECT_EQ(terrain->Resources().sphereTexture, sphere);
}

// A new map is only a new map: the textures every build takes (base, blend,
// detail, sky) stay loaded and are not read again, while a base map set for
// the old map makes way for "test.tga".
TEST_F(TerrainTest, ANewMapKeepsTheBuildsTextures) {
    using namespace fixture;
    test::ScopedWorkDir dir("veln-terrain");
    for (const char* name : {"test.tga", "blend.tga", "detail.tga", "other.tga"})
        test::writeFile(name, tga(2, 2, 24, std::string(12, 'x')));
    test::writeFile("sphere.dds", dds(4, 4, 1, fourCC("DXT1"), 0, 8, dxt1Block(0)));
    test::writeFile("normal.dds", dds(4, 4, 1, fourCC("DXT1"), 0, 8, dxt1Block(0)));
    test::writeFile("sky.dds", dds(4, 4, 1, fourCC("DXT1"), 0xfe00, 8, repeat(dxt1Block(0), 6)));
    MaterialManager::Init();
    auto& registry = MaterialManager::textures();
    auto terrain = seeded(64, 16, 6);
    ASSERT_TRUE(terrain->HasMap());
    const GLuint base = terrain->BaseTexture(), blend = terrain->Resources().blendTexture, detail = terrain->Resources().detailTexture,
                 sky = terrain->Resources().skyTexture;
    // Gone from the folder: a build that read them again would fail to.
    for (const char* name : {"test.tga", "blend.tga", "detail.tga", "sky.dds"}) std::filesystem::remove(name);
    // A failed load names its file in the log, as "Loading Texture bad.tga failed" does in the
    // test above. Searching the new lines for the four names therefore reveals any attempt to read
    // them again.
    test::markLog();
    terrain->CreateMap(128, 16);
    ASSERT_TRUE(terrain->HasMap());
    for (const std::string& line : test::linesSinceMark())
        for (const char* name : {"test.tga", "blend.tga", "detail.tga", "sky.dds"})
            EXPECT_EQ(line.find(name), std::string::npos) << line;
    EXPECT_EQ(terrain->BaseTexture(), base);
    EXPECT_EQ(terrain->Resources().blendTexture, blend);
    EXPECT_EQ(terrain->Resources().detailTexture, detail);
    EXPECT_EQ(terrain->Resources().skyTexture, sky);
    // The ids compared above are only numbers and would also match if the textures had been
    // deleted, so the GL objects themselves are checked too.
    for (GLuint texture : {base, blend, detail, sky}) EXPECT_TRUE(glIsTexture(texture)) << texture;

    // A base map set for one map is let go of with it.
    terrain->SetBaseMap("other.tga");
    const GLuint other = terrain->BaseTexture();
    ASSERT_NE(other, 0u);
    // Written again because SetBaseMap dropped the loaded "test.tga" and its file was removed
    // earlier. The next build has to read it from the folder.
    test::writeFile("test.tga", tga(2, 2, 24, std::string(12, 'x')));
    terrain->CreateMap(64, 16);
    EXPECT_EQ(registry.count("other.tga"), 0u);
    EXPECT_FALSE(glIsTexture(other));
    EXPECT_EQ(terrain->BaseTexture(), registry["test.tga"]);
    EXPECT_NE(terrain->BaseTexture(), 0u);

    // Letting go of the terrain lets go of them all.
    terrain->Release();
    for (const char* name : {"test.tga", "blend.tga", "detail.tga", "sky.dds"})
        EXPECT_EQ(registry.count(name), 0u) << name;
}

TEST_F(TerrainTest, PatchSizesBelowTwoAreCorrected) {
    // These are too small to mean anything and are raised to 2 with a message, while other bad
    // patch sizes, such as 24, refuse the build.
    for (int patchSize : {1, 0, -5}) {
        Terrain terrain(AppState.camera, AppState.terrainSettings);
        test::markLog();
        terrain.CreateMap(16, patchSize);
        std::vector<std::string> lines = test::linesSinceMark();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], "ERROR: PatchSize too small, corrected to 2!");
        EXPECT_EQ(terrain.PatchSize(), 2);
        // 16 / 2 = 8 patches a side, halved to 4, 2 and 1: four levels. The tree was built from
        // the corrected size and not from the one passed in.
        EXPECT_EQ(terrain.Tree().levels, 4u);
        EXPECT_TRUE(terrain.HasMap());
    }
}

TEST_F(TerrainTest, SameSeedSameMapWithRowAndColumnNAtZero) {
    auto first = seeded(256, 16, 99);
    auto second = seeded(256, 16, 99);
    // A different seed must give a different map. Without this, a generator that ignored its seed
    // would pass the comparison of the first two.
    auto other = seeded(256, 16, 100);
    EXPECT_EQ(samples(*first), samples(*second));
    EXPECT_NE(samples(*first), samples(*other));
    for (int i = 0; i <= 256; ++i) {
        // Samples are stored in rows of 257, so this walks the last row and the next line the last
        // column.
        EXPECT_EQ(first->Samples()[256 * 257 + i], 0);
        EXPECT_EQ(first->Samples()[i * 257 + 256], 0);
    }
}

TEST_F(TerrainTest, GeneratedMapIsTheOneTheStandardGeneratorGives) {
    for (unsigned seed : {1u, 99u, 0xdeadbeefu}) {
        auto terrain = seeded(64, 16, seed);
        std::vector<uint16_t> expected(65 * 65, 0);
        // Repeats the build's generation by hand: seed the C library generator, then fill a zeroed
        // 65 x 65 array. Nothing may draw a random number between these two lines, or the whole
        // sequence shifts and no sample matches.
        std::srand(seed);
        diamondSquare(expected.data(), 64, standardRandom);
        EXPECT_EQ(samples(*terrain), expected) << seed;
    }
}

TEST_F(TerrainTest, GeneratedMapIsSmoothBetweenNeighbours) {
    // The finest passes move a sample at most 125 from the average of its
    // neighbours; random numbers outside 0 .. 32767 would give plain noise.
    auto terrain = seeded(256, 16, 99);
    // The loops stop before row and column 256. Those are all zero, and the jump down to them
    // would count as roughness that the generator did not make.
    int close = 0, pairs = 0;
    for (int z = 0; z < 256; ++z)
        for (int x = 0; x + 1 < 256; ++x) {
            int step = std::abs(terrain->Samples()[z * 257 + x] - terrain->Samples()[z * 257 + x + 1]);
            // Samples are 16 bits and wrap round, so the shorter way counts: from 65535 to 0 is a
            // plain difference of 65535 but a step of 1.
            close += std::min(step, 65536 - step) <= 2000;
            ++pairs;
        }
    // 256 rows of 255 pairs are 65280, so up to 652 steeper steps are tolerated.
    EXPECT_GT(double(close) / pairs, 0.99);
}

TEST_F(TerrainTest, HeightmapFilesFlatShortMissing) {
    test::ScopedWorkDir dir("veln-terrain");
    const int n = 16, w = n + 1;
    std::string flat;
    for (int i = 0; i < w * w; ++i) flat += std::string("\x00\x02", 2);  // 512 little-endian
    test::writeFile("flat.raw", flat);
    test::writeFile("short.raw", flat.substr(0, flat.size() / 2 + 1));  // odd byte count too
    test::writeFile("long.raw", flat + std::string(1000, '\x7f'));

    Terrain terrain(AppState.camera, AppState.terrainSettings);
    test::markLog();
    terrain.LoadHeightmap("flat.raw", n, 4);
    std::vector<std::string> lines = test::linesSinceMark();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Loading Terrain flat.raw...");
    // A raw 512 is exactly one unit, and a flat map must give it between samples as well as on
    // them. The 16 map spans -8 to 8, so both borders still belong to it; 8.5 below lies outside
    // and reads 0.
    for (float x : {-8.0f, -3.3f, 0.0f, 7.9f, 8.0f}) EXPECT_FLOAT_EQ(terrain.HeightAt(x, -x / 2, 1), 1.0f) << x;
    EXPECT_FLOAT_EQ(terrain.HeightAt(8.5f, 0, 1), 0.0f);

    const std::vector<uint16_t> flatSamples = samples(terrain);
    test::markLog();
    terrain.LoadHeightmap("missing.raw", n, 4);
    // The error stands alone, without the "Loading Terrain" line, and the flat map loaded before
    // stays in place.
    EXPECT_EQ(test::linesSinceMark(), std::vector<std::string>{"ERROR: Could not load heightmap missing.raw!"});
    EXPECT_EQ(samples(terrain), flatSamples);
    EXPECT_TRUE(terrain.HasMap());

    // The 1000 bytes beyond the samples needed are ignored, so the result equals the flat map.
    terrain.LoadHeightmap("long.raw", n, 4);
    EXPECT_EQ(samples(terrain), flatSamples);

    test::markLog();
    terrain.LoadHeightmap("short.raw", n, 4);
    lines = test::linesSinceMark();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "ERROR: Heightmap short.raw is too short, missing samples set to 0!"),
        lines.end());
    ASSERT_TRUE(terrain.HasMap());
    std::vector<uint16_t> got = samples(terrain);
    // The flat file has 289 samples in 578 bytes, and the short one keeps 290 bytes of it. That is
    // 145 whole samples, so indexes 0 to 144 hold 512 and the rest must be 0.
    const size_t whole = (flat.size() / 2 + 1) / 2;  // complete samples in the file
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i < whole ? 512 : 0) << i;
}

TEST_F(TerrainTest, DebugDrawingCountsSpritesAndRenderEmptiesTheList) {
    test::ScopedWorkDir dir("debug");
    // The work folder starts without the shader programs, so they are copied in from the source
    // tree for Render to find.
    for (const char* program : {"terrain.vsh", "terrain.psh", "water.vsh", "water.psh"})
        test::writeFile(program, test::readFile(test::sourceDir() / "data" / program));
    auto terrain = seeded(64, 16, 3);
    // 4 x 4 patches give 16 + 4 + 1 nodes. The sphere cases rest on this: 21 sprites of 2
    // triangles are the 42 between 516 and 558.
    ASSERT_EQ(terrain->Tree().nodeCount, 21u);
    // Sky 2, the level 0 patch 16 x 16 x 2, water 2, and 2 per sphere sprite.
    struct Case {
        bool spheres, boxes;
        // Boxes add nothing to the expected count: switching them on leaves 516 and 558 as they
        // were.
        int triangles;
    } cases[] = {{false, false, 516}, {true, false, 558}, {false, true, 516}, {true, true, 558}};
    for (const Case& c : cases) {
        AppState.terrainSettings.drawQuadTree = c.spheres;
        AppState.terrainSettings.drawBoundingBoxes = c.boxes;
        TerrainPatch* only = &terrain->Patch(3);
        // The list is filled by hand and not by Cull, so the count does not depend on where the
        // camera is. Render empties it, so it has to be set again for each case.
        terrain->SetVisible(&only, 1);
        EXPECT_EQ(terrain->Render(), c.triangles) << c.spheres << c.boxes;
        EXPECT_TRUE(terrain->Visible().empty());
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The terrain goes first, while the shaders and textures it uses are still there.
    // MaterialManager is set up again at the end for the tests that follow.
    terrain.reset();
    ShaderManager::Shutdown();
    ShaderManager::registry().clear();
    MaterialManager::UnloadAll();
    MaterialManager::Init();
}

TEST_F(TerrainTest, ATerrainWithoutMapAnswersNothing) {
    Terrain terrain(AppState.camera, AppState.terrainSettings);
    // Switched on so that the debug pass is asked for as well while there is no tree to draw.
    AppState.terrainSettings.drawQuadTree = true;
    EXPECT_FALSE(terrain.HasMap());
    EXPECT_FLOAT_EQ(terrain.HeightAt(0, 0, 1), 0.0f);
    terrain.Cull();
    EXPECT_TRUE(terrain.Visible().empty());
    EXPECT_EQ(terrain.Render(), 0);
}

TEST_F(TerrainTest, CameraIsClampedToTheMapAndAboveTheGround) {
    // clampCameraToTerrain takes no arguments and works on AppState, so the map has to be put
    // there.
    AppState.terrain = seeded(1024, 16, 11);
    ASSERT_TRUE(AppState.terrain->HasMap());
    Vector3& position = AppState.camera.position;
    struct Case {
        Vector3 start;
        float x, z;
        // Tells whether the camera starts below the ground. Heights stay under 128, so a start at
        // 5000 keeps its y and only x and z are clamped, to half the map size of 512.
        bool lifted;
    } cases[] = {
        {{10000, 5000, 0}, 512, 0, false},
        {{-10000, 5000, 20000}, -512, 512, false},
        {{100, -1000, -100}, 100, -100, true},
        {{-512, -1, 512}, -512, 512, true},
    };
    for (const Case& c : cases) {
        position = c.start;
        clampCameraToTerrain();
        EXPECT_EQ(position.x, c.x);
        EXPECT_EQ(position.z, c.z);
        // The ground is taken at the clamped place and not at the start, which may lie off the map
        // where the height reads 0. The camera is held one unit above it.
        float ground = AppState.terrain->HeightAt(c.x, c.z, 1) + 1.0f;
        EXPECT_FLOAT_EQ(position.y, c.lifted ? ground : c.start.y);
    }
    AppState.terrain.reset();
}

// The morph targets: made when morphing is switched on (and by every build
// while it is on), laid out as the heights, holding for each vertex the sum
// of its two target ends' heights in the layout's own units, counted in the
// memory check while they are there and given back when it is switched off.
TEST(TerrainMorphTargets, LaidOutAsTheHeightsAndCountedWhileTheyAreThere) {
    VELN_REQUIRE_GL();
    struct Case {
        bool useVbo, unaligned;
    } cases[] = {{true, false}, {false, false}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "UseVBO " << c.useVbo << " UnalignedVBO " << c.unaligned);
        AppState.terrainSettings.useBufferObjects = c.useVbo;
        AppState.terrainSettings.unalignedBuffers = c.unaligned;
        AppState.terrainSettings.chunkSize = 128;
        Terrain terrain(AppState.camera, AppState.terrainSettings);
        fixedSeed = 5;
        setTerrainSeedSource(fixedSeedSource);
        terrain.CreateMap(256, 16);
        // This test does not use the TerrainTest fixture, so no TearDown removes the seed source.
        // It does so itself, and resets the chunk size at the end.
        setTerrainSeedSource(nullptr);
        ASSERT_TRUE(terrain.HasMap());
        EXPECT_FALSE(terrain.BufferStats().hasMorphBuffers);
        const double without = terrain.HeldSystemMemory();

        // This only sets the wish. The buffers are made, or dropped, when UpdateMorphTargets runs,
        // so the pair of calls belongs together here and again when morphing is switched off.
        terrain.SetMorphLevels(true);
        test::markLog();
        ASSERT_TRUE(terrain.UpdateMorphTargets());
        ASSERT_TRUE(terrain.BufferStats().hasMorphBuffers);
        EXPECT_EQ(terrain.BufferStats().morphBuffers, terrain.BufferStats().heightBuffers);
        const size_t chunkBytes = chunkLayout(256, 16, 128, terrain.CompactVertices()).chunkBytes;
        // 4 chunks of 64 patches of 289 vertices, 4 bytes each or 1.
        EXPECT_EQ(terrain.MorphTargetBytes(), 4.0 * 64 * 289 * (terrain.CompactVertices() ? 1 : 4));
        char line[50];
        std::snprintf(line, sizeof line, "Morph targets: %.2fkb", terrain.MorphTargetBytes() / 1024);
        EXPECT_EQ(test::linesSinceMark(), std::vector<std::string>{line});
        // Buffer objects' data stays in this process with this driver.
        EXPECT_EQ(terrain.HeldSystemMemory() - without,
                  heightChunkBytes(256, 16, 128, terrain.CompactVertices(), !terrain.BufferStats().heightsInDriver));
        // The rise in held memory includes the cost of each buffer besides its data, so the data
        // of the four chunks is a lower bound for it.
        EXPECT_GE(terrain.HeldSystemMemory() - without, 4.0 * double(chunkBytes));

        const int P = 16, W = terrain.VertsPerSide(), vertices = 17 * 17;
        const size_t patchBytes = size_t(vertices) * (terrain.CompactVertices() ? 1 : 4);
        for (int k : {0, 63, 64, 200, 255}) {
            const TerrainPatch& patch = terrain.Patch(k);
            // The buffer index comes from the patch's place on the map and not from k. There are
            // 16 patches a row and 64 a buffer, so a buffer covers four rows: the patch at x = 32,
            // z = 80 is number 5 x 16 + 2 = 82 and lies in buffer 1.
            const std::vector<unsigned char> bytes =
                terrain.ReadMorphBuffer((patch.z / P * 16 + patch.x / P) / 64, size_t(patch.chunkOffset), patchBytes);
            ASSERT_EQ(bytes.size(), patchBytes);
            for (int i = 0; i < vertices; ++i) {
                const LevelMorph::TargetEnds e = LevelMorph::targetEnds(P, i % 17, i / 17);
                // Vertex numbers count row by row through the patch's 17 x 17 vertices, so they
                // are split into column and row before the patch's corner on the map is added.
                auto sample = [&](int v) { return terrain.Samples()[size_t(patch.z + v / 17) * W + patch.x + v % 17]; };
                if (terrain.CompactVertices()) {
                    // Each height is cut to whole units before the two are added, as the compact
                    // heights are. Two samples of 1000 give 1 + 1 = 2, where adding first would
                    // give 3. The largest sum, 127 + 127 = 254, still fits a byte.
                    ASSERT_EQ(bytes[size_t(i)], (sample(e.a) >> 9) + (sample(e.b) >> 9)) << "patch " << k << " vertex " << i;
                } else {
                    float twice;
                    std::memcpy(&twice, &bytes[4 * size_t(i)], 4);
                    // Sixteen-bit samples divided by 512, and the sum of two of them, are exact in
                    // a float, so the values can be compared for equality.
                    ASSERT_EQ(twice, sample(e.a) / 512.0f + sample(e.b) / 512.0f) << "patch " << k << " vertex " << i;
                }
            }
        }

        // A build while morphing is on makes them again; switched off, they go.
        terrain.CreateMap(128, 16);
        ASSERT_TRUE(terrain.HasMap());
        EXPECT_TRUE(terrain.BufferStats().hasMorphBuffers);
        terrain.SetMorphLevels(false);
        EXPECT_TRUE(terrain.UpdateMorphTargets());
        EXPECT_FALSE(terrain.BufferStats().hasMorphBuffers);
        EXPECT_EQ(terrain.MorphTargetBytes(), 0.0);
    }
    AppState.terrainSettings.chunkSize = 0;
}

// Under `ulimit -v` a map that cannot be mapped is refused before the
// current one goes: it stays built and drawn, and the line names a size
// that fits under that limit.
TEST_F(TerrainTest, AddressSpaceLimitRefusesAMapBeforeTheCurrentOneGoes) {
    if (test::kSanitized) GTEST_SKIP() << "the sanitizer reserves the address space itself";
    test::ScopedWorkDir dir("limit");
    for (const char* program : {"terrain.vsh", "terrain.psh", "water.vsh", "water.psh"})
        test::writeFile(program, test::readFile(test::sourceDir() / "data" / program));
    configure(1, 0, 0);
    auto terrain = seeded(256, 64, 7);
    ASSERT_TRUE(terrain->HasMap());
    const std::vector<uint16_t> before = samples(*terrain);
    // Drawn from above the map's middle, looking down across it.
    Camera& camera = AppState.camera;
    camera.setup(640, 480, 45, 0.5f, 5000);
    // Elements 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so this resets the view to the
    // identity and drops any rotation left by an earlier test.
    for (int i = 0; i < 16; ++i) camera.matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    camera.position = {10, terrain->HeightAt(10, 10, 30) + 40, 10};
    camera.rotate(70, 0, 1, 0, false);
    camera.rotate(70, 1, 0, 0, false);
    // Render empties the visible list, so every count needs a fresh Cull before it.
    auto triangles = [&] {
        camera.apply();
        terrain->Cull();
        return terrain->Render();
    };
    const int drawn = triangles();
    // Sky and water make 4 triangles by themselves. More than that means that at least one patch
    // was drawn, without which the comparison below would prove nothing.
    ASSERT_GT(drawn, 4) << "the map is not in view";
    {
        // 256 MB of address space is left. The samples of a 16384 map alone take 16385 x 16385 x 2
        // bytes, about 512 MB. The limit holds to the end of this block, so the size named is
        // tried under it as well.
        test::AddressSpaceRoom room(size_t(256) << 20);
        ASSERT_TRUE(room.active());
        test::markLog();
        terrain->CreateMap(16384, 64);
        std::vector<std::string> lines = test::linesSinceMark();
        ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines[1], "ERROR: Not enough memory for map size 16384 with patch size 64!");
        EXPECT_TRUE(lines[2].starts_with("Map size ") &&
                    lines[2].ends_with(" or less fits in the address-space limit (ulimit -v)."))
            << lines[2];
        // The size named is one that builds under the same limit.
        const int fits = std::atoi(lines[2].c_str() + 9);
        EXPECT_GE(fits, 256);
        ASSERT_TRUE(terrain->HasMap());
        EXPECT_EQ(terrain->VertsPerSide(), 257);
        EXPECT_EQ(samples(*terrain), before);
        // The refusal has to come before any height buffer is given back. The equal triangle count
        // below shows that the map can still be drawn from them.
        EXPECT_EQ(terrain->BufferStats().heightBuffersHeld, terrain->BufferStats().heightBuffers);
        EXPECT_EQ(triangles(), drawn);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        terrain->CreateMap(fits, 64);
        EXPECT_TRUE(terrain->HasMap());
        EXPECT_EQ(terrain->VertsPerSide(), fits + 1);
    }
    // The terrain is let go of before the shaders and textures it draws with.
    terrain.reset();
    ShaderManager::Shutdown();
    ShaderManager::registry().clear();
    MaterialManager::UnloadAll();
    MaterialManager::Init();
}

// Morph targets take as much again as the heights, data and the driver's
// copy alike: switched on where they would not fit, they are refused, the
// map stays and morphing is off.
TEST_F(TerrainTest, MorphTargetsThatWouldNotFitAreRefused) {
    for (int useVbo : {1, 0}) {
        SCOPED_TRACE(useVbo ? "buffer objects" : "system memory");
        configure(useVbo, 0, 0);
        auto terrain = seeded(1024, 16, 3);
        ASSERT_TRUE(terrain->HasMap());
        const bool inMemory = !terrain->BufferStats().heightsInDriver;
        // Morph targets are laid out as the heights, so the height chunks' own cost is what they
        // will need. It counts one way for system memory and another for buffer objects, hence the
        // flag taken from the built map.
        const double targets = heightChunkBytes(1024, 16, 0, terrain->CompactVertices(), inMemory);
        ASSERT_GT(targets, 1e6);
        // Set up after the map is built, so that only the morph targets meet the shortage. Half of
        // what they need is on offer.
        MemoryFixture memory(targets / 2);
        terrain->SetMorphLevels(true);
        test::markLog();
        EXPECT_FALSE(terrain->UpdateMorphTargets());
        EXPECT_EQ(test::linesSinceMark(),
                  std::vector<std::string>{"ERROR: Could not create morph targets! Out of memory, morphing off."});
        // The wish itself is withdrawn, not only the buffers, so the terrain does not go on
        // morphing with targets it lacks.
        EXPECT_FALSE(terrain->MorphsLevels());
        EXPECT_FALSE(terrain->BufferStats().hasMorphBuffers);
        EXPECT_TRUE(terrain->HasMap());
    }
}
