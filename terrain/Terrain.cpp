// The terrain's lifecycle: construction, loading a map from a height source,
// letting go of it, the height query and the base texture.
#include "terrain/Terrain.h"

#include <cmath>

#include "base/Log.h"
#include "camera/Camera.h"
#include "render/MaterialManager.h"
#include "terrain/BuildProgress.h"
#include "terrain/BuildThreads.h"
#include "terrain/Heightmap.h"
#include "terrain/HeightSource.h"
#include "terrain/TerrainSizes.h"
#include "terrain/WaterSurface.h"

Terrain::Terrain(Camera& c, const TerrainSettings& s) : camera(c), settings(s) {
    mesh_.compactVertices = !settings.useBufferObjects || settings.unalignedBuffers;
    ready = true;
    drawing_.resources.LoadGroundPrograms();
}

Terrain::~Terrain() {
    Release();
    mesh_.quadTree.Clear();
}

void Terrain::LoadHeightmap(const std::string& fileName, int mapSize, int newPatchSize) {
    if (!ready) return;
    RawFileSource source(fileName);
    Load(source, mapSize, newPatchSize);
}

void Terrain::CreateMap(int mapSize, int newPatchSize) {
    RandomSource source;
    Load(source, mapSize, newPatchSize);
}

bool Terrain::Load(HeightSource& source, int mapSize, int newPatchSize) {
    if (!source.Open()) return false;
    if (!Reset(mapSize, newPatchSize, source)) return false;
    source.Read(map_);
    if (!Build()) return false;
    source.Describe(map_);
    return true;
}

