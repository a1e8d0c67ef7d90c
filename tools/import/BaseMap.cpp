#include "BaseMap.h"

#include <algorithm>
#include <cmath>

#include "Noise.h"
#include "Textures.h"

namespace vimport {

using assetgen::Color;
using assetgen::Heightmap;
using assetgen::Image;
using assetgen::lerp;
using assetgen::smoothstep;
using assetgen::Vec3;

namespace {

const float kWater = assetgen::kWaterSample / assetgen::kSamplesPerWorldUnit;
const uint32_t kSeed = 1187;  // only for the grain of the colours

struct Surface {
    float height, gx, gz;  // world units, gradient per world unit
    float slope() const { return std::sqrt(gx * gx + gz * gz); }
    Vec3 normal() const { return assetgen::normalize({-gx, 1.0f, -gz}); }
};

// Height and gradient over a texel's footprint: central differences half a
// texel (at least half a sample) either side of its centre.
Surface surfaceAt(const Heightmap& map, float x, float z, float halfTexel) {
    const float e = std::max(0.5f, halfTexel);
    return {map.worldHeight(x, z), (map.worldHeight(x + e, z) - map.worldHeight(x - e, z)) / (2 * e),
            (map.worldHeight(x, z + e) - map.worldHeight(x, z - e)) / (2 * e)};
}

Color groundColour(const Surface& s, const BaseMapStyle& style, float n) {
    Color grass = lerp(Color{0.30f, 0.46f, 0.17f}, Color{0.40f, 0.42f, 0.23f}, smoothstep(-0.6f, 0.6f, n));
    Color rock = lerp(Color{0.40f, 0.37f, 0.33f}, Color{0.56f, 0.53f, 0.49f}, 0.5f + 0.5f * n);
    Color sand{0.78f, 0.72f, 0.52f};
    Color snow{0.93f, 0.94f, 0.97f};
    if (s.height < kWater) {
        // Under the water plane: wet sand darkening into a blue-green deep.
        Color shallow{0.62f, 0.58f, 0.45f}, deep{0.16f, 0.27f, 0.30f};
        return lerp(shallow, deep, smoothstep(kWater - 0.3f, kWater - 6.0f, s.height));
    }
    float rockW = smoothstep(0.75f, 1.2f, s.slope() + 0.1f * n);
    float snowW = smoothstep(style.snowLine, style.snowLine + 10.0f, s.height + 4.0f * n) *
                  (1.0f - smoothstep(0.35f, 0.6f, s.slope()));
    float sandW = 1.0f - smoothstep(kWater + 0.6f, kWater + 1.8f, s.height + 0.5f * n);
    Color c = lerp(grass, sand, sandW);
    c = lerp(c, snow, snowW);
    return lerp(c, rock, rockW);
}

}  // namespace

Image paintBaseMap(const Heightmap& map, int size, const BaseMapStyle& style, const ProgressFn& progress) {
    Image img(size, size, 3);
    const Vec3 sun = assetgen::sunDirection();
    const float cell = float(map.size) / size;
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            float x = (i + 0.5f) * cell, z = (j + 0.5f) * cell;
            Surface s = surfaceAt(map, x, z, cell / 2);
            float n = assetgen::fbm(kSeed, x / 24.0f, z / 24.0f, 4);
            Color c = groundColour(s, style, n);
            float lit = std::fmax(0.0f, dot(s.normal(), sun)) * assetgen::sunVisibility(map, x, z, s.height, sun);
            float light = 0.5f + 0.9f * lit;
            uint8_t* px = img.at(i, j);
            px[0] = assetgen::toByte(c.r * light);
            px[1] = assetgen::toByte(c.g * light);
            px[2] = assetgen::toByte(c.b * light);
        }
        if (progress && (j % 64 == 63 || j == size - 1)) progress("painting the base map", double(j + 1) / size);
    }
    return img;
}

Image northUp(const Image& baseMap) {
    Image out(baseMap.width, baseMap.height, baseMap.channels);
    const size_t row = size_t(baseMap.width) * baseMap.channels;
    for (int j = 0; j < baseMap.height; ++j)
        std::copy_n(baseMap.at(0, j), row, out.at(0, baseMap.height - 1 - j));
    return out;
}

int defaultBaseMapSize(int mapSize) { return std::clamp(mapSize, 512, 4096); }

}  // namespace vimport
