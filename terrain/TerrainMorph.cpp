// The morph targets of the terrain's patches and the vertex program's morph
// inputs per patch. What the targets are and why the shared sides close is
// told in LevelMorph.h.
#include <cstdio>
#include <new>
#include <vector>

#include "base/HeightmapFormat.h"
#include "base/Log.h"
#include "terrain/BuildThreads.h"
#include "terrain/LevelMorph.h"
#include "terrain/ProgramSlots.h"
#include "terrain/Terrain.h"
#include "terrain/TerrainSizes.h"

double Terrain::MorphTargetBytes() const {
    if (!HasMap() || !mesh_.morphChunks) return 0;
    const ChunkLayout layout = chunkLayout(VertsPerSide() - 1, patchSize, settings.chunkSize, mesh_.compactVertices);
    return static_cast<double>(layout.chunkBytes) * mesh_.morphChunkCount;
}

void Terrain::ReleaseMorphTargets() {
    if (mesh_.morphChunks) {
        for (int c = 0; c < mesh_.morphChunkCount; ++c) delete mesh_.morphChunks[c];
        delete[] mesh_.morphChunks;
    }
    mesh_.morphChunks = nullptr;
    mesh_.morphChunkCount = 0;
    mesh_.morphPatchesPerChunk = 0;
}

bool Terrain::BuildMorphTargets() {
    const int P = patchSize, W = VertsPerSide(), n = (W - 1) / P;
    const ChunkLayout layout = chunkLayout(W - 1, P, settings.chunkSize, mesh_.compactVertices);
    // The targets are as large as the heights: refused before anything is
    // allocated when system memory would not hold them.
    const bool inMemory = !BufferChunk::WillUseBufferObjects(settings.useBufferObjects);
    if (heightChunkBytes(W - 1, P, settings.chunkSize, mesh_.compactVertices, inMemory) > availableSystemMemory())
        return false;
    mesh_.morphChunks = new (std::nothrow) BufferChunk*[layout.chunkCount]();
    if (!mesh_.morphChunks) return false;
    mesh_.morphChunkCount = layout.chunkCount;
    mesh_.morphPatchesPerChunk = layout.patchesPerSide * layout.patchesPerSide;
    std::vector<unsigned char*> starts(static_cast<size_t>(mesh_.morphChunkCount), nullptr);
    bool mapped = true;
    for (int c = 0; c < mesh_.morphChunkCount && mapped; ++c) {
        mesh_.morphChunks[c] = new (std::nothrow) BufferChunk(0, layout.chunkBytes, settings.useBufferObjects);
        if (mesh_.morphChunks[c] && mesh_.morphChunks[c]->HasStorage())
            starts[c] = static_cast<unsigned char*>(mesh_.morphChunks[c]->Map());
        mapped = starts[c] != nullptr;
    }
    if (!mapped) {
        for (int c = 0; c < mesh_.morphChunkCount; ++c)
            if (starts[c]) mesh_.morphChunks[c]->Unmap();
        ReleaseMorphTargets();
        return false;
    }
    // Each vertex's two target ends as offsets in the heightmap from the
    // patch's first corner; the same for every patch.
    const int vertices = (P + 1) * (P + 1);
    std::vector<size_t> endA(static_cast<size_t>(vertices)), endB(static_cast<size_t>(vertices));
    for (int i = 0; i < vertices; ++i) {
        const LevelMorph::TargetEnds ends = LevelMorph::targetEnds(P, i % (P + 1), i / (P + 1));
        endA[size_t(i)] = size_t(ends.a / (P + 1)) * size_t(W) + size_t(ends.a % (P + 1));
        endB[size_t(i)] = size_t(ends.b / (P + 1)) * size_t(W) + size_t(ends.b % (P + 1));
    }
    const size_t patchBytes = size_t(vertices) * (mesh_.compactVertices ? 1 : 4);
    const int perChunk = mesh_.morphPatchesPerChunk;
    parallelForRanges(n * n, [&](int begin, int end) {
        for (int k = begin; k < end; ++k) {
            const uint16_t* corner = map_.heights + size_t(k / n) * size_t(P) * size_t(W) + size_t(k % n) * size_t(P);
            unsigned char* out = starts[size_t(k / perChunk)] + size_t(k % perChunk) * patchBytes;
            if (mesh_.compactVertices) {
                // The compact layout draws each height truncated to a byte; twice
                // the target is the sum of two such bytes, at most 254.
                for (int i = 0; i < vertices; ++i)
                    out[i] = static_cast<unsigned char>(HeightmapFormat::wholeUnitsOf(corner[endA[size_t(i)]]) +
                                                        HeightmapFormat::wholeUnitsOf(corner[endB[size_t(i)]]));
            } else {
                float* twice = reinterpret_cast<float*>(out);  // chunks and patch offsets are 4-byte aligned
                for (int i = 0; i < vertices; ++i)
                    twice[i] = HeightmapFormat::worldHeight(corner[endA[size_t(i)]]) +
                               HeightmapFormat::worldHeight(corner[endB[size_t(i)]]);
            }
        }
    });
    for (int c = 0; c < mesh_.morphChunkCount; ++c) mesh_.morphChunks[c]->Unmap();
    char line[50];
    std::snprintf(line, sizeof line, "Morph targets: %.2fkb\n", MorphTargetBytes() / 1024.0);
    Log::Print(line);
    return true;
}

bool Terrain::UpdateMorphTargets() {
    if (!morphLevels || !HasMap() || !mesh_.heightChunks) {
        if (mesh_.morphChunks && (!morphLevels || !HasMap())) ReleaseMorphTargets();
        return true;
    }
    if (mesh_.morphChunks) return true;
    if (BuildMorphTargets()) return true;
    Log::Print("ERROR: Could not create morph targets! Out of memory, morphing off.\n");
    morphLevels = false;
    return false;
}

void Terrain::SetPatchMorph(const TerrainPatch& patch, GLenum type) {
    const int n = (VertsPerSide() - 1) / patchSize;
    const int k = (patch.z / patchSize) * n + patch.x / patchSize;
    int levels[4];
    float morphs[4];
    for (int side = 0; side < 4; ++side) {
        const TerrainPatch* other = patch.neighbours[side];
        levels[side] = other ? other->level : -1;
        morphs[side] = other ? other->morph : 0;
    }
    const LevelMorph::PatchMorph m = LevelMorph::patchMorph(patchSize, patch.level, patch.morph, levels, morphs);
    glProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, TerrainVertex::MorphInside, m.inside);
    glProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, TerrainVertex::SideWeights, m.sideWeights);
    glProgramLocalParameter4fvARB(GL_VERTEX_PROGRAM_ARB, TerrainVertex::SideScales, m.sideScales);
    // Same layout as the height chunks: the same chunk number and offset.
    glVertexAttribPointerARB(TerrainVertex::TwiceTarget, 1, type, GL_FALSE, 0,
                             mesh_.morphChunks[k / mesh_.morphPatchesPerChunk]->Offset(patch.chunkOffset));
}
