#pragma once
// Level-of-detail index lists, errors and level selection, as pure functions
// of the patch size, the heightmap and the camera distance, so they can be
// tested and measured without a GL context.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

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
bool computePatchErrors(const uint16_t* heightmap, int vertsPerSide, int patchX, int patchZ, int patchSize,
                        float* errors, float* largest = nullptr);

// Calls visit(u, t, w0, w1, w2, area) for every sample (u, t) of a patch of
// size P inside the triangle `tri` (three vertex indices), edges included:
// w0 .. w2 are the sample's barycentric weights on the three vertices times
// `area` (exact integers; the weights are wk / area). Nothing for a
// triangle without area.
template <class Visit>
void forEachSampleInTriangle(int patchSize, const uint16_t* tri, Visit&& visit) {
    const int w = patchSize + 1;
    int u[3], t[3];
    for (int c = 0; c < 3; ++c) {
        u[c] = tri[c] % w;
        t[c] = tri[c] / w;
    }
    const int area = (u[1] - u[0]) * (t[2] - t[0]) - (t[1] - t[0]) * (u[2] - u[0]);
    if (area == 0) return;
    for (int tt = std::min({t[0], t[1], t[2]}); tt <= std::max({t[0], t[1], t[2]}); ++tt)
        for (int uu = std::min({u[0], u[1], u[2]}); uu <= std::max({u[0], u[1], u[2]}); ++uu) {
            // Inside when all three share the area's sign (or are 0, on an edge).
            const int w0 = (u[2] - u[1]) * (tt - t[1]) - (t[2] - t[1]) * (uu - u[1]);
            const int w1 = (u[0] - u[2]) * (tt - t[2]) - (t[0] - t[2]) * (uu - u[2]);
            const int w2 = area - w0 - w1;
            if (area > 0 ? (w0 >= 0 && w1 >= 0 && w2 >= 0) : (w0 <= 0 && w1 <= 0 && w2 <= 0))
                visit(uu, tt, w0, w1, w2, area);
        }
}

// A patch beside a coarser neighbour draws its border band with the
// transition strip, and the block list keeps only a corner triangle of each
// end cell: triangles the errors above do not measure. A stitched sample is
// one sample inside one of those triangles (toward one coarser border
// spacing, on any side), with the triangle's vertices (vertex indices of the
// patch) and its weights on them. They depend on the patch size alone.
struct StitchedSample {
    int sample;
    int vertex[3];
    float weight[3];
};

// The stitching errors are kept per level and per coarser border spacing a
// neighbour may have (one slot each): a strip toward a neighbour one spacing
// coarser strays far less than one toward the coarsest, and a patch held to
// the coarsest's error is refined to level 0 beside any coarser neighbour.
// With P = 2^n, level j has n - (j + 1) / 2 slots (for the spacings 2 b(j)
// .. P), n^2 in all; level j's first slot is n j - (j / 2)((j + 1) / 2).
inline int log2PatchSize(int patchSize) {
    int n = 0;
    while ((2 << n) <= patchSize) ++n;
    return n;
}
inline int stitchedSlotCount(int patchSize) {
    const int n = log2PatchSize(patchSize);
    return n * n;
}
// The slot of level `level` beside a neighbour at `neighbourLevel`, or -1
// when the two border spacings match (no strip).
inline int stitchedSlot(int patchSize, int level, int neighbourLevel) {
    const int own = (level + 1) / 2, other = (neighbourLevel + 1) / 2;
    if (other <= own) return -1;
    const int n = log2PatchSize(patchSize);
    return n * level - (level / 2) * ((level + 1) / 2) + (other - own) - 1;
}
// Per slot, every stitched sample of that level toward that spacing (empty
// for a patch size without levels, and where a level's strips hold no
// sample that is not exact).
std::vector<std::vector<StitchedSample>> stitchedSamples(int patchSize);
// Raises out[slot] to the largest absolute error of the slot's stitched
// samples for the patch whose first corner is (x, z): with the largest error
// of the level it bounds the level's error beside neighbours of that border
// spacing. Returns false, reading nothing, when the patch does not lie inside
// the heightmap.
bool addStitchedErrors(const std::vector<std::vector<StitchedSample>>& stitched, const uint16_t* heightmap,
                       int vertsPerSide, int patchX, int patchZ, int patchSize, float* out);
// Makes each level's slots grow with the neighbour's spacing (each the
// largest of its own and the finer spacings' errors): a neighbour that steps
// finer then never raises the stitching error, so refining patches one after
// another in any order leaves every one within the bound.
void makeStitchedErrorsGrow(int patchSize, float* slots);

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
// A patch's stored error at `level` (in sample units of the heights as
// built) as the heights are drawn: times the height mapping's error scale
// (HeightScale::errorScale, 1 at F = E = 1). Every level rule reads the
// errors through it.
inline float drawnError(const float* errors, int level, float errorScale) { return errors[level] * errorScale; }

