#include "Heightmap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Image.h"
#include "ImageFiles.h"
#include "Noise.h"

namespace assetgen {

float Heightmap::worldHeight(float x, float z) const {
    x = std::clamp(x, 0.0f, float(size));
    z = std::clamp(z, 0.0f, float(size));
    int x0 = std::min(int(x), size - 1), z0 = std::min(int(z), size - 1);
    float fx = x - x0, fz = z - z0;
    float a = lerp(at(x0, z0), at(x0 + 1, z0), fx);
    float b = lerp(at(x0, z0 + 1), at(x0 + 1, z0 + 1), fx);
    return HeightmapFormat::storedHeightOf(lerp(a, b, fz));
}

namespace {

// Raw land shape at map coordinates (u, v) in [0, 1]; the result is in
// arbitrary units, roughly 0 .. 1.5.
float landShape(uint32_t seed, float u, float v, int detailOctaves) {
    // Domain warp bends the ranges so they do not follow the noise lattice.
    float wx = fbm(seed + 11, u * 3.0f, v * 3.0f, 3);
    float wy = fbm(seed + 29, u * 3.0f + 5.2f, v * 3.0f + 1.3f, 3);
    float px = u + 0.12f * wx, py = v + 0.12f * wy;

    float continent = fbm(seed + 3, px * 2.5f, py * 2.5f, 4);
    float mountains = ridged(seed + 7, px * 4.0f, py * 4.0f, detailOctaves);
    float mask = smoothstep(-0.25f, 0.35f, continent);
    float hills = fbm(seed + 17, px * 10.0f, py * 10.0f, std::max(1, detailOctaves - 2));
    return 0.45f + 0.45f * continent + mask * 0.85f * mountains + 0.06f * hills;
}

// Maps the eroded field onto sample values: the given share of the area
// falls below the water plane, the rest rises on a curve that keeps valleys
// broad and peaks steep, up to near the top of the 16-bit range.
std::vector<uint16_t> quantise(const std::vector<float>& field, float underwaterShare) {
    std::vector<float> sorted(field);
    size_t k = size_t(double(sorted.size() - 1) * underwaterShare);
    std::nth_element(sorted.begin(), sorted.begin() + k, sorted.end());
    float shore = sorted[k];
    auto [mn, mx] = std::minmax_element(field.begin(), field.end());
    float lo = *mn, hi = std::max(*mx, shore + 1e-3f);
    const float floorSample = 900.0f, topSample = 63000.0f;

    std::vector<uint16_t> out(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        float h = field[i], s;
        if (h <= shore) {
            float t = (shore > lo) ? (h - lo) / (shore - lo) : 1.0f;
            s = floorSample + t * (kWaterSample - floorSample);
        } else {
            float t = (h - shore) / (hi - shore);
            s = kWaterSample + std::pow(t, 1.3f) * (topSample - kWaterSample);
        }
        out[i] = uint16_t(std::lround(std::clamp(s, 0.0f, 65535.0f)));
    }
    return out;
}

}  // namespace

Heightmap generateHeightmap(int mapSize, uint32_t seed) {
    int side = mapSize + 1;
    // Octaves down to features of about four samples.
    int octaves = std::max(2, int(std::log2(float(mapSize) / 16.0f)));
    std::vector<float> field(size_t(side) * side);
    const float worldScale = 110.0f;  // raw shape to world units before erosion
    for (int z = 0; z < side; ++z) {
        for (int x = 0; x < side; ++x) {
            float u = float(x) / mapSize, v = float(z) / mapSize;
            field[size_t(z) * side + x] = worldScale * landShape(seed, u, v, octaves);
        }
    }
    erode(field, side, seed ^ 0xE0517u, side * side / 4);
    slump(field, side, 1.2f, 2);

    Heightmap map;
    map.size = mapSize;
    map.samples = quantise(field, 0.2f);
    return map;
}

bool writeRaw(const Heightmap& map, const std::string& path) {
    std::vector<uint8_t> bytes(map.samples.size() * 2);
    for (size_t i = 0; i < map.samples.size(); ++i) {
        bytes[2 * i] = uint8_t(map.samples[i] & 0xFF);
        bytes[2 * i + 1] = uint8_t(map.samples[i] >> 8);
    }
    return writeBytes(bytes, path);
}

}  // namespace assetgen
