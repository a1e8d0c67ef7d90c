// Turning a filled heightmap into patches, quadtree, height chunks and index
// lists, and the memory report that closes every build.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "base/HeightmapFormat.h"
#include "base/Log.h"
#include "render/MaterialManager.h"
#include "terrain/BuildProgress.h"
#include "terrain/BuildThreads.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainSizes.h"

bool Terrain::AbandonBuild() {
    Log::Print("ERROR: Could not build terrain! Out of memory.\n");
    Release();
    reportBuildStep(BuildStep::Finished);
    return false;
}

bool Terrain::CreateGrid() {
    int side = patchSize + 1;
    int vertices = side * side;
    if (!mesh_.compactVertices) {
        mesh_.gridChunk.reset(new (std::nothrow)
                                  BufferChunk(0, 8 * static_cast<size_t>(vertices), settings.useBufferObjects));
        if (!mesh_.gridChunk) return false;
        if (mesh_.gridChunk->isVBO) {
            auto* out = static_cast<float*>(mesh_.gridChunk->Map());
            if (!out) return false;
            for (int i = 0; i < vertices; ++i) {
                out[2 * i] = static_cast<float>(i % side);
                out[2 * i + 1] = static_cast<float>(i / side);
            }
            return true;
        }
        // Floats in client memory buy nothing over bytes: this build and every
        // later one use the compact layout.
        mesh_.gridChunk.reset();
        mesh_.compactVertices = true;
    }
    mesh_.gridChunk.reset(new (std::nothrow)
                              BufferChunk(0, 2 * static_cast<size_t>(vertices), settings.useBufferObjects));
    if (!mesh_.gridChunk) return false;
    auto* out = static_cast<unsigned char*>(mesh_.gridChunk->Map());
    if (!out) return false;
    for (int i = 0; i < vertices; ++i) {
        out[2 * i] = static_cast<unsigned char>(i % side);
        out[2 * i + 1] = static_cast<unsigned char>(i / side);
    }
    return true;
}

bool Terrain::CreateHeightChunks(const ChunkLayout& layout, unsigned char** cursors) {
    if (layout.adjusted) {
        Log::Printf(80, "ERROR: VboChunk %d not usable, using %d!\n", settings.chunkSize, layout.vboChunk);
    }
    mesh_.heightChunks = new (std::nothrow) BufferChunk*[layout.chunkCount]();
    if (!mesh_.heightChunks) return false;
    mesh_.chunkCount = layout.chunkCount;
    const bool driverMemory = BufferChunk::WillUseBufferObjects(settings.useBufferObjects);
    if (driverMemory)
        reserveBufferRoom(static_cast<size_t>(mesh_.chunkCount) * (layout.chunkBytes + 4096), buildThreads());
    bool made = true;
    for (int c = 0; c < mesh_.chunkCount && made; ++c) {
        mesh_.heightChunks[c] = new (std::nothrow) BufferChunk(0, layout.chunkBytes, settings.useBufferObjects);
        made = mesh_.heightChunks[c] && mesh_.heightChunks[c]->HasStorage();
        if (made) cursors[c] = static_cast<unsigned char*>(mesh_.heightChunks[c]->Map());
        made = made && cursors[c];
    }
    if (driverMemory) endBufferRoom();
    return made;
}

namespace {

// Copies the heights of the patch at sample corner (x0, z0) to `out` in vertex
// order and returns its lowest and highest stored height
// (HeightmapFormat::worldHeight; the vertex program and the culling stand
// them up as the terrain's HeightScale says). A sample over 512 is exact in a float, so the compact byte (the
// height truncated) is the sample's top seven bits and the range can be taken
// on the samples; loops without branches let the compiler use vector
// instructions.
void copyPatchHeights(const uint16_t* heightmap, int W, int P, int x0, int z0, bool compact, unsigned char* out,
                      float range[2]) {
    uint16_t lo = UINT16_MAX, hi = 0;
    for (int sz = 0; sz <= P; ++sz) {
        const uint16_t* row = heightmap + static_cast<size_t>(z0 + sz) * W + x0;
        for (int sx = 0; sx <= P; ++sx) {
            lo = row[sx] < lo ? row[sx] : lo;
            hi = row[sx] > hi ? row[sx] : hi;
        }
        if (compact) {
            for (int sx = 0; sx <= P; ++sx) out[sx] = HeightmapFormat::wholeUnitsOf(row[sx]);
            out += P + 1;
        } else {
            float* heights = reinterpret_cast<float*>(out);  // chunks and patch offsets are 4-byte aligned
            for (int sx = 0; sx <= P; ++sx) heights[sx] = HeightmapFormat::worldHeight(row[sx]);
            out += 4 * (P + 1);
        }
    }
    range[0] = HeightmapFormat::worldHeight(lo);
    range[1] = HeightmapFormat::worldHeight(hi);
}

}  // namespace

