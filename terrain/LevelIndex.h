#pragma once
// Level-of-detail index lists, errors and level selection, as pure functions
// of the patch size, the heightmap and the camera distance, so they can be
// tested and measured without a GL context.
#include <algorithm>
#include <cmath>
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

// Patch sizes the lists are built for: powers of two from 2 to 128 (beyond
// 128 a patch's vertices no longer fit 16-bit indices).
bool validPatchSize(int patchSize);

// L = 2 * (floor(log2 P) + 1) - 1; 0 for a patch size that is not valid.
int levelCount(int patchSize);
// Distance between a level's border vertices, which is also its cell side.
int borderSpacing(int level);
// Index-chunk size in bytes for patch size P: (a + 2000) * 192.
size_t indexChunkBytes(int patchSize);

// Upper bounds of what one list can write, so a writer can check the room
// left before it writes.
int blockListCapacity(int patchSize, int level);
int stripCapacity(int patchSize, int level, int neighbourLevel);

// Writes the block list of level j and mask k; returns indices written.
int writeBlockList(int patchSize, int level, int mask, uint16_t* out);
// Writes the transition strip from level j toward a neighbour at level l on
// `side`; returns indices written (0 when the border spacings match).
int writeStrip(int patchSize, int level, int side, int neighbourLevel, uint16_t* out);

// The table layout the terrain owns: `levelCount` tables, strip arrays of
// L - j - 1 entries (null when empty). freeTables accepts null.
LevelIndexTable* allocateTables(int patchSize);
void freeTables(LevelIndexTable* tables, int levelCount);

// Writes every block list and strip of every level at `out`, filling the
// tables' counts and byte offsets. Returns the indices written, or -1 when a
// list would not fit in `capacity` indices (nothing is written past it).
long writeAllLists(int patchSize, LevelIndexTable* tables, uint16_t* out, size_t capacity);

// The diagonal an even level's cell (column r, row k of its cells) is split
// along: top-right to bottom-left when true, top-left to bottom-right when
// false, alternating like a checkerboard. The block lists draw it and the
// errors measure it.
bool drawsTrBlDiagonal(int cellColumn, int cellRow);

// Per-level errors of the patch whose first corner is sample (x, z), in raw
// sample units, each level measured on the triangles its block list draws
// without coarser neighbours: fills errors[1 .. L-1] with the mean absolute
// height error over the patch's samples and, when `largest` is given,
// largest[1 .. L-1] with the largest one (each the larger of the old and the
// new value). Returns false, reading nothing, when the patch does not lie
// inside the heightmap.
bool computePatchErrors(const uint16_t* heightmap, int vertsPerSide, int patchX, int patchZ,
                        int patchSize, float* errors, float* largest = nullptr);

// Bit 1 << side is set when that side's neighbour is coarser. A negative
// neighbour level stands for no neighbour. Inline, like the level choice
// below: both run once per visible patch and frame.
inline int borderMask(int level, const int neighbourLevels[4]) {
    int mask = 0;
    for (int side = 0; side < 4; ++side) {
        const int other = neighbourLevels[side];
        if (other >= 0 && (level + 1) / 2 < (other + 1) / 2) mask |= 1 << side;
    }
    return mask;
}

// The distance bands: the level for squared distance d2 with band step `step`.
int distanceLevel(float distanceSquared, float step, int levelCount);
// The error rule: at most one step from `level` toward the level whose error
// fits threshold * distance. `level` is brought into 0 .. L-1 first.
inline int errorLevel(int level, const float* errors, int levels, float threshold, float distance) {
    if (levels <= 0) return 0;
    level = std::clamp(level, 0, levels - 1);
    if (!errors) return level;
    const float allowed = threshold * distance;
    if (level > 0 && errors[level] > allowed) return level - 1;
    if (level < levels - 1 && errors[level + 1] < allowed) return level + 1;
    return level;
}

// The level the error rule settles on from `level`: the one-step rule
// repeated until it stays. It never turns back (a step finer needs
// errors[l] > allowed, the step back coarser errors[l] < allowed), so it
// stays within L - 1 steps.
inline int settledErrorLevel(int level, const float* errors, int levels, float threshold, float distance) {
    for (int step = 0; step < levels; ++step) {
        const int next = errorLevel(level, errors, levels, threshold, distance);
        if (next == level) break;
        level = next;
    }
    return errorLevel(level, errors, levels, threshold, distance);
}

struct Selection {
    bool useLoD = true;
    bool distanceLoD = false;
    int fixedLoD = 0;
    float lodStep = 25.0f;
    float lodThreshold = 0.45f;
    int levelCount = 0;
};
// The level a visible patch takes this frame; (rx, ry, rz) runs from the
// camera to the patch's first corner. Always within 0 .. L-1 (0 when L is 0).
// With `settle` the error rule goes all the way to the level it would settle
// on: for a patch whose level says nothing about this view (just built, just
// come into view, or the camera has jumped).
inline int selectLevel(const Selection& s, int level, const float* errors, float rx, float ry, float rz,
                       bool settle = false) {
    if (s.levelCount <= 0) return 0;
    if (!s.useLoD) return std::clamp(s.fixedLoD, 0, s.levelCount - 1);
    const float d2 = rx * rx + ry * ry + rz * rz;
    if (s.distanceLoD) return distanceLevel(d2, s.lodStep, s.levelCount);
    if (settle) return settledErrorLevel(level, errors, s.levelCount, s.lodThreshold, std::sqrt(d2));
    return errorLevel(level, errors, s.levelCount, s.lodThreshold, std::sqrt(d2));
}

}  // namespace LevelIndex
