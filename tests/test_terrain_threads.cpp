// A map built on several threads is the very map one thread builds: the same
// samples, chunk bytes, patch records, errors and quadtree bounds, whether it
// is generated or loaded from a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "support/TestSupport.h"
#include "terrain/BuildThreads.h"
#include "terrain/Terrain.h"

namespace {

unsigned seed() { return 4711; }

// Everything a build leaves behind, in comparable form. Pointers become
// indices: two builds hold their patches and chunks at different addresses.
struct BuiltMap {
    std::vector<uint16_t> samples;
    std::vector<unsigned char> chunkBytes;  // all height chunks, one after another
    std::vector<int> patchFields;           // chunk, offset, x, z, level, neighbours
    std::vector<float> errors;
    std::vector<QuadTreeNode> nodes;
};

// Generates the map, or with a file name loads it from that file.
BuiltMap buildWith(int threads, int mapSize, int patchSize, size_t chunkSize, const std::string& file = "") {
    setBuildThreads(threads);
    setTerrainSeedSource(seed);
    Terrain terrain(AppState.camera, AppState.terrainSettings);
    if (file.empty())
        terrain.CreateMap(mapSize, patchSize);
    else
        terrain.LoadHeightmap(file, mapSize, patchSize);
    setTerrainSeedSource(nullptr);
    setBuildThreads(0);
    BuiltMap map;
    if (!terrain.HasMap()) return map;
    const int n = mapSize / patchSize;
    map.samples.assign(terrain.Samples(), terrain.Samples() + size_t(mapSize + 1) * size_t(mapSize + 1));
    for (int c = 0; c < terrain.BufferStats().heightBuffers; ++c) {
        std::vector<unsigned char> bytes = terrain.ReadHeightBuffer(c, 0, chunkSize);
        map.chunkBytes.insert(map.chunkBytes.end(), bytes.begin(), bytes.end());
    }
    for (int i = 0; i < n * n; ++i) {
        const TerrainPatch& p = terrain.Patch(i);
        map.patchFields.insert(map.patchFields.end(),
                               {terrain.HeightBufferOf(p), p.chunkOffset, p.x, p.y, p.z, p.level});
        for (const TerrainPatch* neighbour : p.neighbours)
            map.patchFields.push_back(neighbour ? int(terrain.IndexOf(*neighbour)) : -1);
        map.errors.insert(map.errors.end(), p.errors, p.errors + terrain.LevelCount());
    }
    map.nodes.assign(terrain.Tree().nodes, terrain.Tree().nodes + terrain.Tree().nodeCount);
    return map;
}

bool sameBytes(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

}  // namespace

TEST(TerrainThreads, EveryThreadCountBuildsTheSameMapAsOneThread) {
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("terrain_threads");
    struct Case {
        int useVbo, mapSize, patchSize, vboChunk;
    };
    // Compact and float layouts; one chunk and several; the smallest and the
    // largest patch; thread counts that split the patches unevenly.
    const Case cases[] = {{0, 256, 16, 0}, {1, 256, 16, 64}, {1, 512, 32, 128}, {0, 128, 2, 32}, {1, 256, 128, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "UseVBO " << c.useVbo << ", map " << c.mapSize << ", patch "
                                        << c.patchSize << ", VboChunk " << c.vboChunk);
        AppState.terrainSettings.useBufferObjects = c.useVbo;
        AppState.terrainSettings.unalignedBuffers = 0;
        AppState.terrainSettings.chunkSize = c.vboChunk;
        const int chunkSide = c.vboChunk == 0 ? 512 : c.vboChunk;
        const int perChunkSide = c.mapSize < chunkSide ? c.mapSize / c.patchSize : chunkSide / c.patchSize;
        const size_t chunkSize = size_t(c.patchSize + 1) * size_t(c.patchSize + 1) * size_t(perChunkSide) *
                                 size_t(perChunkSide) * (c.useVbo ? 4 : 1);

        const BuiltMap one = buildWith(1, c.mapSize, c.patchSize, chunkSize);
        ASSERT_FALSE(one.samples.empty());
        // Not a flat map: the comparison would then prove little.
        EXPECT_GT(*std::max_element(one.errors.begin(), one.errors.end()), 0.0f);
        // The same map loaded from a file (read in ranges on every thread).
        test::writeFile("map.raw", std::string(reinterpret_cast<const char*>(one.samples.data()),
                                               one.samples.size() * sizeof(uint16_t)));
        const struct {
            int threads;
            bool loaded;
        } runs[] = {{2, false}, {3, false}, {7, false}, {1, true}, {2, true}, {3, true}, {7, true}};
        for (const auto& [threads, loaded] : runs) {
            SCOPED_TRACE(testing::Message() << threads << " threads" << (loaded ? ", loaded" : ""));
            const BuiltMap many = buildWith(threads, c.mapSize, c.patchSize, chunkSize, loaded ? "map.raw" : "");
            EXPECT_EQ(many.samples, one.samples);
            ASSERT_EQ(many.chunkBytes.size(), one.chunkBytes.size());
            EXPECT_TRUE(sameBytes(many.chunkBytes.data(), one.chunkBytes.data(), one.chunkBytes.size()));
            EXPECT_EQ(many.patchFields, one.patchFields);
            ASSERT_EQ(many.errors.size(), one.errors.size());
            EXPECT_TRUE(sameBytes(many.errors.data(), one.errors.data(), one.errors.size() * sizeof(float)));
            ASSERT_EQ(many.nodes.size(), one.nodes.size());
            EXPECT_TRUE(sameBytes(many.nodes.data(), one.nodes.data(), one.nodes.size() * sizeof(QuadTreeNode)));
        }
    }
}

TEST(TerrainThreads, WorkIsSharedInDisjointRangesCoveringEveryItem) {
    for (int threads : {1, 2, 3, 8}) {
        setBuildThreads(threads);
        for (int count : {0, 1, 2, 5, 1000}) {
            std::vector<int> hits(size_t(count), 0);
            parallelForRanges(count, [&](int begin, int end) {
                for (int i = begin; i < end; ++i) ++hits[size_t(i)];
            });
            EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), count) << threads << " threads, " << count << " items";
        }
    }
    setBuildThreads(0);
    EXPECT_GE(buildThreads(), 1);
    EXPECT_LE(buildThreads(), MaxBuildThreads);
}