bool Terrain::Reset(int mapSize, int newPatchSize, const HeightSource& source) {
    if (!ready) return false;
    int corrected = newPatchSize <= 1 ? 2 : newPatchSize;
    std::string refusal = checkTerrainSizes(mapSize, corrected);
    if (refusal.empty()) {
        bool chunksInMemory = !BufferChunk::WillUseBufferObjects(settings.useBufferObjects);
        const SideFileBytes sideFiles = source.SideBytes();
        auto bytesOf = [&](int size) {
            const int patch = std::min(corrected, size);
            double bytes = terrainBytesNeeded(size, patch, settings.chunkSize, mesh_.compactVertices, chunksInMemory) +
                           buildScratchBytes(patch, buildThreads()) + sideFiles.of(size);
            if (morphLevels)
                bytes += heightChunkBytes(size, patch, settings.chunkSize, mesh_.compactVertices, chunksInMemory);
            // A smaller map of the same ground would have its side files
            // too. With the mask, N43E007 at 8192 (P 64, buffer objects) is counted at 530 MB;
            // the viewer's anonymous memory in a memory group grew by 533 MB
            // loading it after a 256 map and drawing 30 s of frames (it was
            // counted at 396 MB without the mask and its texture).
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
    // Its start script says whether its base map wants the detail.
    drawing_.detailStrength = 1;
    patchSize = newPatchSize;
    if (patchSize <= 1) {
        patchSize = 2;
        Log::Print("ERROR: PatchSize too small, corrected to 2!\n");
    }
    // A new map stands at its own vertical scale (1), which its start script
    // sets next; a random map or an older script keeps it.
    if (!map_.allocate(mapSize)) {
        Log::Print("ERROR: Could not allocate heightmap! Out of memory.\n");
        return false;
    }
    return true;
}

double Terrain::HeldSystemMemory() const {
    if (!HasMap()) return 0;
    const int mapSize = map_.size;
    // Chunks in memory and in buffer objects both hold their data here.
    const bool inMemory = mesh_.chunkCount == 0 || !mesh_.heightChunks[0] || !mesh_.heightChunks[0]->isVBO;
    double bytes = terrainBytesNeeded(mapSize, patchSize, settings.chunkSize, mesh_.compactVertices, inMemory);
    if (mesh_.morphChunkCount > 0)
        bytes += heightChunkBytes(mapSize, patchSize, settings.chunkSize, mesh_.compactVertices, inMemory);
    // The masks and the water beside the heights, and the driver's copy of
    // the mask when it was made a texture.
    const double mask = double(map_.dataMask.size());
    bytes += double(map_.sideBytes()) + double(drawing_.waterMesh.bytes());
    return bytes + (drawing_.maskTexture != 0 && mask > 1 ? mask : 0);
}

void Terrain::Release(bool keepTextures) {
    mesh_.gridChunk.reset();
    mesh_.indexChunk.reset();

    if (mesh_.patches) {
        int n = patchSize > 0 ? map_.size / patchSize : 0;
        for (int i = 0; i < n * n; ++i) delete[] mesh_.patches[i].errors;
        delete[] mesh_.patches;
        mesh_.patches = nullptr;
    }
    levels_.visibleList = nullptr;
    map_.clear();

    ReleaseMorphTargets();
    if (mesh_.heightChunks) {
        for (int i = 0; i < mesh_.chunkCount; ++i) delete mesh_.heightChunks[i];
        delete[] mesh_.heightChunks;
        mesh_.heightChunks = nullptr;
        returnFreedBufferRoom();
    }
    mesh_.chunkCount = 0;

    if (mesh_.levelTables) {
        for (int i = 0; i < levelCount; ++i)
            for (IndexRange*& strip : mesh_.levelTables[i].strips) {
                delete[] strip;
                strip = nullptr;
            }
        delete[] mesh_.levelTables;
        mesh_.levelTables = nullptr;
    }

    mesh_.quadTree.Clear();
    deleteDataMask(drawing_.maskTexture);
    drawing_.maskHasWaterChannel = false;
    drawing_.waterMesh = WaterMesh{};

    if (keepTextures) {
        // The next build takes these again by name (textures and programs:
        // 0.6 to 1.0 s of an 8192 map's load, all of it the same files).
        const auto& registry = MaterialManager::textures();
        const auto standardBase = registry.find(LoadedMap::kStandardBaseMap);
        if (standardBase == registry.end() || standardBase->second != drawing_.baseTexture) {
            MaterialManager::UnloadTexture(drawing_.baseTexture);
            drawing_.baseTexture = 0;
        }
        return;
    }
    MaterialManager::UnloadTexture(drawing_.baseTexture);
    drawing_.baseTexture = 0;
    drawing_.resources.Release();
}

float Terrain::HeightAt(float x, float z, int radius) const {
    return heightAtSamples(map_.heights, map_.side(), x, z, radius, Heights());
}

float Terrain::SurfaceAt(float x, float z, int radius) const {
    // With the water off the eye may go down to the ground under it.
    return surfaceHeight(map_, Heights(), x, z, radius, drawing_.drawWater);
}

bool Terrain::WaterUnder(float x, float z, float& level) const {
    if (!drawing_.drawWater) return false;
    if (!HasOwnWater()) {
        level = Heights().water;
        return true;
    }
    return waterLevelAt(map_, Heights(), x, z, level);
}

std::vector<float> Terrain::WaterLevelsDrawn() const { return waterBodyLevels(map_, Heights()); }
std::vector<float> Terrain::WaterBottomsDrawn() const { return waterBottomLevels(map_, Heights()); }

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
    if (HasMap()) camera.position.y = convertHeight(camera.position.y, Heights(), next);
    SetHeights(next);
    SettleLevels();
}

void Terrain::SetVerticalScale(float value) {
    if (!within(value, 0, false, HeightScale::kMostVerticalScale)) {
        Log::Printf(80, "ERROR: Vertical scale must be above 0 and at most %g!\n",
                    double(HeightScale::kMostVerticalScale));
        return;
    }
    ChangeHeightScale({value, exaggeration_});
    Log::Printf(50, "Vertical scale set to %g\n", double(value));
}

void Terrain::SetExaggeration(float value) {
    if (!within(value, HeightScale::kLeastExaggeration, true, HeightScale::kMostExaggeration)) {
        Log::Printf(80, "ERROR: Exaggeration must be from %g to %g!\n", double(HeightScale::kLeastExaggeration),
                    double(HeightScale::kMostExaggeration));
        return;
    }
    ChangeHeightScale({map_.verticalScale, value});
    Log::Printf(50, "Exaggeration set to %g\n", double(value));
}

void Terrain::SetDetailStrength(float value) {
    if (!within(value, 0, true, 1)) {
        Log::Print("ERROR: Detail strength must be from 0 to 1!\n");
        return;
    }
    drawing_.detailStrength = value;
    Log::Printf(50, "Detail strength set to %g\n", double(value));
}

void Terrain::SetHeights(const HeightScale& heights) {
    map_.verticalScale = heights.verticalScale;
    exaggeration_ = heights.exaggeration;
}

void Terrain::SetBaseMap(const std::string& fileName) {
    // A file that cannot be loaded must not cost the terrain the base
    // texture it has: load first, let go of the old one after. Asked for the
    // file it already shows, the file is read anew, as a reload.
    auto& registry = MaterialManager::textures();
    auto current = registry.find(fileName);
    const bool reload =
        drawing_.baseTexture != 0 && current != registry.end() && current->second == drawing_.baseTexture;
    if (reload) registry.erase(current);
    // A large texture loads for seconds: shown as a build of its own.
    reportBuildStep(BuildStep::Textures);
    GLuint loaded =
        MaterialManager::LoadTexture(fileName.c_str(), false, GL_CLAMP_TO_EDGE, MaterialManager::TextureKind::Flat);
    reportBuildStep(BuildStep::Finished);
    if (loaded == 0) {
        if (reload) registry[fileName] = drawing_.baseTexture;
        return;
    }
    if (reload) {
        MaterialManager::ForgetBinding(drawing_.baseTexture);
        glDeleteTextures(1, &drawing_.baseTexture);
    } else {
        MaterialManager::UnloadTexture(drawing_.baseTexture);
    }
    drawing_.baseTexture = loaded;
    map_.baseMap = fileName;
}
