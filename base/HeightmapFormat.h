#pragma once
// The heightmap file and its units, for the viewer, the asset generator and
// the importer alike.
//
// A heightmap of size N holds (N + 1)^2 unsigned 16-bit little-endian
// samples, rows along z: sample (x, z) at index z * (N + 1) + x. Across, one
// sample spacing is one world unit. Up, one sample step is 1/512 of a world
// unit, so the 65 536 sample values span 0 .. 127.998 world units:
//
//     sample      0 ............ 4172 | 4172.8 ............ 65535
//     world up    0 ............ 8.1484 | 8.15 ........... 127.998
//                          sea level ^   ^ water plane
//
// Every map made so far has its water plane at 8.15 world units (sample
// 4172.8): the default water level, which a map carries as a value of its
// own (VerticalMapping.h, which also stands the stored heights up). An imported map
// puts 0 m (sea level) on sample 4172, the whole sample below the plane, so
// that ground at 0 m rounds under the water.
#include <cstdint>

namespace HeightmapFormat {

constexpr int SamplesPerWorldUnit = 512;
constexpr double MaxSample = 65535.0;

constexpr double WaterSample = 4172.8;
constexpr float WaterHeight = 8.15f;  // world units: the default water level
static_assert(WaterSample / SamplesPerWorldUnit == 8.15);

constexpr double SeaLevelSample = 4172.0;

// Stored height of a sample (its world height at vertical scale and
// exaggeration 1). The division is by a power of two, so the float form is
// exact for every sample.
constexpr float worldHeight(uint16_t sample) { return sample / float(SamplesPerWorldUnit); }
constexpr double worldHeight(double sample) { return sample / SamplesPerWorldUnit; }
constexpr double sampleOf(double worldHeight) { return worldHeight * SamplesPerWorldUnit; }
// The whole world units a sample stands above 0 (sample / 512 rounded down):
// the one-byte heights of the compact vertex layout, at most 127.
constexpr unsigned char wholeUnitsOf(uint16_t sample) { return static_cast<unsigned char>(sample >> 9); }

// The stored height of a sample that is not a whole one (a bilinear mix).
constexpr float storedHeightOf(float sample) { return sample / float(SamplesPerWorldUnit); }

}  // namespace HeightmapFormat