// The error rule: at most one step from `level` toward the level whose error
// fits threshold * distance. `level` is brought into 0 .. L-1 first.
inline int errorLevel(int level, const float* errors, int levels, float threshold, float distance,
                      float errorScale = 1) {
    if (levels <= 0) return 0;
    level = std::clamp(level, 0, levels - 1);
    if (!errors) return level;
    const float allowed = threshold * distance;
    if (level > 0 && drawnError(errors, level, errorScale) > allowed) return level - 1;
    if (level < levels - 1 && drawnError(errors, level + 1, errorScale) < allowed) return level + 1;
    return level;
}

// The level the error rule settles on from `level`: the one-step rule
// repeated until it stays. It never turns back (a step finer needs
// errors[l] > allowed, the step back coarser errors[l] < allowed), so it
// stays within L - 1 steps.
inline int settledErrorLevel(int level, const float* errors, int levels, float threshold, float distance,
                             float errorScale = 1) {
    for (int step = 0; step < levels; ++step) {
        const int next = errorLevel(level, errors, levels, threshold, distance, errorScale);
        if (next == level) break;
        level = next;
    }
    return errorLevel(level, errors, levels, threshold, distance, errorScale);
}

struct Selection {
    bool useLoD = true;
    bool distanceLoD = false;
    int fixedLoD = 0;
    float lodStep = 25.0f;
    float lodThreshold = 0.45f;
    int levelCount = 0;
    float errorScale = 1;  // the height mapping's, see drawnError
    // Above 0 the pixel bound replaces the threshold rule: a patch takes the
    // coarsest level whose largest height error covers at most this many
    // pixels on screen. `errorPixelsPerDepth` is what one raw sample unit of
    // height error covers at depth 1 (projectedErrorScale).
    float pixelErrorBound = 0;
    float errorPixelsPerDepth = 0;
};

// Where a patch stands for the error rules this frame, in world units: the
// threshold rule's distance from the camera to the patch's first corner at
// height 0, and the pixel bound's nearest depth of the patch's bounding box
// (along the view direction, at least the near plane's distance).
struct PatchView {
    float distance = 0;
    float nearestDepth = 0;
};

// Pixels one raw sample unit of height error can cover at depth 1, for a
// window `screenHeight` pixels high with tan(fovY / 2) = tanHalfY (and
// tanHalfX across), seen by a camera whose world up is `upInCamera` (x
// right, y up, z forward; a unit vector). A vertical error e at depth Z in
// the view at (a, b) = (X / Z, Y / Z) moves the picture by
// f e |(ux - a uz, uy - b uz)| / Z pixels, f = height / (2 tanHalfY); with
// |a| <= tanHalfX and |b| <= tanHalfY that is at most
// f e (|(ux, uy)| + |uz| sqrt(tanHalfX^2 + tanHalfY^2)) / Z. Looking level,
// the factor is 1; looking straight down, the corners' 0.69 (45 degrees,
// 4:3); 45 degrees down, 1.2.
inline float projectedErrorScale(unsigned screenHeight, float tanHalfX, float tanHalfY, float upX, float upY, float upZ,
                                 float samplesPerWorldUnit) {
    if (tanHalfY <= 0 || samplesPerWorldUnit <= 0) return 0;
    const float f = float(screenHeight) / (2 * tanHalfY);
    const float tilt =
        std::sqrt(upX * upX + upY * upY) + std::fabs(upZ) * std::sqrt(tanHalfX * tanHalfX + tanHalfY * tanHalfY);
    return f * tilt / samplesPerWorldUnit;
}

// The height error (raw sample units as drawn: every rule compares the
// stored errors through drawnError, which applies the height mapping) the
// active error rule allows a patch per unit of its distance measure: the
// threshold itself, or for the pixel bound the bound over the pixels an error
// unit covers at depth 1. The one place where height errors meet the view's
// scale.
inline float allowedErrorPerDistance(const Selection& s) {
    if (s.pixelErrorBound > 0) return s.errorPixelsPerDepth > 0 ? s.pixelErrorBound / s.errorPixelsPerDepth : 0;
    return s.lodThreshold;
}

// The distance (the active error rule's measure: PatchView::distance for the
// threshold rule, nearestDepth for the pixel bound) from which `level` is
// coarse enough for the patch: at or beyond it the rule lets the patch take
// the level (the threshold rule: strictly beyond). 0 for a level without
// error, infinity when no distance will do. For morphing between levels as a
// patch nears its switch, under either rule.
inline float levelSwitchDistance(const Selection& s, const float* meanErrors, const float* largestErrors, int level) {
    if (level <= 0 || level >= s.levelCount) return 0;
    const float* errors = s.pixelErrorBound > 0 ? largestErrors : meanErrors;
    if (!errors || drawnError(errors, level, s.errorScale) <= 0) return 0;
    const float perDistance = allowedErrorPerDistance(s);
    return perDistance > 0 ? drawnError(errors, level, s.errorScale) / perDistance : INFINITY;
}

