// What callers outside the terrain may ask of its parts: the patches and
// which are visible, where their vertex data lies and what it holds. The
// parts themselves stay the terrain's.
#include <cstring>

#include "terrain/Terrain.h"

// Integer division drops any remainder: a size of 1025 with patches of 64 gives 16 a side, 256 in
// all.
int Terrain::PatchCount() const {
    if (!mesh_.patches || patchSize <= 0) return 0;
    const int n = map_.size / patchSize;
    return n * n;
}

// Linked from the last entry to the first, so the visible list keeps the array's order; a count of
// 0 empties it. The links are the patches' own next fields, so a patch may be listed once only: a
// second entry would close the list into a ring, and walking it would never end.
void Terrain::SetVisible(TerrainPatch* const* list, int count) {
    levels_.visibleList = nullptr;
    for (int i = count - 1; i >= 0; --i) {
        list[i]->next = levels_.visibleList;
        levels_.visibleList = list[i];
    }
}

TerrainBufferStats Terrain::BufferStats() const {
    TerrainBufferStats stats;
    stats.heightBuffers = mesh_.chunkCount;
    stats.hasHeightBuffers = mesh_.heightChunks != nullptr;
    for (int c = 0; mesh_.heightChunks && c < mesh_.chunkCount; ++c)
        stats.heightBuffersHeld += mesh_.heightChunks[c] != nullptr;
    stats.morphBuffers = mesh_.morphChunks ? mesh_.morphChunkCount : 0;
    stats.hasMorphBuffers = mesh_.morphChunks != nullptr;
    // The first chunk alone answers for all the height chunks.
    stats.heightsInDriver =
        mesh_.heightChunks && mesh_.chunkCount > 0 && mesh_.heightChunks[0] && mesh_.heightChunks[0]->isVBO;
    stats.hasGrid = mesh_.gridChunk != nullptr;
    stats.gridInDriver = mesh_.gridChunk && mesh_.gridChunk->isVBO;
    stats.hasIndexBuffer = mesh_.indexChunk != nullptr;
    stats.hasLevelTables = mesh_.levelTables != nullptr;
    return stats;
}

namespace {
// A null chunk or one without storage gives an empty result. The range is not checked here: offset
// + bytes must lie within the chunk. A buffer object stays bound on return.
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
    if (!mesh_.heightChunks || chunk < 0 || chunk >= mesh_.chunkCount) return {};
    return readBack(mesh_.heightChunks[chunk], offset, bytes);
}

std::vector<unsigned char> Terrain::ReadMorphBuffer(int chunk, size_t offset, size_t bytes) const {
    if (!mesh_.morphChunks || chunk < 0 || chunk >= mesh_.morphChunkCount) return {};
    return readBack(mesh_.morphChunks[chunk], offset, bytes);
}

int Terrain::HeightBufferOf(const TerrainPatch& patch) const {
    for (int c = 0; mesh_.heightChunks && c < mesh_.chunkCount; ++c)
        if (mesh_.heightChunks[c] == patch.heightChunk) return c;
    return -1;
}

// Worked out from the patch's place in row order, as SetPatchMorph does. With 16 patches a side of
// 64 and 16 patches per chunk, the patch at x 128, z 64 is number 1 * 16 + 2 = 18, in chunk 1.
int Terrain::MorphBufferOf(const TerrainPatch& patch) const {
    if (!mesh_.morphChunks || patchSize <= 0 || mesh_.morphPatchesPerChunk <= 0) return -1;
    const int n = map_.size / patchSize;
    return ((patch.z / patchSize) * n + patch.x / patchSize) / mesh_.morphPatchesPerChunk;
}

const LevelIndexTable* Terrain::LevelTable(int level) const {
    if (!mesh_.levelTables || level < 0 || level >= levelCount) return nullptr;
    return &mesh_.levelTables[level];
}

std::vector<uint16_t> Terrain::ReadIndexLists(size_t count) const {
    std::vector<uint16_t> out;
    if (!mesh_.indexChunk) return out;
    const std::vector<unsigned char> bytes = readBack(mesh_.indexChunk.get(), 0, count * sizeof(uint16_t));
    // With an index buffer left bound, a later draw from memory would have its index pointer taken
    // as an offset into that buffer.
    BufferChunk::UnbindAll();
    out.resize(bytes.size() / sizeof(uint16_t));
    // An empty vector's data() may be null, which memcpy must not be given even for 0 bytes.
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}