bool Terrain::FillPatches(int patchesPerChunkSide, unsigned char** chunkStarts) {
    const int n = (VertsPerSide() - 1) / patchSize;
    const int P = patchSize, W = VertsPerSide();
    const int perChunk = patchesPerChunkSide * patchesPerChunkSide;
    const int patchBytes = (P + 1) * (P + 1) * (mesh_.compactVertices ? 1 : 4);
    const int off = (P - W) / 2;  // to the patch centre in centred world coordinates
    auto patchAt = [&](int x, int z) {
        return &mesh_.patches[mesh_.quadTree.FindLeaf(static_cast<float>(x), static_cast<float>(z)) -
                              mesh_.quadTree.firstLeaf];
    };

    // Chunk c holds patches c * perChunk onwards back to back, so each patch's
    // place is known up front and the copies can run on all cores.
    std::vector<float> ranges;
    try {
        ranges.resize(2 * static_cast<size_t>(n) * n);
    } catch (const std::bad_alloc&) {
        return false;
    }
    parallelForRanges(n * n, [&](int begin, int end) {
        for (int k = begin; k < end; ++k) {
            unsigned char* out = chunkStarts[k / perChunk] + static_cast<size_t>(k % perChunk) * patchBytes;
            copyPatchHeights(map_.heights, W, P, (k % n) * P, (k / n) * P, mesh_.compactVertices, out,
                             &ranges[2 * size_t(k)]);
        }
    });

    // The bounds grow in patch order: a node's first bound decides how the
    // later ones round, so this part stays on one thread.
    for (int k = 0; k < n * n; ++k) {
        int px = k % n, pz = k / n;
        int x0 = px * P, z0 = pz * P;
        uint32_t leaf = mesh_.quadTree.FindLeaf(static_cast<float>(x0 + off), static_cast<float>(z0 + off));
        TerrainPatch& patch = mesh_.patches[leaf - mesh_.quadTree.firstLeaf];
        patch.heightChunk = mesh_.heightChunks[k / perChunk];
        patch.chunkOffset = (k % perChunk) * patchBytes;
        patch.errors = new (std::nothrow)
            float[2 * static_cast<size_t>(levelCount) + static_cast<size_t>(LevelIndex::stitchedSlotCount(P))]();
        if (!patch.errors) return false;
        patch.largestErrors = patch.errors + levelCount;
        patch.stitchedErrors = patch.errors + 2 * levelCount;
        patch.level = 0;
        patch.hasData = map_.holdsData(x0, z0, P);
        patch.ruleLevel = 0;
        patch.refined = false;
        patch.x = static_cast<int16_t>(x0);
        patch.y = 0;
        patch.z = static_cast<int16_t>(z0);
        patch.neighbours[0] = px < n - 1 ? patchAt(x0 + P + off, z0 + off) : nullptr;
        patch.neighbours[1] = pz < n - 1 ? patchAt(x0 + off, z0 + P + off) : nullptr;
        patch.neighbours[2] = px > 0 ? patchAt(x0 - P + off, z0 + off) : nullptr;
        patch.neighbours[3] = pz > 0 ? patchAt(x0 + off, z0 - P + off) : nullptr;
        mesh_.quadTree.UpdateBounds(leaf, ranges[2 * size_t(k)], ranges[2 * size_t(k) + 1]);
    }
    return true;
}

