// The heightmap algorithms and the size rules, without a GL context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "terrain/Heightmap.h"
#include "terrain/TerrainSizes.h"

namespace {

// A map of size N inside a buffer with guard samples on both sides, so a read
// or write outside the W x W samples shows up.
struct GuardedMap {
    static constexpr uint16_t Guard = 0xffff;
    static constexpr size_t Margin = 4096;
    int size;
    int w;
    std::vector<uint16_t> buffer;

    GuardedMap(int n, uint16_t fill) : size(n), w(n + 1), buffer(static_cast<size_t>(w) * w + 2 * Margin, Guard) {
        std::fill(data(), data() + static_cast<size_t>(w) * w, fill);
    }
    uint16_t* data() { return buffer.data() + Margin; }
    uint16_t& at(int x, int z) { return data()[static_cast<size_t>(z) * w + x]; }
    bool guardsIntact() const {
        for (size_t i = 0; i < Margin; ++i)
            if (buffer[i] != Guard || buffer[buffer.size() - 1 - i] != Guard) return false;
        return true;
    }
    float heightAt(float x, float z, int radius) { return heightAtSamples(data(), w, x, z, radius); }
};

// Share of horizontally adjacent samples of the N x N field that differ by at
// most `limit`, the distance taken around the 16-bit circle the generator
// wraps on.
double shareOfCloseNeighbours(const uint16_t* samples, int n, int limit) {
    int close = 0, pairs = 0;
    for (int z = 0; z < n; ++z)
        for (int x = 0; x + 1 < n; ++x) {
            int step = std::abs(samples[z * (n + 1) + x] - samples[z * (n + 1) + x + 1]);
            close += std::min(step, 65536 - step) <= limit;
            ++pairs;
        }
    return double(close) / pairs;
}

int alwaysZero() { return 0; }
int alwaysMax() { return 32767; }

}  // namespace

TEST(DiamondSquare, SmallestMapMatchesHandComputedValuesIncludingTheWrap) {
    // N = 2 with a fixed random value: the first square pass writes 0 - 250,
    // which wraps to 65286, and every later average builds on that.
    struct Case {
        int (*random)();
        uint16_t g00, g10, g01, g11;
    } cases[] = {{alwaysZero, 36096, 41725, 40027, 43055}, {alwaysMax, 638, 745, 739, 836}};
    for (const Case& c : cases) {
        GuardedMap map(2, 0);
        diamondSquare(map.data(), 2, c.random);
        EXPECT_EQ(map.at(0, 0), c.g00);
        EXPECT_EQ(map.at(1, 0), c.g10);
        EXPECT_EQ(map.at(0, 1), c.g01);
        EXPECT_EQ(map.at(1, 1), c.g11);
        for (int i = 0; i <= 2; ++i) {
            EXPECT_EQ(map.at(2, i), 0);
            EXPECT_EQ(map.at(i, 2), 0);
        }
        EXPECT_TRUE(map.guardsIntact());
    }
}

TEST(DiamondSquare, LeavesRowAndColumnNAloneAndRepeatsForTheSameSeed) {
    for (int n : {4, 64, 256}) {
        GuardedMap first(n, 0), second(n, 0);
        std::srand(1234);
        diamondSquare(first.data(), n);
        std::srand(1234);
        diamondSquare(second.data(), n);
        EXPECT_EQ(first.buffer, second.buffer) << n;
        EXPECT_TRUE(first.guardsIntact()) << n;
        int nonZero = 0;
        for (int i = 0; i <= n; ++i) {
            EXPECT_EQ(first.at(n, i), 0) << n << " column N at " << i;
            EXPECT_EQ(first.at(i, n), 0) << n << " row N at " << i;
            for (int j = 0; j < n; ++j) nonZero += first.at(i % n, j) != 0;
        }
        EXPECT_GT(nonZero, 0) << n;
    }
}

TEST(DiamondSquare, DefaultGeneratorStaysInItsRangeSoTheMapIsSmooth) {
    std::srand(7);
    int largest = 0;
    for (int i = 0; i < 100000; ++i) {
        int value = standardRandom();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
        largest = std::max(largest, value);
    }
    EXPECT_GT(largest, 32000);  // scaled, not clipped
    // The finest passes add at most +-125 to an average of neighbours, so
    // nearly every neighbour pair is close; numbers beyond 32767 would make
    // the samples independent noise.
    GuardedMap map(256, 0);
    std::srand(7);
    diamondSquare(map.data(), 256);
    EXPECT_GT(shareOfCloseNeighbours(map.data(), 256, 2000), 0.99);
}

