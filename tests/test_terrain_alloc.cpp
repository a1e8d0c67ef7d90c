// Every system-memory allocation of a build failing in turn: the build is
// abandoned and the terrain stays without a map, answering nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "app/AppState.h"
#include "support/TestSupport.h"
#include "terrain/Terrain.h"

namespace {
// The build's own allocations are the nothrow ones; counting only those
// leaves the rest of the program (and GL) alone.
int nothrowCalls = 0;
int failAt = 0;

bool failThisCall() { return failAt != 0 && ++nothrowCalls == failAt; }

// Each form hands out memory from its own throwing form, so that the plain
// delete or delete[] the build uses matches the allocation.
template <void* (*Allocate)(std::size_t)>
void* allocate(std::size_t size) noexcept {
    if (failThisCall()) return nullptr;
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void* plainNew(std::size_t size) { return ::operator new(size); }
void* arrayNew(std::size_t size) { return ::operator new[](size); }

unsigned seed() { return 42; }
}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate<plainNew>(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate<arrayNew>(size); }
void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ::operator delete[](p); }

TEST(TerrainAllocation, EachFailedAllocationAbandonsTheBuild) {
    VELN_REQUIRE_GL();
    setTerrainSeedSource(seed);
    AppState.terrainSettings.drawQuadTree = true;
    // Client-memory chunks, several of them, so that every kind of storage
    // is allocated by the build.
    for (int useVbo : {0, 1}) {
        AppState.terrainSettings.useBufferObjects = useVbo;
        AppState.terrainSettings.chunkSize = 32;
        int failures = 0;
        for (int k = 1; k < 1000; ++k) {
            Terrain terrain(AppState.camera, AppState.terrainSettings);
            nothrowCalls = 0;
            failAt = k;
            test::markLog();
            terrain.CreateMap(64, 16);
            failAt = 0;
            if (nothrowCalls < k) break;  // every allocation has had its turn
            ++failures;
            SCOPED_TRACE(testing::Message() << "UseVBO " << useVbo << ", allocation " << k);
            bool reported = false;
            for (const std::string& line : test::linesSinceMark()) {
                reported = reported || line.rfind("ERROR: ", 0) == 0;
                EXPECT_NE(line, "Terrain created");
            }
            EXPECT_TRUE(reported);
            EXPECT_FALSE(terrain.HasMap());
            EXPECT_EQ(terrain.Samples(), nullptr);
            EXPECT_EQ(terrain.PatchCount(), 0);
            EXPECT_FALSE(terrain.BufferStats().hasHeightBuffers);
            EXPECT_FALSE(terrain.BufferStats().hasGrid);
            EXPECT_EQ(terrain.Tree().nodes, nullptr);
            EXPECT_FLOAT_EQ(terrain.HeightAt(0, 0, 1), 0.0f);
            terrain.Cull();
            EXPECT_TRUE(terrain.Visible().empty());
            EXPECT_EQ(terrain.Render(), 0);
            // The terrain builds again once memory is there.
            terrain.CreateMap(64, 16);
            EXPECT_TRUE(terrain.HasMap());
        }
        // Heightmap, patches, grid chunk (and its memory), nodes, their
        // bounds flags and their exact height ranges, chunk array, four chunks (and their memory), sixteen
        // error arrays, the index chunk (and its memory), the level tables
        // and the strip arrays of the eight levels below the coarsest, one
        // per side.
        const int chunkStorage = useVbo ? 1 : 2;
        EXPECT_EQ(failures, 1 + 1 + chunkStorage + 3 + 1 + 4 * chunkStorage + 16 + chunkStorage + 1 + 8 * 4)
            << "UseVBO " << useVbo;
    }
    AppState.terrainSettings.drawQuadTree = false;
    setTerrainSeedSource(nullptr);
}