// The pixel bound's level: the coarsest level whose largest error fits
// `allowed`. Finer levels are taken at once, so the bound holds in every
// frame; coarser ones one fitting level a frame, unless settling.
inline int pixelBoundLevel(int level, const float* largest, int levels, float allowed, bool settle,
                           float errorScale = 1) {
    int target = 0;
    for (int l = levels - 1; l > 0; --l)
        if (drawnError(largest, l, errorScale) <= allowed) {
            target = l;
            break;
        }
    if (target <= level || settle) return target;
    for (int l = level + 1; l < target; ++l)
        if (drawnError(largest, l, errorScale) <= allowed) return l;
    return target;
}

// The pixel bound beside coarser neighbours: a patch whose stitching error at
// its level toward its coarser neighbours (`stitched`, by slot) passes
// `allowed` steps finer until it fits or it reaches level 0 (a finer patch
// keeps every coarser neighbour, and at level 0 the strips draw every sample
// that is not on the shared border, which the neighbour answers for). The
// neighbours' levels as borderMask takes them.
inline int refineForStitching(int patchSize, int level, const int neighbourLevels[4], const float* stitched,
                              float allowed, float errorScale = 1) {
    for (; level > 0; --level) {
        float worst = 0;
        bool stitches = false;
        for (int side = 0; side < 4; ++side) {
            const int other = neighbourLevels[side];
            if (other < 0) continue;
            const int slot = stitchedSlot(patchSize, level, other);
            if (slot < 0) continue;
            stitches = true;
            worst = std::max(worst, stitched[slot]);
        }
        if (!stitches || worst * errorScale <= allowed) break;
    }
    return level;
}

// Triangles a level's block list draws without coarser neighbours.
inline long levelTriangles(int patchSize, int level) {
    const long cells = patchSize / borderSpacing(level);
    return level % 2 ? 4 * cells * cells : 2 * cells * cells;
}

// The coarsest level with half the border spacing of `level` (whose spacing
// is above 1): where a coarser neighbour steps to stitch less.
inline int levelOfHalfSpacing(int level) { return 2 * ((level + 1) / 2) - 2; }

// The coarsest level at most `most` whose largest error fits `allowed` (0
// when none does): largest errors need not shrink level by level (a
// two-triangle level may stray further than the fan above it), so a step
// finer must look again.
inline int coarsestFittingLevel(const float* largest, int most, float allowed, float errorScale = 1) {
    for (int l = most; l > 0; --l)
        if (drawnError(largest, l, errorScale) <= allowed) return l;
    return 0;
}

// The side of a patch at `level` whose stitching toward its coarser
// neighbour strays the most beyond `allowed`, or -1 when every side fits.
inline int worstStitchedSide(int patchSize, int level, const int neighbourLevels[4], const float* stitched,
                             float allowed, float errorScale = 1) {
    int worstSide = -1;
    float worst = allowed;
    for (int side = 0; side < 4; ++side) {
        if (neighbourLevels[side] < 0) continue;
        const int slot = stitchedSlot(patchSize, level, neighbourLevels[side]);
        if (slot < 0) continue;
        const float e = stitched[slot] * errorScale;
        if (e > worst) {
            worst = e;
            worstSide = side;
        }
    }
    return worstSide;
}

// The error->decision step of both error rules: the level a patch takes from
// its height errors (raw sample units as stored, scaled by drawnError;
// `largestErrors` is read only by the pixel bound) where it stands this frame. `level` is brought into
// 0 .. L-1 first.
inline int levelFromHeightErrors(const Selection& s, int level, const float* meanErrors, const float* largestErrors,
                                 const PatchView& view, bool settle) {
    const int levels = s.levelCount;
    if (levels <= 0) return 0;
    level = std::clamp(level, 0, levels - 1);
    if (s.pixelErrorBound > 0) {
        if (!largestErrors) return level;
        return pixelBoundLevel(level, largestErrors, levels, allowedErrorPerDistance(s) * view.nearestDepth, settle,
                               s.errorScale);
    }
    if (settle)
        return settledErrorLevel(level, meanErrors, levels, allowedErrorPerDistance(s), view.distance, s.errorScale);
    return errorLevel(level, meanErrors, levels, allowedErrorPerDistance(s), view.distance, s.errorScale);
}

// The level a visible patch takes this frame; (rx, ry, rz) runs from the
// camera to the patch's first corner. Always within 0 .. L-1 (0 when L is 0).
// With `settle` the error rules go all the way to the level they would
// settle on: for a patch whose level says nothing about this view (just
// built, just come into view, or the camera has jumped). `nearestDepth` is
// the pixel bound's (PatchView).
inline int selectLevel(const Selection& s, int level, const float* errors, float rx, float ry, float rz,
                       bool settle = false, const float* largestErrors = nullptr, float nearestDepth = 0) {
    if (s.levelCount <= 0) return 0;
    if (!s.useLoD) return std::clamp(s.fixedLoD, 0, s.levelCount - 1);
    const float d2 = rx * rx + ry * ry + rz * rz;
    if (s.distanceLoD) return distanceLevel(d2, s.lodStep, s.levelCount);
    return levelFromHeightErrors(s, level, errors, largestErrors, PatchView{std::sqrt(d2), nearestDepth}, settle);
}

}  // namespace LevelIndex
