#pragma once
// Which map and patch sizes the terrain can build, how its heights are split
// into chunks, and what a map costs in memory. Checked before a terrain lets
// go of its current map, so a refused size leaves that map in place.
#include <cstddef>
#include <string>

#include "base/AvailableMemory.h"

// Largest map size whose quadtree centres, half sizes and radii fit the
// nodes' 16-bit fields and whose patch corners fit the patches' 16 bits.
constexpr int MaxMapSize = 32768;
constexpr int MaxPatchSize = 128;

bool isPowerOfTwo(long long value);
int log2Exact(long long value);

// True when every quadtree and patch field of a map of these sizes fits.
bool sizesFitTerrainFields(int mapSize, int patchSize);

// "" when a map of these sizes can be built, else the "ERROR: " line to show.
std::string checkTerrainSizes(int mapSize, int patchSize);

struct ChunkLayout {
    int vboChunk = 0;        // the chunk side in samples actually used
    bool adjusted = false;   // the configured "VboChunk" could not be used
    int chunkCount = 0;
    int patchesPerSide = 0;  // m: every chunk has room for m * m patches
    size_t chunkBytes = 0;
};

// Height-chunk division for "VboChunk" = configured (0 reads as 512). A value
// that is not a power of two of at least the patch size is replaced by 512,
// and one whose chunk could not be addressed by an int byte offset is halved
// until it can.
ChunkLayout chunkLayout(int mapSize, int patchSize, int configured, bool compact);

// Bytes of system memory a map of these sizes takes: heightmap, patches and
// their error arrays, quadtree nodes, and every height chunk's own cost:
// its data, and when they are buffer objects also the driver's records of
// them (the driver here keeps the data in this process too).
double terrainBytesNeeded(int mapSize, int patchSize, int configuredChunk, bool compact,
                          bool chunksInSystemMemory);

// The height chunks' part of terrainBytesNeeded. The morph targets, while
// morphing is on, take as much again: their chunks are laid out alike.
double heightChunkBytes(int mapSize, int patchSize, int configuredChunk, bool compact, bool chunksInSystemMemory);

// Bytes a build takes for a while on top of the map it leaves: each build
// thread's scratch for the patch errors of one group of patches.
double buildScratchBytes(int patchSize, int threads);

// The largest map size below `mapSize` whose `bytesOf(size)` fits in
// `roomBytes`; 0 when none does.
template <class BytesOf>
int largestFittingMapSize(int mapSize, double roomBytes, BytesOf bytesOf) {
    for (int size = mapSize / 2; size >= 2; size /= 2)
        if (bytesOf(size) <= roomBytes) return size;
    return 0;
}
