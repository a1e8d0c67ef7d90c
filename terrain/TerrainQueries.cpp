// What callers outside the terrain may ask of its parts: the patches and
// which are visible, where their vertex data lies and what it holds. The
// parts themselves stay the terrain's.
#include <cstring>

#include "terrain/Terrain.h"

int Terrain::PatchCount() const {
    if (!patches || patchSize <= 0) return 0;
    const int n = map_.size / patchSize;
    return n * n;
}

void Terrain::SetVisible(TerrainPatch* const* list, int count) {
    visibleList = nullptr;
    for (int i = count - 1; i >= 0; --i) {
        list[i]->next = visibleList;
        visibleList = list[i];
    }
}

TerrainBufferStats Terrain::BufferStats() const {
    TerrainBufferStats stats;
    stats.heightBuffers = chunkCount;
    stats.hasHeightBuffers = heightChunks != nullptr;
    for (int c = 0; heightChunks && c < chunkCount; ++c) stats.heightBuffersHeld += heightChunks[c] != nullptr;
    stats.morphBuffers = morphChunks ? morphChunkCount : 0;
    stats.hasMorphBuffers = morphChunks != nullptr;
    stats.heightsInDriver = heightChunks && chunkCount > 0 && heightChunks[0] && heightChunks[0]->isVBO;
    stats.hasGrid = gridChunk != nullptr;
    stats.gridInDriver = gridChunk && gridChunk->isVBO;
    stats.hasIndexBuffer = indexChunk != nullptr;
    stats.hasLevelTables = levelTables != nullptr;
    return stats;
}

namespace {
std::vector<unsigned char> readBack(BufferChunk* chunk, size_t offset, size_t bytes) {
    std::vector<unsigned char> out;
    if (!chunk || !chunk->HasStorage()) return out;
    out.resize(bytes);
    if (chunk->isVBO) {
        chunk->Bind();
        glGetBufferSubDataARB(chunk->target, GLintptrARB(offset), GLsizeiptrARB(bytes), out.data());
    } else {
        std::memcpy(out.data(), chunk->memory + offset, bytes);
    }
    return out;
}
}  // namespace

std::vector<unsigned char> Terrain::ReadHeightBuffer(int chunk, size_t offset, size_t bytes) const {
    if (!heightChunks || chunk < 0 || chunk >= chunkCount) return {};
    return readBack(heightChunks[chunk], offset, bytes);
}

std::vector<unsigned char> Terrain::ReadMorphBuffer(int chunk, size_t offset, size_t bytes) const {
    if (!morphChunks || chunk < 0 || chunk >= morphChunkCount) return {};
    return readBack(morphChunks[chunk], offset, bytes);
}

int Terrain::HeightBufferOf(const TerrainPatch& patch) const {
    for (int c = 0; heightChunks && c < chunkCount; ++c)
        if (heightChunks[c] == patch.heightChunk) return c;
    return -1;
}

int Terrain::MorphBufferOf(const TerrainPatch& patch) const {
    if (!morphChunks || patchSize <= 0 || morphPatchesPerChunk <= 0) return -1;
    const int n = map_.size / patchSize;
    return ((patch.z / patchSize) * n + patch.x / patchSize) / morphPatchesPerChunk;
}

const LevelIndexTable* Terrain::LevelTable(int level) const {
    if (!levelTables || level < 0 || level >= levelCount) return nullptr;
    return &levelTables[level];
}

std::vector<uint16_t> Terrain::ReadIndexLists(size_t count) const {
    std::vector<uint16_t> out;
    if (!indexChunk) return out;
    const std::vector<unsigned char> bytes = readBack(indexChunk, 0, count * sizeof(uint16_t));
    BufferChunk::UnbindAll();
    out.resize(bytes.size() / sizeof(uint16_t));
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}
