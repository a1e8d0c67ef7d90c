#pragma once
// The per-level errors of many patches at once, bit for bit what
// LevelIndex::computePatchErrors gives each of them.
//
// The one-patch form spends its time in two long chains of dependent float
// additions per level, one term per sample and level, which must stay in
// their order for the sums to round alike. Sixteen patches side by side in
// the lanes of one vector run sixteen such chains for the price of one; the
// shape of a cell's triangles depends on the sample's place in the cell
// alone, so every lane takes the same branch.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "terrain/LevelIndex.h"

namespace PatchErrors {

constexpr int Lanes = 16;
struct Run;

// Lanes per register the sums run with: the widest the processor has (16,
// 8 or 4), at most the limit set (tests run every width the processor has).
int vectorWidth();
void limitVectorWidth(int width);

// Scratch for one group of patches: (P + 1)^2 x Lanes floats, page-aligned,
// and the split of a cell's rows.
struct Workspace {
    float* samples = nullptr;
    Run* runs = nullptr;  // how each row of a cell splits, per level
    int* rowStart = nullptr;
    size_t bytes = 0;
    int patchSize = 0;
    // The last group computeGroup loaded: its patch (index into the call's
    // arrays) in each used lane.
    int groupPatches[Lanes] = {};
    int groupUsed = 0;
    explicit Workspace(int patchSize);
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    bool ok() const { return samples != nullptr; }
};

// Errors of up to Lanes patches whose first corners are (xs[i], zs[i]): as
// LevelIndex::computePatchErrors for each, writing errors[i][1 .. L-1] and,
// when `largest` and largest[i] are given, largest[i][1 .. L-1] (each the
// larger of the old and the new value). Patches that do not lie inside the
// heightmap, and null error arrays, are skipped. Returns false, doing
// nothing, for a patch size that has no levels or count outside 1 .. Lanes.
bool computeGroup(Workspace& work, const uint16_t* heightmap, int vertsPerSide, int patchSize, const int* xs,
                  const int* zs, float* const* errors, int count, float* const* largest = nullptr);

// After computeGroup on the same workspace and patches: raises out[i][slot]
// to the largest error of the slot's stitched samples, as
// LevelIndex::addStitchedErrors for each patch, all lanes at once. False,
// doing nothing, when the workspace holds no group of this patch size.
bool addStitchedGroup(const Workspace& work, const std::vector<std::vector<LevelIndex::StitchedSample>>& stitched,
                      float* const* out, int count);

}  // namespace PatchErrors
