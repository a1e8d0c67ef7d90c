#pragma once
// Content of every texture the viewer loads, as plain images.
#include <array>
#include <cstdint>
#include <vector>

#include "Heightmap.h"
#include "Image.h"

namespace assetgen {

struct Vec3 {
    float x, y, z;
};
Vec3 normalize(Vec3 v);
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// One sun for the sky and the light baked into the terrain colours, in world
// axes (y up): high in the +X quarter, about 27 degrees above the horizon.
Vec3 sunDirection();
// Share of sunlight reaching map point (x, z) at height h (world units):
// 1 in the open, falling off softly into the shadow of the land.
float sunVisibility(const Heightmap& map, float x, float z, float h, Vec3 sun);

// Sky colour seen along a world direction (need not be unit length).
Color skyColour(Vec3 dir, uint32_t seed);

// The six cube faces in the order the viewer uploads its slices.
enum class CubeFace { NegX, PosZ, PosX, NegZ, NegY, PosY };
constexpr std::array<CubeFace, 6> kSliceOrder = {CubeFace::NegX, CubeFace::PosZ, CubeFace::PosX,
                                                 CubeFace::NegZ, CubeFace::NegY, CubeFace::PosY};
// Direction of face texel (s, t) of a size x size face (texel centres), with
// the usual cube-map conventions: s to the right, t downwards.
Vec3 cubeTexelDirection(CubeFace face, float s, float t, int size);
std::vector<Image> skyFaces(int size, uint32_t seed);  // six RGBA faces, slice order

// Terrain-derived maps; image pixel (i, j) covers map cells around
// (x, z) = ((i + 0.5) N / w, (j + 0.5) N / h), so that u = x / N, v = z / N.
Image terrainColourMap(const Heightmap& map, int size, uint32_t seed);  // RGB
Image terrainBlendMap(const Heightmap& map, int size, uint32_t seed);   // RGBA = rock, grass, sand, snow

Image detailNoise(int size, uint32_t seed);   // 1 channel, tiles
Image waterNormals(int size, uint32_t seed);  // RGBA, tangent-space normals, tiles
Image sphereSprite(int size);                 // RGBA, alpha edge at radius size/2 - 2
Image consolePanel(int size, uint32_t seed);  // RGBA, opaque

}  // namespace assetgen
