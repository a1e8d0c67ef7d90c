#pragma once
// Terrain heightmaps in the viewer's raw format and units
// (base/HeightmapFormat.h).
#include <cstdint>
#include <string>
#include <vector>

#include "base/HeightmapFormat.h"

namespace assetgen {

// The generator works in float.
constexpr float kSamplesPerWorldUnit = HeightmapFormat::SamplesPerWorldUnit;
constexpr float kWaterSample = float(HeightmapFormat::WaterSample);

struct Heightmap {
    int size = 0;  // N, the number of cells per side
    std::vector<uint16_t> samples;

    int side() const { return size + 1; }
    uint16_t at(int x, int z) const { return samples[size_t(z) * side() + x]; }
    // Stored height (HeightmapFormat::storedHeightOf), bilinear between
    // samples, clamped to the map.
    float worldHeight(float x, float z) const;
};

// Fractal land (warped continents, ridged ranges) followed by droplet erosion
// and a talus pass, scaled so that about a fifth lies under water.
Heightmap generateHeightmap(int mapSize, uint32_t seed);

// Droplet erosion and talus slumping on a float field of side x side samples
// in world units; `droplets` is the number of rain drops simulated.
void erode(std::vector<float>& field, int side, uint32_t seed, int droplets);
void slump(std::vector<float>& field, int side, float talus, int passes);

// Little-endian 16-bit writer; false (with errno set) on I/O failure.
bool writeRaw(const Heightmap& map, const std::string& path);

}  // namespace assetgen
