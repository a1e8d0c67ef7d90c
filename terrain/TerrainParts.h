#pragma once
// The parts a Terrain is made of, each a plain struct the terrain owns and
// keeps private: the mesh and its buffers, the level selection, the drawing.
// They hold state only; the terrain's methods (split over the files named
// beside each part) are what change it, so that the order of a build, a
// cull and a draw stays in one place.
#include <cstdint>
#include <memory>

#include "render/GL.h"
#include "terrain/BufferChunk.h"
#include "terrain/QuadTree.h"
#include "terrain/SkyWater.h"
#include "terrain/TerrainResources.h"

struct LevelIndexTable;
struct TerrainPatch;

// The mesh and its buffers (TerrainBuild.cpp, TerrainMorph.cpp, TerrainLod.cpp's
// index lists): the patches in quadtree leaf order, their height chunks, the
// shared grid, the index lists and their tables, and the morph targets, laid
// out as the height chunks (same count, size and patch offsets) while
// morphing is on. The build makes them and Release lets go of them: each
// build may fail halfway for want of memory, and AbandonBuild frees what
// stands whichever step it was.
struct TerrainMesh {
    QuadTree quadTree;
    // The compact layout: from the start without buffer objects or with
    // unaligned ones, and from the build whose grid fell back to memory on.
    bool compactVertices = false;
    TerrainPatch* patches = nullptr;
    BufferChunk** heightChunks = nullptr;
    int chunkCount = 0;
    // The grid and the index lists are one chunk each, owned here; the
    // arrays (patches, height and morph chunks, level tables) stay raw for
    // now: a test points `patches` at records of its own (UsePatchRecords),
    // and the arrays are sized by counts kept beside them.
    std::unique_ptr<BufferChunk> gridChunk;
    std::unique_ptr<BufferChunk> indexChunk;
    LevelIndexTable* levelTables = nullptr;
    BufferChunk** morphChunks = nullptr;
    int morphChunkCount = 0;
    int morphPatchesPerChunk = 0;
};

// The level selection (TerrainCull.cpp, TerrainLod.cpp): the rule's settings,
// which are the viewer's and survive rebuilds, the visible list the cull
// makes and the draw empties, and the count of Cull calls. A patch not seen
// in the previous cull takes the level its rule settles on at once, as do
// all patches in the cull after a build or a SettleLevels call; otherwise
// levels move one step a frame.
struct TerrainLevelSelection {
    float lodThreshold = 0.45f;
    // Above 0 the level rule is the pixel bound (SetPixelErrorBound); 0 is
    // the threshold rule.
    float pixelErrorBound = 0;
    int fixedLoD = 0;
    bool useLoD = true;
    bool distanceLoD = false;
    float lodStep = 25.0f;
    TerrainPatch* visibleList = nullptr;
    // Pixels one raw sample unit of height error can cover at depth 1 in this
    // cull's view: the window's height, the field of view and the camera's
    // tilt, taken afresh every cull.
    float errorPixelsPerDepth = 0;
    uint32_t cullFrame = 0;
    bool settleNextCull = false;
    bool settlingThisCull = false;
};

// The drawing (TerrainRender.cpp, SkyWater.cpp): the programs and textures
// every map is drawn with, loaded once and kept across maps, the current
// map's base texture, and what the viewer asked of the picture.
struct TerrainDrawing {
    TerrainResources resources;
    GLuint baseTexture = 0;
    // The current map's own data mask (uploadDataMask), made by its build and
    // deleted with it; 0 for a map without one. A map with water of its own
    // has two channels (uploadDrawnMasks): while the water is drawn the
    // ground stays along the shore, under the water's edge, and goes under
    // its open surface (the flat ground there, drawn at a coarser level,
    // would come up through it far away); while it is not, the data and the
    // ground under the water.
    GLuint maskTexture = 0;
    bool maskHasWaterChannel = false;
    // The current map's water as quads, when it came with its own.
    WaterMesh waterMesh;
    // How much of the detail texture's roughening the patches show
    // ("tersetdetail"): 1 as the blend map's kinds of ground ask, 0 the base
    // map as it is. Back to 1 with every new map, as the vertical scale.
    float detailStrength = 1;
    bool drawWater = true;
};
