#pragma once
// One patch of the terrain: where its heights lie, its errors per level, its
// neighbours for stitching and the level it is drawn at.
#include <cstdint>

class BufferChunk;

struct TerrainPatch {
    TerrainPatch* next = nullptr;
    TerrainPatch* neighbours[4] = {};  // right, bottom, left, top
    BufferChunk* heightChunk = nullptr;
    // Per level, in raw sample units: the mean absolute height error (the
    // threshold rule's), the largest one (the pixel bound's) and the largest
    // one of the stitching beside any coarser neighbour. The three arrays of
    // levelCount floats live in one allocation, owned through `errors`.
    float* errors = nullptr;
    float* largestErrors = nullptr;
    float* stitchedErrors = nullptr;
    int chunkOffset = 0;
    int16_t x = 0, y = 0, z = 0;
    uint8_t level = 0;
    // Set when the stitching beside coarser neighbours made the level finer
    // than the rule chose (ruleLevel): the next frame's choice starts from the
    // rule's level, so the levels stay where the first frame after a jump put
    // them; the finer level is kept while that choice stays.
    bool refined = false;
    uint8_t ruleLevel = 0;
    // How far the patch has morphed toward level + 1 (0 .. 1), set with the
    // level while morphing is on; its neighbours read it for the shared sides.
    float morph = 0;
    // The terrain's cull frame in which the patch was last visible.
    uint32_t seenFrame = 0;
    // False when none of its samples is data (the map's data mask): such a
    // patch is never culled in, drawn nor refined, and keeps level 0, so no
    // neighbour stitches toward it.
    bool hasData = true;
};
