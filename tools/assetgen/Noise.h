#pragma once
// Seeded gradient noise. Everything is a pure function of (seed, position), so
// the same seed always gives the same bytes, and the periodic variants tile.
#include <cstdint>

namespace assetgen {

// 64-bit mixer (splitmix64 finaliser); the basis of every random choice.
uint64_t mix64(uint64_t v);

// Small deterministic generator for sequences (erosion droplets).
struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed) {}
    uint64_t next() { return mix64(state += 0x9E3779B97F4A7C15ull); }
    float uniform() { return float(next() >> 40) / float(1ull << 24); }  // [0, 1)
};

// Perlin-style gradient noise in about [-1, 1]. A period of 0 means none;
// otherwise the lattice wraps every `period` units in x and y.
float gradientNoise(uint32_t seed, float x, float y, int period = 0);
float gradientNoise3(uint32_t seed, float x, float y, float z);

// Fractal sums over octaves (frequency doubles, amplitude times gain),
// normalised to about [-1, 1]. With a period each octave wraps at period * 2^i.
float fbm(uint32_t seed, float x, float y, int octaves, float gain = 0.5f, int period = 0);
float fbm3(uint32_t seed, float x, float y, float z, int octaves, float gain = 0.5f);
// Ridged multifractal in [0, 1]: sharp crests where the noise crosses zero.
float ridged(uint32_t seed, float x, float y, int octaves);

}  // namespace assetgen
