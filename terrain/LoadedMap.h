#pragma once
// A map as the terrain builds it: everything that belongs to one map and
// goes with it when another replaces it. A height source (HeightSource.h)
// fills it; the terrain builds its patches, buffers and quadtree from it and
// hands it out read-only. GL-free.
#include <cstdint>
#include <string>
#include <vector>

#include "base/HeightmapFormat.h"
#include "terrain/Georeference.h"

// The map's water levels in stored heights (HeightmapFormat::worldHeight, the water plane the
// exaggeration pivots on). The sea's for every map for now; lakes of their
// own will sit beside it, each with its level.
struct WaterLevels {
    float sea = float(HeightmapFormat::WaterHeight);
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
    // empty when the map has none, and every sample is data. Lakes will join
    // here.
    std::vector<uint8_t> dataMask;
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
    // under the camera beyond the data. Nothing without a mask or without
    // data.
    void extendDataOverNoData();
    // Whether the square of samples from (x, z), `side` + 1 a side, holds
    // a sample of data (always, without a mask).
    bool holdsData(int x, int z, int side) const;

    // Room for the heights of a map of size `mapSize`: false (nothing held)
    // when the allocation fails.
    bool allocate(int mapSize);
    // Back to no map: heights freed, the georeference and base map dropped.
    void clear();
};
