// Base colour and blend weights derived from the heightmap, so that the
// textures follow the shape of the land they are stretched over.
#include <cmath>

#include "Noise.h"
#include "Textures.h"

namespace assetgen {

namespace {

const float kWater = HeightmapFormat::WaterHeight;  // the generated map keeps the default water level

struct Surface {
    float height;  // world units
    float gx, gz;  // height gradient per world unit
    float slope() const { return std::sqrt(gx * gx + gz * gz); }
    Vec3 normal() const { return normalize({-gx, 1.0f, -gz}); }
};

// Height and gradient at the centre of a texel covering map position (x, z).
Surface surfaceAt(const Heightmap& map, float x, float z) {
    const float e = 0.5f;
    Surface s;
    s.height = map.worldHeight(x, z);
    s.gx = (map.worldHeight(x + e, z) - map.worldHeight(x - e, z)) / (2 * e);
    s.gz = (map.worldHeight(x, z + e) - map.worldHeight(x, z - e)) / (2 * e);
    return s;
}

struct Weights {
    float rock, grass, sand, snow;
};

// Rock wins on steep ground, snow on high gentle ground, sand on the shore
// and below the water; grass takes what is left.
Weights surfaceWeights(const Surface& s, float n) {
    float rock = smoothstep(0.75f, 1.2f, s.slope() + 0.15f * n);
    float snow = smoothstep(88.0f, 98.0f, s.height + 6.0f * n) * (1.0f - smoothstep(0.35f, 0.6f, s.slope()));
    float sand = 1.0f - smoothstep(kWater + 0.8f, kWater + 2.2f, s.height + 0.8f * n);
    Weights w;
    w.rock = rock;
    w.snow = (1 - rock) * snow;
    w.sand = (1 - rock) * (1 - snow) * sand;
    w.grass = 1 - w.rock - w.snow - w.sand;
    return w;
}

Color albedo(const Surface& s, const Weights& w, float n, float n2) {
    Color grass = lerp(Color{0.30f, 0.46f, 0.17f}, Color{0.40f, 0.42f, 0.23f}, smoothstep(15.0f, 75.0f, s.height));
    grass = lerp(grass, Color{0.17f, 0.30f, 0.11f}, smoothstep(0.1f, 0.45f, n2) * (1 - smoothstep(40, 70, s.height)));
    Color rock = lerp(Color{0.40f, 0.37f, 0.33f}, Color{0.56f, 0.53f, 0.49f}, 0.5f + 0.5f * n);
    Color sand = s.height >= kWater ? Color{0.78f, 0.72f, 0.52f}
                                    : lerp(Color{0.62f, 0.58f, 0.45f}, Color{0.28f, 0.31f, 0.28f},
                                           smoothstep(kWater, kWater - 6.0f, s.height));
    Color snow{0.93f, 0.94f, 0.97f};
    Color c{0, 0, 0, 1};
    auto addw = [&c](const Color& k, float f) {
        c.r += k.r * f;
        c.g += k.g * f;
        c.b += k.b * f;
    };
    addw(grass, w.grass);
    addw(rock, w.rock);
    addw(sand, w.sand);
    addw(snow, w.snow);
    return c;
}

template <typename Fn>
Image mapImage(const Heightmap& map, int size, int channels, Fn fn) {
    Image img(size, size, channels);
    const float cell = float(map.size) / size;
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i) fn(img.at(i, j), (i + 0.5f) * cell, (j + 0.5f) * cell);
    return img;
}

}  // namespace

// Fraction of sunlight reaching a point: marches toward the sun and keeps
// the closest miss, which gives soft shadow edges.
float sunVisibility(const Heightmap& map, float x, float z, float h, Vec3 sun) {
    float horiz = std::sqrt(sun.x * sun.x + sun.z * sun.z);
    float dx = sun.x / horiz, dz = sun.z / horiz, rise = sun.y / horiz;
    float closest = 4.0f;
    for (float t = 1.0f; t < 600.0f; t += std::fmax(1.0f, t * 0.08f)) {
        float rh = h + t * rise;
        if (rh > 128.0f) break;
        float px = x + dx * t, pz = z + dz * t;
        if (px < 0 || pz < 0 || px > map.size || pz > map.size) break;
        closest = std::fmin(closest, rh - map.worldHeight(px, pz));
    }
    return smoothstep(-1.0f, 1.5f, closest);
}

Image terrainColourMap(const Heightmap& map, int size, uint32_t seed) {
    const Vec3 sun = sunDirection();
    return mapImage(map, size, 3, [&](uint8_t* px, float x, float z) {
        Surface s = surfaceAt(map, x, z);
        float n = fbm(seed + 41, x / 24.0f, z / 24.0f, 4);
        float n2 = fbm(seed + 43, x / 60.0f, z / 60.0f, 4);
        Color c = albedo(s, surfaceWeights(s, n), n, n2);
        float diffuse = std::fmax(0.0f, dot(s.normal(), sun)) * sunVisibility(map, x, z, s.height, sun);
        float light = 0.5f + 0.9f * diffuse;
        float grain = 1.0f + 0.06f * gradientNoise(seed + 47, x * 0.7f, z * 0.7f);
        px[0] = toByte(c.r * light * grain);
        px[1] = toByte(c.g * light * grain);
        px[2] = toByte(c.b * light * grain);
    });
}

Image terrainBlendMap(const Heightmap& map, int size, uint32_t seed) {
    return mapImage(map, size, 4, [&](uint8_t* px, float x, float z) {
        Surface s = surfaceAt(map, x, z);
        Weights w = surfaceWeights(s, fbm(seed + 41, x / 24.0f, z / 24.0f, 4));
        px[0] = toByte(w.rock);
        px[1] = toByte(w.grass);
        px[2] = toByte(w.sand);
        px[3] = toByte(w.snow);
    });
}

}  // namespace assetgen