TEST(HeightAt, AnswersFromTheSamplesAndNothingOutsideThem) {
    // N = 4, world x and z from -2 to 2; sample (i, j) at world (i - 2, j - 2).
    GuardedMap flat(4, 512);
    GuardedMap spike(4, 0);
    spike.at(2, 2) = 51200;  // 100 units at the world origin
    GuardedMap corner(4, 0);
    corner.at(4, 4) = 5120;  // 10 units at the far corner
    struct Case {
        GuardedMap* map;
        float x, z;
        int radius;
        float expected;
        const char* what;
    } cases[] = {
        {&flat, 0, 0, 1, 1.0f, "flat map, centre"},
        {&flat, -2, -2, 1, 1.0f, "flat map, near corner"},
        {&flat, 1.7f, -0.3f, 0, 1.0f, "flat map, between samples"},
        {&flat, -2.01f, 0, 1, 0.0f, "outside, below x"},
        {&flat, 0, 2.01f, 1, 0.0f, "outside, above z"},
        {&flat, 1e9f, 0, 1, 0.0f, "far outside"},
        {&flat, std::numeric_limits<float>::quiet_NaN(), 0, 1, 0.0f, "not a number"},
        {&corner, 2, 2, 0, 10.0f, "far corner uses the last cell"},
        {&corner, 2, 1.5f, 0, 10.0f, "far edge, nearest sample is the corner"},
        {&spike, -0.6f, 0.9f, 1, 100.0f, "spike: nearest sample one step away"},
        {&spike, 1.4f, -1.4f, 1, 100.0f, "spike: nearest sample diagonal"},
        {&spike, -1.6f, 0, 1, 0.0f, "spike: nearest sample two steps away"},
        {&spike, 0, 1.6f, 1, 0.0f, "spike: two steps away in z"},
        {&spike, -1.6f, 0, 2, 100.0f, "spike within radius 2"},
        {&spike, -2, -2, 1000000, 100.0f, "radius wider than the map"},
        {&spike, 0, 0, -1, 100.0f, "negative radius: planar estimate only"},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(c.map->heightAt(c.x, c.z, c.radius), c.expected) << c.what;
    }
    // Every query along the border with a wide radius stays on the map: the
    // guards would raise the answer to 128.
    for (float t = -2; t <= 2; t += 0.25f)
        for (float edge : {-2.0f, 2.0f}) {
            EXPECT_LT(flat.heightAt(t, edge, 3), 2.0f) << t;
            EXPECT_LT(flat.heightAt(edge, t, 3), 2.0f) << t;
        }
    EXPECT_FLOAT_EQ(heightAtSamples(nullptr, 5, 0, 0, 1), 0.0f);
}

TEST(TerrainSizes, AcceptsOnlyPowersOfTwoThatFitTheFields) {
    struct Case {
        int mapSize, patchSize;
        bool accepted;
    } cases[] = {
        {1024, 16, true},  {2, 2, true},     {32768, 2, true},  {32768, 128, true}, {256, 128, true},
        {1000, 16, false}, {1024, 24, false}, {1024, 256, false}, {16, 32, false},  {65536, 16, false},
        {0, 2, false},     {-1024, 16, false}, {1, 2, false},    {1024, -16, false}, {1 << 30, 2, false},
    };
    for (const Case& c : cases) {
        std::string message = checkTerrainSizes(c.mapSize, c.patchSize);
        EXPECT_EQ(message.empty(), c.accepted) << c.mapSize << " " << c.patchSize;
        if (!c.accepted) {
            EXPECT_EQ(message.rfind("ERROR: ", 0), 0u);
            EXPECT_EQ(message.back(), '\n');
        }
    }
    EXPECT_TRUE(sizesFitTerrainFields(MaxMapSize, 2));
    EXPECT_FALSE(sizesFitTerrainFields(2 * MaxMapSize, 2));
}

TEST(TerrainSizes, ChunkDivisionFollowsVboChunk) {
    struct Case {
        int mapSize, patchSize, configured;
        bool compact;
        int chunkCount, perSide;
        size_t bytes;
        bool adjusted;
    } cases[] = {
        {1024, 16, 512, false, 4, 32, 289u * 1024 * 4, false},
        {1024, 16, 0, true, 4, 32, 289u * 1024, false},    // 0 reads as 512
        {256, 16, 0, true, 1, 16, 289u * 256, false},       // one chunk for all 256 patches
        {1024, 16, 1024, true, 1, 64, 289u * 4096, false},  // chunk side equal to the map
        {1024, 16, 100, true, 4, 32, 289u * 1024, true},    // not a power of two
        {1024, 16, 8, true, 4, 32, 289u * 1024, true},      // smaller than a patch
        {1024, 16, -512, true, 4, 32, 289u * 1024, true},
        // One chunk for the whole map would need byte offsets beyond an int.
        {32768, 128, 32768, false, 4, 128, 129u * 129 * 128 * 128 * 4, true},
    };
    for (const Case& c : cases) {
        ChunkLayout layout = chunkLayout(c.mapSize, c.patchSize, c.configured, c.compact);
        EXPECT_EQ(layout.chunkCount, c.chunkCount) << c.configured;
        EXPECT_EQ(layout.patchesPerSide, c.perSide) << c.configured;
        EXPECT_EQ(layout.chunkBytes, c.bytes) << c.configured;
        EXPECT_EQ(layout.adjusted, c.adjusted) << c.configured;
        // Every patch has its room.
        EXPECT_EQ(static_cast<long long>(layout.chunkCount) * layout.patchesPerSide * layout.patchesPerSide,
                  static_cast<long long>(c.mapSize / c.patchSize) * (c.mapSize / c.patchSize));
    }
}
