// The terrain's lifecycle: construction, loading or generating a map, letting
// go of it, the height query and the base texture.
#include "terrain/Terrain.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/FileLookup.h"
#include "base/LargeBlock.h"
#include "base/Log.h"
#include "base/RegularFile.h"
#include "base/Timer.h"
#include "camera/Camera.h"
#include "render/MaterialManager.h"
#include "render/ShaderManager.h"
#include "terrain/BuildProgress.h"
#include "terrain/BuildThreads.h"
#include "terrain/Heightmap.h"
#include "terrain/HeightmapFile.h"
#include "terrain/TerrainSizes.h"

namespace {
TerrainSeedSource seedSource = nullptr;

unsigned nextSeed() {
    if (seedSource) return seedSource();
    return static_cast<unsigned>(readTicks() & 0xffffffffu);
}

#ifdef __GLIBC__
// glibc's rand() is random() behind a lock. The same generator on a state of
// our own, seeded alike, yields the very same numbers at a quarter of the
// cost, which is most of the time a large map takes to generate.
char generatorState[128];
random_data generatorData;

int generatorNext() {
    int32_t value;
    random_r(&generatorData, &value);
    return toRandomRange(value);
}
#endif

// Seeds the standard generator and returns the source of its numbers.
int (*seedGenerator(unsigned seed))() {
    std::srand(seed);
#ifdef __GLIBC__
    generatorData = random_data{};
    if (initstate_r(seed, generatorState, sizeof generatorState, &generatorData) == 0) return generatorNext;
#endif
    return standardRandom;
}
}  // namespace

void setTerrainSeedSource(TerrainSeedSource source) { seedSource = source; }

Terrain::Terrain(Camera& c, const TerrainSettings& s) : camera(c), settings(s) {
    compactVertices = !settings.useBufferObjects || settings.unalignedBuffers;
    ready = true;
    terrainVertexProgram = ShaderManager::LoadProgram("terrain.vsh", GL_VERTEX_PROGRAM_ARB);
    terrainFragmentProgram = MaterialManager::LoadProgram("terrain.psh", GL_FRAGMENT_PROGRAM_ARB);
}

Terrain::~Terrain() {
    Release();
    quadTree.Clear();
}

void Terrain::LoadHeightmap(const std::string& fileName, int mapSize, int newPatchSize) {
    if (!ready) return;
    std::string path;
    if (!resolveTypedFileName(fileName, path)) {
        Log::Print(ambiguousNameMessage(fileName));
        return;
    }
    FileHandle file = openRegularFile(path.c_str());
    if (!file) {
        Log::Print("ERROR: Could not load heightmap " + fileName + "!\n");
        return;
    }
    if (!Reset(mapSize, newPatchSize)) return;
    Log::Print("Loading Terrain " + fileName + "...\n");
    reportBuildStep(BuildStep::Heights);
    size_t wanted = static_cast<size_t>(vertsPerSide) * vertsPerSide;
    size_t got = readHeightmapSamples(file.get(), heightmap, wanted);
    file.reset();
    if (got < wanted) {
        std::fill(heightmap + got, heightmap + wanted, uint16_t{0});
        Log::Print("ERROR: Heightmap " + fileName + " is too short, missing samples set to 0!\n");
    }
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i < got; ++i)
            heightmap[i] = static_cast<uint16_t>((heightmap[i] >> 8) | (heightmap[i] << 8));
    }
    Build();
}

void Terrain::CreateMap(int mapSize, int newPatchSize) {
    Log::Print("Creating Terrain...\n");
    if (!Reset(mapSize, newPatchSize)) return;
    reportBuildStep(BuildStep::Heights);
    int (*random)() = seedGenerator(nextSeed());
    std::memset(heightmap, 0, static_cast<size_t>(vertsPerSide) * vertsPerSide * sizeof(uint16_t));
    diamondSquare(heightmap, vertsPerSide - 1, random);
    Build();
}