bool Terrain::Build() {
    if (!ready || !map_.heights || patchSize < 2) return false;
    map_.extendDataOverNoData();
    const int n = (VertsPerSide() - 1) / patchSize;
    mesh_.patches = new (std::nothrow) TerrainPatch[static_cast<size_t>(n) * n];
    if (!mesh_.patches) return AbandonBuild();
    levelCount = 2 * (log2Exact(patchSize) + 1) - 1;

    reportBuildStep(BuildStep::Textures);
    // The map's base texture first, then (once) what every map is drawn with.
    drawing_.baseTexture =
        MaterialManager::LoadTexture(map_.baseMap.c_str(), false, GL_CLAMP_TO_EDGE, MaterialManager::TextureKind::Flat);
    if (!drawing_.resources.loaded) drawing_.resources.LoadAll();
    deleteDataMask(drawing_.maskTexture);
    map_.findBounds();
    drawing_.maskHasWaterChannel = false;
    if (map_.water.ids.empty() || map_.water.bodies.empty()) {
        drawing_.maskTexture = uploadDataMask(map_.dataMask, map_.side());
    } else {
        // With the water: the data and the water, but not the water's open
        // surface (samples whose eight neighbours are water too): the ground
        // shows through the water's edge, and beyond it the water covers
        // every cell the cut takes. Without it: the data and the ground the
        // water lies on (a nodata sea at 0 m, as stored), what the water
        // covers shown bare.
        const int w = map_.side();
        std::vector<uint8_t> dry(map_.sampleCount(), 255), wet(map_.sampleCount(), 0);
        if (!map_.dataMask.empty()) dry = map_.dataMask;
        const std::vector<uint16_t>& ids = map_.water.ids;
        for (int z = 0; z < w; ++z)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(z) * size_t(w) + size_t(x);
                if (ids[i]) dry[i] = 255;
                if (!dry[i]) continue;
                bool open = ids[i] != 0 && x > 0 && z > 0 && x + 1 < w && z + 1 < w;
                for (int dz = -1; dz <= 1 && open; ++dz)
                    for (int dx = -1; dx <= 1 && open; ++dx) open = ids[size_t(ptrdiff_t(i) + dz * w + dx)] != 0;
                wet[i] = open ? 0 : 255;
            }
        drawing_.maskTexture = uploadDrawnMasks(wet, dry, w);
        drawing_.maskHasWaterChannel = drawing_.maskTexture != 0;
        if (drawing_.maskHasWaterChannel) drawing_.resources.LoadWaterBottom();
    }
    drawing_.waterMesh = makeWaterMesh(map_);

    reportBuildStep(BuildStep::QuadTree);
    if (!CreateGrid()) return AbandonBuild();
    if (!mesh_.quadTree.Build(VertsPerSide() - 1, patchSize)) return AbandonBuild();
    mesh_.gridChunk->Unmap();

    reportBuildStep(BuildStep::HeightChunks);
    // The layout is settled only now: a grid that fell back to client memory
    // has switched the terrain to the compact layout.
    ChunkLayout layout = chunkLayout(VertsPerSide() - 1, patchSize, settings.chunkSize, mesh_.compactVertices);
    std::vector<unsigned char*> cursors(static_cast<size_t>(layout.chunkCount), nullptr);
    if (!CreateHeightChunks(layout, cursors.data())) return AbandonBuild();
    if (!FillPatches(layout.patchesPerSide, cursors.data())) return AbandonBuild();
    for (int c = 0; c < mesh_.chunkCount; ++c) mesh_.heightChunks[c]->Unmap();

    // The errors depend on the heights alone and the index lists on the
    // patch size alone: computed first, the errors' scratch is gone before
    // the index chunk is allocated.
    reportBuildStep(BuildStep::PatchErrors);
    ComputeErrors();
    reportBuildStep(BuildStep::IndexLists);
    // Without its index lists nothing of the map could be drawn.
    BuildIndexBuffers();
    if (!mesh_.indexChunk || !mesh_.levelTables) return AbandonBuild();
    SetLoD(levels_.fixedLoD);
    levels_.settleNextCull = true;
    Log::Print("Terrain created\n");
    PrintMemoryReport(layout.patchesPerSide);
    UpdateMorphTargets();
    reportBuildStep(BuildStep::Finished);
    return true;
}

void Terrain::PrintMemoryReport(int m) {
    const int P = patchSize, W = VertsPerSide(), n = (W - 1) / P;
    float vertex = static_cast<float>(mesh_.chunkCount) * static_cast<float>((P + 1) * (P + 1)) *
                   static_cast<float>(m) * static_cast<float>(m) * (mesh_.compactVertices ? 1.0f : 4.0f);
    float index = 0;
    for (int i = 0; i < levelCount; ++i) index += static_cast<float>((P * P) >> (2 * i));
    index *= 12.0f;
    float height = static_cast<float>(W) * 2.0f * static_cast<float>(W);
    float patchArray = static_cast<float>(n) * 40.0f * static_cast<float>(n);
    float tree = static_cast<float>(mesh_.quadTree.nodeCount) * 12.0f + 16.0f;
    float total = vertex + index + height + patchArray + tree;
    const struct {
        const char* format;
        float bytes;
    } lines[] = {{"  Vertex Buffer: %.2fkb\n", vertex}, {"  Index Buffers: %.2fkb\n", index},
                 {"  Heightmap: %.2fkb\n", height},     {"  Patch Array: %.2fkb\n", patchArray},
                 {"  Quadtree: %.2fkb\n", tree},        {"  Total Memory used: %.2fkb\n", total}};
    for (const auto& line : lines) {
        char strg[50];
        std::snprintf(strg, sizeof strg, line.format, line.bytes / 1024.0f);
        Log::Print(strg);
    }
}
