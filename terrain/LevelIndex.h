#pragma once
// Level-of-detail index lists and errors, as pure functions of the patch size
// and the heightmap, so they can be tested without a GL context.
#include <cstddef>
#include <cstdint>

struct IndexRange {
    int count = 0;
    int byteOffset = 0;
};

struct LevelIndexTable {
    IndexRange blocks[16];
    // By side (0 right, 1 bottom, 2 left, 3 top): L - j - 1 entries, entry
    // l - j - 1 is the strip toward a neighbour at level l.
    IndexRange* strips[4] = {};
};

namespace LevelIndex {

// L = 2 * (floor(log2 P) + 1) - 1.
int levelCount(int patchSize);
// Distance between a level's border vertices.
int borderSpacing(int level);
// Index-chunk size in bytes for patch size P: (a + 2000) * 192.
size_t indexChunkBytes(int patchSize);
// Writes the block list of level j and mask k; returns indices written.
int writeBlockList(int patchSize, int level, int mask, uint16_t* out);
// Writes the transition strip from level j toward a neighbour at level l on
// `side`; returns indices written (0 when the border spacings match).
int writeStrip(int patchSize, int level, int side, int neighbourLevel, uint16_t* out);

// Per-level errors of the patch whose first corner is sample (x, z): fills
// errors[1 .. L-1] (each the larger of the old and the new value).
void computePatchErrors(const uint16_t* heightmap, int vertsPerSide, int patchX, int patchZ,
                        int patchSize, float* errors);

}  // namespace LevelIndex
