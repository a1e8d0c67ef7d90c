#pragma once
// Heightmaps of a test's own, placed on the Earth as veln-import places an
// imported map: STEM.raw beside STEM.vrt, a GDAL VRT whose raw band reads it.
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace test {

// STEM.raw: side x side little-endian 16-bit samples, sample(x, z) for the
// sample of column x in row z.
void writeHeightmapRaw(const std::string& stem, int side, const std::function<int(int, int)>& sample);

struct HeightmapVrt {
    std::array<double, 6> geoTransform{};
    int epsg = 0;
    // Metres of a sample: metres = scale * sample + offset.
    double scale = 1, offset = 0;
    const char* unit = nullptr;  // the band's unit type, when set
    std::vector<std::pair<std::string, std::string>> metadata;
    const char* metadataDomain = nullptr;
};

// STEM.vrt over STEM.raw. False (the test failed) when GDAL refuses it.
bool writeHeightmapVrt(const std::string& stem, int side, const HeightmapVrt& vrt);

// Into the working folder: the GPU programs of data/ and small textures of
// every kind the terrain draws with (a ground of gentle colour steps, a blue
// sky, grey normals), so a map built there is drawn as the viewer draws it.
void writeTerrainDrawingFiles();

}  // namespace test