bool Terrain::Reset(int mapSize, int newPatchSize) {
    if (!ready) return false;
    int corrected = newPatchSize <= 1 ? 2 : newPatchSize;
    std::string refusal = checkTerrainSizes(mapSize, corrected);
    if (refusal.empty()) {
        bool chunksInMemory = !BufferChunk::WillUseBufferObjects(settings.useBufferObjects);
        auto bytesOf = [&](int size) {
            const int patch = std::min(corrected, size);
            double bytes = terrainBytesNeeded(size, patch, settings.chunkSize, compactVertices, chunksInMemory) +
                           buildScratchBytes(patch, buildThreads());
            if (morphLevels) bytes += heightChunkBytes(size, patch, settings.chunkSize, compactVertices, chunksInMemory);
            return bytes;
        };
        // Left out: what the driver takes once a terrain is first drawn (its
        // compiled programs, the bins of a frame's triangles): the viewer
        // grew by 19 MB for a 256 map, 21 MB for a 1024 map and 27 MB for a
        // 4096 map (N43E007, pixel error 3) beyond their builds, 45 MB for a
        // rough random 2048 map. It is paid once, whatever the size, and is
        // then in use for every later map.
        const MemoryRoom room = memoryRoom();
        const double roomBytes = room.bytes + HeldSystemMemory();
        if (bytesOf(mapSize) > roomBytes) {
            refusal = "ERROR: Not enough memory for map size " + std::to_string(mapSize) + " with patch size " +
                      std::to_string(corrected) + "!\n";
            // The size that fits is named before anything is let go.
            const int fits = largestFittingMapSize(mapSize, roomBytes, bytesOf);
            refusal += fits ? "Map size " + std::to_string(fits) + " or less fits in " + memoryLimitName(room.limit) +
                                  (morphLevels ? " with morphing on.\n" : ".\n")
                            : std::string("No map fits in ") + memoryLimitName(room.limit) + ".\n";
        }
    }
    if (!refusal.empty()) {
        Log::Print(refusal);
        return false;
    }
    glFinish();
    Release(true);
    ++mapSerial;
    // A new map stands at its own vertical scale, which its start script
    // sets next; a random map or an older script keeps 1.
    heightScale.verticalScale = 1;
    vertsPerSide = mapSize + 1;
    patchSize = newPatchSize;
    if (patchSize <= 1) {
        patchSize = 2;
        Log::Print("ERROR: PatchSize too small, corrected to 2!\n");
    }
    heightmap = static_cast<uint16_t*>(
        allocateLargeBlock(static_cast<size_t>(vertsPerSide) * static_cast<size_t>(vertsPerSide) * sizeof(uint16_t)));
    if (!heightmap) {
        Log::Print("ERROR: Could not allocate heightmap! Out of memory.\n");
        return false;
    }
    return true;
}

double Terrain::HeldSystemMemory() const {
    if (!HasMap()) return 0;
    const int mapSize = vertsPerSide - 1;
    // Chunks in memory and in buffer objects both hold their data here.
    const bool inMemory = chunkCount == 0 || !heightChunks[0] || !heightChunks[0]->isVBO;
    double bytes = terrainBytesNeeded(mapSize, patchSize, settings.chunkSize, compactVertices, inMemory);
    if (morphChunkCount > 0) bytes += heightChunkBytes(mapSize, patchSize, settings.chunkSize, compactVertices, inMemory);
    return bytes;
}

