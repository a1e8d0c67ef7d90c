#include "terrain/TerrainSizes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "terrain/BufferChunk.h"
#include "terrain/PatchErrors.h"
#include "terrain/QuadTree.h"
#include "terrain/TerrainPatch.h"

bool isPowerOfTwo(long long value) { return value > 0 && (value & (value - 1)) == 0; }

int log2Exact(long long value) {
    int bits = 0;
    while ((1LL << (bits + 1)) <= value) ++bits;
    return bits;
}

bool sizesFitTerrainFields(int mapSize, int patchSize) {
    long long half = mapSize / 2;
    // Heights reach 128 world units, so a box is at most 64 high either way.
    double rootRadius = std::floor(std::sqrt(2.0 * half * half + 64.0 * 64.0)) + 1;
    return half - patchSize / 2 <= INT16_MAX     // farthest leaf centre
           && half <= UINT16_MAX                 // root half size
           && rootRadius <= UINT16_MAX           // root radius
           && mapSize - patchSize <= INT16_MAX;  // last patch corner
}

std::string checkTerrainSizes(int mapSize, int patchSize) {
    if (!isPowerOfTwo(mapSize) || mapSize < 2 || mapSize > MaxMapSize || !sizesFitTerrainFields(mapSize, 2))
        return "ERROR: Map size must be a power of two from 2 to " + std::to_string(MaxMapSize) + "!\n";
    if (!isPowerOfTwo(patchSize) || patchSize > MaxPatchSize || patchSize > mapSize)
        return "ERROR: Patch size must be a power of two from 2 to " + std::to_string(MaxPatchSize) +
               " and at most the map size!\n";
    return "";
}

ChunkLayout chunkLayout(int mapSize, int patchSize, int configured, bool compact) {
    ChunkLayout layout;
    int side = configured == 0 ? 512 : configured;
    if (!isPowerOfTwo(side) || side < patchSize) {
        side = 512;
        layout.adjusted = configured != 0;
    }
    size_t vertexBytes = compact ? 1 : 4;
    size_t patchBytes = static_cast<size_t>(patchSize + 1) * (patchSize + 1) * vertexBytes;
    while (true) {
        if (mapSize < side) {
            layout.chunkCount = 1;
            layout.patchesPerSide = mapSize / patchSize;
        } else {
            layout.chunkCount = static_cast<int>((static_cast<long long>(mapSize) * mapSize) /
                                                 (static_cast<long long>(side) * side));
            layout.patchesPerSide = side / patchSize;
        }
        size_t m = static_cast<size_t>(layout.patchesPerSide);
        layout.chunkBytes = patchBytes * m * m;
        // Patch offsets within a chunk are ints.
        if (layout.chunkBytes <= static_cast<size_t>(INT_MAX) || side <= patchSize) break;
        side = (mapSize < side ? mapSize : side) / 2;
        layout.adjusted = true;
    }
    layout.vboChunk = side;
    return layout;
}

namespace {

// What glibc's malloc takes for `size` bytes: 8 bytes of header in chunks of
// 16, 32 at the least; from 128 kB on (its mmap threshold) whole pages.
double allocationBytes(double size) {
    if (size >= 128 * 1024) return std::ceil((size + 16) / 4096) * 4096;
    return std::max(32.0, std::ceil((size + 8) / 16) * 16);
}

// A buffer object costs the driver its own records in this process's memory
// besides the data: Mesa's llvmpipe took 843 bytes a buffer (100000 buffers
// of 4 bytes, heap in use), 875 for buffers of 36 bytes.
constexpr double bufferObjectRecordBytes = 1024;
// And llvmpipe, having no video memory, keeps the data itself in this
// process's heap, one allocation a buffer, so buffer objects cost their data
// as chunks in memory do, and the records on top: a 4096 map with patch
// size 64 in buffer objects (64 chunks of 1.08 MB) grew the resident size
// by 99.4 MB and the heap in use by 67.2 MB (the heightmap is a mapping of
// its own); this counts 101.6 MB. Its morph targets, 64 more buffers, grew
// both by 66.2 MB; this counts 66.3 MB.

}  // namespace

double terrainBytesNeeded(int mapSize, int patchSize, int configuredChunk, bool compact,
                          bool chunksInSystemMemory) {
    double w = mapSize + 1.0;
    double n = static_cast<double>(mapSize / patchSize);
    int levelCount = 2 * (log2Exact(patchSize) + 1) - 1;
    // Each patch: its record, its error arrays (mean and largest error per
    // level, the stitching error per level and coarser border spacing,
    // log2(P)^2 of them; one allocation of its own) and its height range,
    // kept while the build copies the heights.
    const double stitchSlots = double(log2Exact(patchSize)) * double(log2Exact(patchSize));
    double patchBytes = sizeof(TerrainPatch) +
                        allocationBytes((2.0 * levelCount + stitchSlots) * sizeof(float)) + 2 * sizeof(float);
    double leaves = n * n;
    // Each node: its record, its "bounded" flag and its exact height range.
    double nodes = (4.0 * leaves - 1.0) / 3.0;
    double bytes = allocationBytes(w * w * 2.0) + leaves * patchBytes + nodes * (sizeof(QuadTreeNode) + 1.0 + sizeof(NodeHeights));
    // Each height chunk: its object, its place in the chunk array and its
    // write cursor during the build, and then either its memory or the
    // driver's records of its buffer object. A small "VboChunk" makes
    // these the largest part: N = 1024, P = 2 and VboChunk 2 give 262144
    // chunks of 36 bytes of data each.
    return bytes + heightChunkBytes(mapSize, patchSize, configuredChunk, compact, chunksInSystemMemory);
}

double heightChunkBytes(int mapSize, int patchSize, int configuredChunk, bool compact, bool chunksInSystemMemory) {
    ChunkLayout layout = chunkLayout(mapSize, patchSize, configuredChunk, compact);
    double chunk = allocationBytes(sizeof(BufferChunk)) + 2 * sizeof(void*);
    chunk += allocationBytes(static_cast<double>(layout.chunkBytes));
    if (!chunksInSystemMemory) chunk += bufferObjectRecordBytes;
    return static_cast<double>(layout.chunkCount) * chunk;
}

double buildScratchBytes(int patchSize, int threads) {
    const double side = patchSize + 1.0;
    return threads * side * side * PatchErrors::Lanes * sizeof(float);
}
