// Heightmap files and map builds in system memory, at small sizes. The first
// four bytes choose the map size, the patch size, the chunk side and what to
// do; the rest is the heightmap file (or the generator's seed). One terrain
// lives across inputs, so every build also lets go of the previous map.
// After each build the terrain holds a complete map or none, culling lists
// every visible patch once, and height queries stay on the samples.
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "FuzzSupport.h"
#include "app/AppState.h"
#include "camera/Camera.h"
#include "terrain/Terrain.h"

namespace {

// Set from the input before a build and handed to the terrain through seedSource, so that the same
// bytes give the same seed again.
unsigned generatorSeed = 0;
unsigned seedSource() { return generatorSeed; }

int mapSizeFor(uint8_t byte) {
    // Bytes 0xf8 to 0xff pick these in order; a smaller byte gives a power of two from 2 to 64, so
    // 9 gives 2 << 3 = 16.
    static const int unusual[] = {0, -2, 3, 100, 128, 65536, 40000, INT_MIN};
    return byte < 0xf8 ? 2 << (byte % 6) : unusual[byte - 0xf8];
}

// Read as signed, so zero and negative sizes come up too; 0x80 gives 128, which int8_t cannot
// hold, in place of -128.
int patchSizeFor(uint8_t byte) { return byte == 0x80 ? 128 : static_cast<int8_t>(byte); }

int chunkSideFor(uint8_t byte) {
    static const int sides[] = {0, 2, 4, 8, 16, 32, 64, 128, 256, 512, 3, -1, 1 << 30, 24, 1, 1024};
    return sides[byte % 16];
}

float coordinateFor(uint8_t byte) {
    if (byte == 0xff) return std::numeric_limits<float>::quiet_NaN();
    if (byte == 0xfe) return std::numeric_limits<float>::infinity();
    // Bytes 0 to 0xfd cover -192 to 187.5 in steps of 1.5, with 128 at zero.
    return (static_cast<int>(byte) - 128) * 1.5f;
}

void checkMap(Terrain& terrain) {
    if (!terrain.HasMap()) {
        fuzz::require(!terrain.Samples() && terrain.PatchCount() == 0 && !terrain.BufferStats().hasHeightBuffers, "no map holds nothing");
        return;
    }
    int n = (terrain.VertsPerSide() - 1) / terrain.PatchSize();
    // The division rounds down, so multiplying back shows a remainder: 65 vertices a side and
    // patches of 16 give n = 4, and 4 * 16 = 64 fits.
    fuzz::require(n >= 1 && n * terrain.PatchSize() == terrain.VertsPerSide() - 1, "patches tile the map");
    fuzz::require(terrain.Tree().nodes && terrain.BufferStats().hasIndexLists() && terrain.BufferStats().hasGrid,
                  "a map has its tree, tables and chunks");
    for (int i = 0; i < n * n; ++i)
        fuzz::require(terrain.HeightBufferOf(terrain.Patch(i)) >= 0 && terrain.Patch(i).errors, "every patch has its data");
}

void checkCull(Terrain& terrain, const uint8_t* view) {
    Camera& camera = AppState.camera;
    camera.updateProjection(640, 480, 60, 1, 1000);
    camera.position = {coordinateFor(view[0]), coordinateFor(view[1]), coordinateFor(view[2])};
    camera.updatePlanes();
    terrain.ClearVisible();
    terrain.Cull();
    if (!terrain.HasMap()) {
        fuzz::require(terrain.Visible().empty(), "nothing visible without a map");
        return;
    }
    int n = (terrain.VertsPerSide() - 1) / terrain.PatchSize();
    std::set<const TerrainPatch*> seen;
    for (const TerrainPatch* p = terrain.Visible().front(); p; p = p->next) {
        fuzz::require(terrain.IndexOf(*p) >= 0 && terrain.IndexOf(*p) < n * n, "a visible patch is a patch");
        // A failed insert also stops the walk on a list that loops back on itself.
        fuzz::require(seen.insert(p).second, "each visible patch is listed once");
        fuzz::require(p->level < terrain.LevelCount(), "a visible patch's level exists");
    }
    terrain.ClearVisible();
    for (int i = 0; i < 3; ++i) {
        // The view bytes pair up as (0, 1), (1, 2) and (2, 0), and the last argument runs from 0
        // to 4; NaN and infinite coordinates must give a finite height too.
        float h = terrain.HeightAt(coordinateFor(view[i]), coordinateFor(view[(i + 1) % 3]), view[i] % 5);
        fuzz::require(h >= 0 && std::isfinite(h), "a height is a number on or above the ground");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Four option bytes and three view bytes are needed; the body after them may be empty.
    if (size < 7) return 0;
    static Terrain* terrain = [] {
        fuzz::enterScratchDir();
        AppState.terrainSettings.useBufferObjects = 0;
        setTerrainSeedSource(seedSource);
        return new Terrain(AppState.camera, AppState.terrainSettings);
    }();
    int mapSize = mapSizeFor(data[0]);
    int patchSize = patchSizeFor(data[1]);
    AppState.terrainSettings.chunkSize = chunkSideFor(data[2]);
    const uint8_t op = data[3];
    const uint8_t* view = data + 4;
    const uint8_t* body = data + 7;
    size_t bodySize = size - 7;

    if (op & 1) {
        // Cleared first because a body under four bytes fills only part of it, and the rest would
        // keep bits of the previous input's seed.
        generatorSeed = 0;
        std::memcpy(&generatorSeed, body, std::min(bodySize, sizeof generatorSeed));
        terrain->CreateMap(mapSize, patchSize);
    } else {
        fuzz::writeInput("map.raw", body, bodySize);
        terrain->LoadHeightmap("map.raw", mapSize, patchSize);
    }
    // The signed shift gives levels from -32 to 31, so 0x82 (-126) asks for -32. Bits 2 and 3 also
    // drive the two switches below.
    if (op & 2) terrain->SetLoD(static_cast<int8_t>(op) >> 2);
    terrain->SetUseLoD((op & 4) != 0);
    terrain->SetDistanceLoD((op & 8) != 0);
    checkMap(*terrain);
    checkCull(*terrain, view);
    return 0;
}