void Terrain::Release(bool keepTextures) {
    delete gridChunk;
    gridChunk = nullptr;
    delete indexChunk;
    indexChunk = nullptr;

    releaseLargeBlock(heightmap);
    heightmap = nullptr;

    if (patches) {
        int n = patchSize > 0 ? (vertsPerSide - 1) / patchSize : 0;
        for (int i = 0; i < n * n; ++i) delete[] patches[i].errors;
        delete[] patches;
        patches = nullptr;
    }
    visibleList = nullptr;

    ReleaseMorphTargets();
    if (heightChunks) {
        for (int i = 0; i < chunkCount; ++i) delete heightChunks[i];
        delete[] heightChunks;
        heightChunks = nullptr;
        returnFreedBufferRoom();
    }
    chunkCount = 0;

    if (levelTables) {
        for (int i = 0; i < levelCount; ++i)
            for (IndexRange*& strip : levelTables[i].strips) {
                delete[] strip;
                strip = nullptr;
            }
        delete[] levelTables;
        levelTables = nullptr;
    }

    quadTree.Clear();

    if (keepTextures) {
        // The next build takes these again by name (textures and programs:
        // 0.6 to 1.0 s of an 8192 map's load, all of it the same files).
        const auto& registry = MaterialManager::textures();
        const auto standardBase = registry.find("test.tga");
        if (standardBase == registry.end() || standardBase->second != baseTexture) {
            MaterialManager::UnloadTexture(baseTexture);
            baseTexture = 0;
        }
        return;
    }
    MaterialManager::UnloadTexture(baseTexture);
    MaterialManager::UnloadTexture(blendTexture);
    MaterialManager::UnloadTexture(detailTexture);
    MaterialManager::UnloadTexture(skyTexture);
    baseTexture = blendTexture = detailTexture = skyTexture = 0;
}

float Terrain::HeightAt(float x, float z, int radius) const {
    return heightAtSamples(heightmap, vertsPerSide, x, z, radius, heightScale);
}

namespace {
// Whether `value` lies in [least, most] (`least` itself refused when
// `leastIncluded` is false); a value that is not a number never does.
bool within(float value, float least, bool leastIncluded, float most) {
    return std::isfinite(value) && (leastIncluded ? value >= least : value > least) && value <= most;
}
}  // namespace

void Terrain::ChangeHeightScale(const HeightScale& next) {
    // The camera stays over the same sample height, so the metres the
    // position line shows do not change and it stays above the ground.
    if (HasMap()) camera.position.y = convertHeight(camera.position.y, heightScale, next);
    heightScale = next;
    SettleLevels();
}

void Terrain::SetVerticalScale(float value) {
    if (!within(value, 0, false, HeightScale::kMostVerticalScale)) {
        Log::Printf(80, "ERROR: Vertical scale must be above 0 and at most %g!\n",
                    double(HeightScale::kMostVerticalScale));
        return;
    }
    ChangeHeightScale({value, heightScale.exaggeration});
    Log::Printf(50, "Vertical scale set to %g\n", double(value));
}

void Terrain::SetExaggeration(float value) {
    if (!within(value, HeightScale::kLeastExaggeration, true, HeightScale::kMostExaggeration)) {
        Log::Printf(80, "ERROR: Exaggeration must be from %g to %g!\n", double(HeightScale::kLeastExaggeration),
                    double(HeightScale::kMostExaggeration));
        return;
    }
    ChangeHeightScale({heightScale.verticalScale, value});
    Log::Printf(50, "Exaggeration set to %g\n", double(value));
}

void Terrain::SetBaseMap(const std::string& fileName) {
    // A file that cannot be loaded must not cost the terrain the base
    // texture it has: load first, let go of the old one after. Asked for the
    // file it already shows, the file is read anew, as a reload.
    auto& registry = MaterialManager::textures();
    auto current = registry.find(fileName);
    const bool reload = baseTexture != 0 && current != registry.end() && current->second == baseTexture;
    if (reload) registry.erase(current);
    // A large texture loads for seconds: shown as a build of its own.
    reportBuildStep(BuildStep::Textures);
    GLuint loaded =
        MaterialManager::LoadTexture(fileName.c_str(), false, GL_CLAMP_TO_EDGE, MaterialManager::TextureKind::Flat);
    reportBuildStep(BuildStep::Finished);
    if (loaded == 0) {
        if (reload) registry[fileName] = baseTexture;
        return;
    }
    if (reload) {
        MaterialManager::ForgetBinding(baseTexture);
        glDeleteTextures(1, &baseTexture);
    } else {
        MaterialManager::UnloadTexture(baseTexture);
    }
    baseTexture = loaded;
}
