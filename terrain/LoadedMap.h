#pragma once
// A map as the terrain builds it: everything that belongs to one map and
// goes with it when another replaces it. A height source (HeightSource.h)
// fills it; the terrain builds its patches, buffers and quadtree from it and
// hands it out read-only. GL-free.
#include <cstdint>
#include <string>
#include <vector>

#include "base/HeightmapFormat.h"
#include "base/MapSideFiles.h"
#include "terrain/Georeference.h"

// One body of the map's water (NAME.water): the sea or a lake, its level,
// and the samples it covers (those whose id is its number).
struct WaterBody {
    MapSideFiles::WaterKind kind = MapSideFiles::WaterKind::Sea;
    double metres = 0;  // the level above sea level
    double sample = 0;  // the level in heightmap samples (not a whole one)
    uint32_t samples = 0;
    // The samples' bounds, inclusive: what its surface spans.
    int minX = 0, minZ = 0, maxX = -1, maxZ = -1;
    bool isSea() const { return kind == MapSideFiles::WaterKind::Sea; }
};

// The map's water. `sea` is the water plane the exaggeration pivots on, in
// stored heights (HeightmapFormat::worldHeight). A map that came with its
// water (NAME.water beside the file) has it only where that says: each body
// at its own level over its own samples, the sea at `sea`; a map without
// such a file (a generated one, one of our own heightmaps alone) has the
// one plane at `sea` everywhere.
// A rectangle of the water's cells (whole cells between samples x0 .. x1 and
// z0 .. z1, sample coordinates) at one body's level.
struct WaterRect {
    uint16_t body = 0;  // 1 + the body's index
    int x0 = 0, z0 = 0, x1 = 0, z1 = 0;
};

struct WaterLevels {
    float sea = float(HeightmapFormat::WaterHeight);
    bool fromFile = false;
    std::vector<WaterBody> bodies;
    // Per sample, as the heights: 0 for no water, else 1 + the body's index.
    std::vector<uint16_t> ids;
    // The water's whole cells (LoadedMap::findBounds): those whose four
    // corners lie on one body, in runs along each row of cells (a rectangle
    // one cell high), those of one body together in bodies' order.
    std::vector<WaterRect> rects;

    // The body at sample index i, or null.
    const WaterBody* bodyAt(size_t i) const {
        return i < ids.size() && ids[i] != 0 ? &bodies[ids[i] - 1] : nullptr;
    }
    size_t bytes() const {
        return ids.capacity() * sizeof(uint16_t) + bodies.capacity() * sizeof(WaterBody) +
                                  rects.capacity() * sizeof(WaterRect);
    }
};

struct LoadedMap {
    // The file as typed and as opened; empty for a generated map.
    std::string name;
    std::string path;
    // N: the map has (N + 1) x (N + 1) samples, row-major with rows along z
    // (sample (x, z) is heights[z * (N + 1) + x]).
    int size = 0;
    uint16_t* heights = nullptr;  // owned, a large block
    // The map's vertical scale (tersetverticalscale): 1 until its start
    // script sets its own.
    float verticalScale = 1;
    WaterLevels water;
    // Masks over the samples, with the same side and order as the heights.
    // The data mask (NAME.mask beside the file, base/MapSideFiles.h): 255
    // where a sample is data, 0 where it is not (beyond the raster, nodata);
    // empty when the map has none, and every sample is data.
    std::vector<uint8_t> dataMask;
    // The samples that are data or water, inclusive bounds: where the ground
    // and water lie (the whole map without a mask).
    int drawnMinX = 0, drawnMinZ = 0, drawnMaxX = -1, drawnMaxZ = -1;
    // Found with the map when its source has one; `valid` false otherwise.
    Georeference georeference;
    // The base texture the map is drawn with: the standard one until
    // tersetbasemap names another.
    std::string baseMap = kStandardBaseMap;

    static constexpr const char* kStandardBaseMap = "test.tga";

    LoadedMap() = default;
    ~LoadedMap();
    LoadedMap(const LoadedMap&) = delete;
    LoadedMap& operator=(const LoadedMap&) = delete;
    LoadedMap(LoadedMap&& other) noexcept;
    LoadedMap& operator=(LoadedMap&& other) noexcept;

    int side() const { return size + 1; }
    size_t sampleCount() const { return size_t(side()) * size_t(side()); }
    // Metres the map spans along x, about its centre; 0 where it has no
    // place on the ground.
    double groundSize() const { return georeference.placed ? georeference.metresAcross * size : 0; }
    // A map placed on the ground answers with its georeference, else null.
    const Georeference* placement() const { return georeference.valid ? &georeference : nullptr; }

    // The samples the data mask says are not data take the height of the
    // nearest data sample along their row (rows without data that of the
    // nearest row with data): they are never drawn, and what the importer
    // left there (a floor under the water, the apron beyond the raster) would
    // otherwise stand as a wall along the data's edge in every triangle that
    // reaches across it, in the level errors and the patches' boxes, and
    // under the camera beyond the data. The map's own water (NAME.water)
    // keeps its samples as the data does: a sea over nodata lies at its
    // level, never under land spread over it. Nothing without a mask or
    // without data.
    void extendDataOverNoData();
    // Whether the square of samples from (x, z), `side` + 1 a side, holds
    // a sample of data (always, without a mask).
    bool holdsData(int x, int z, int side) const;

    // Room for the heights of a map of size `mapSize`: false (nothing held)
    // when the allocation fails.
    bool allocate(int mapSize);
    // Whether sample i is data, or water.
    bool isData(size_t i) const { return dataMask.empty() || (i < dataMask.size() && dataMask[i] != 0); }
    bool isDrawn(size_t i) const { return isData(i) || water.bodyAt(i) != nullptr; }
    // Sets the drawn bounds, each body's bounds and the water's rectangles
    // from the masks.
    void findBounds();
    // Bytes the masks and the water hold beside the heights.
    size_t sideBytes() const { return dataMask.capacity() + water.bytes(); }
    // Back to no map: heights freed, the georeference and base map dropped.
    void clear();
};
