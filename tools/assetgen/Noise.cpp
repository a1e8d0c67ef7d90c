/*
 * Hashes integer lattice points into gradient directions and blends the gradients around a
 * position into smooth noise. The fractal functions sum that noise over octaves, each with its own
 * seed offset and twice the frequency of the one before, and divide by the total amplitude so that
 * the range does not grow with the octave count. No state is kept between calls.
 */
#include "Noise.h"

#include <cmath>

namespace assetgen {

// Each step is invertible, so distinct inputs never collide; zero maps to zero.
uint64_t mix64(uint64_t v) {
    v ^= v >> 30;
    v *= 0xBF58476D1CE4E5B9ull;
    v ^= v >> 27;
    v *= 0x94D049BB133111EBull;
    v ^= v >> 31;
    return v;
}

namespace {

// The quintic has zero first and second derivatives at 0 and 1, so neighbouring cells join without
// visible creases.
float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

// Coordinates pass through uint32_t so that negative ones wrap in a defined way before they are
// widened and mixed.
uint64_t latticeHash(uint32_t seed, int x, int y, int z) {
    uint64_t h = (uint64_t(seed) << 32) ^ uint64_t(uint32_t(x)) * 0x9E3779B1ull;
    h = mix64(h ^ (uint64_t(uint32_t(y)) << 21) ^ (uint64_t(uint32_t(z)) * 0x85EBCA77ull));
    return h;
}

float grad2(uint32_t seed, int ix, int iy, float fx, float fy) {
    // Sixteen unit directions avoid the axis bias of the classic four.
    static const float dirs[16][2] = {
        {1.0f, 0.0f},       {0.9239f, 0.3827f},  {0.7071f, 0.7071f},  {0.3827f, 0.9239f},
        {0.0f, 1.0f},       {-0.3827f, 0.9239f}, {-0.7071f, 0.7071f}, {-0.9239f, 0.3827f},
        {-1.0f, 0.0f},      {-0.9239f, -0.3827f}, {-0.7071f, -0.7071f}, {-0.3827f, -0.9239f},
        {0.0f, -1.0f},      {0.3827f, -0.9239f}, {0.7071f, -0.7071f}, {0.9239f, -0.3827f}};
    const float* d = dirs[latticeHash(seed, ix, iy, 0) & 15];
    return d[0] * fx + d[1] * fy;
}

float grad3(uint32_t seed, int ix, int iy, int iz, float fx, float fy, float fz) {
    static const float dirs[12][3] = {{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {1, 0, 1}, {-1, 0, 1},
                                      {1, 0, -1}, {-1, 0, -1}, {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1}};
    const float* d = dirs[latticeHash(seed, ix, iy, iz) % 12];
    return d[0] * fx + d[1] * fy + d[2] * fz;
}

// C++ remainders take the sign of the dividend, so -1 with period 4 gives -1 and is lifted to 3. A
// period of zero or less leaves the coordinate alone.
int wrap(int v, int period) {
    if (period <= 0) return v;
    int m = v % period;
    return m < 0 ? m + period : m;
}

}  // namespace

float gradientNoise(uint32_t seed, float x, float y, int period) {
    // Floor, unlike a cast, rounds down for negatives: x = -0.25 falls in cell -1 with fraction
    // 0.75, which keeps the noise continuous across zero.
    float flx = std::floor(x), fly = std::floor(y);
    int ix = int(flx), iy = int(fly);
    float fx = x - flx, fy = y - fly;
    // Only the lattice indices wrap, not the fractions, so the last cell of a period shares its
    // far corners with the first cell.
    int x0 = wrap(ix, period), x1 = wrap(ix + 1, period);
    int y0 = wrap(iy, period), y1 = wrap(iy + 1, period);
    float n00 = grad2(seed, x0, y0, fx, fy);
    float n10 = grad2(seed, x1, y0, fx - 1, fy);
    float n01 = grad2(seed, x0, y1, fx, fy - 1);
    float n11 = grad2(seed, x1, y1, fx - 1, fy - 1);
    float u = fade(fx), v = fade(fy);
    float a = n00 + (n10 - n00) * u;
    float b = n01 + (n11 - n01) * u;
    // Unit gradients in two dimensions peak near 0.707 at the cell centre, and this factor
    // stretches that to about 1.
    return (a + (b - a) * v) * 1.41f;
}

float gradientNoise3(uint32_t seed, float x, float y, float z) {
    float flx = std::floor(x), fly = std::floor(y), flz = std::floor(z);
    int ix = int(flx), iy = int(fly), iz = int(flz);
    float fx = x - flx, fy = y - fly, fz = z - flz;
    float u = fade(fx), v = fade(fy), w = fade(fz);
    float c[2][2][2];
    for (int dz = 0; dz < 2; ++dz)
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                c[dz][dy][dx] = grad3(seed, ix + dx, iy + dy, iz + dz, fx - dx, fy - dy, fz - dz);
    auto l = [](float a, float b, float t) { return a + (b - a) * t; };
    float y0 = l(l(c[0][0][0], c[0][0][1], u), l(c[0][1][0], c[0][1][1], u), v);
    float y1 = l(l(c[1][0][0], c[1][0][1], u), l(c[1][1][0], c[1][1][1], u), v);
    return l(y0, y1, w);
}

float fbm(uint32_t seed, float x, float y, int octaves, float gain, int period) {
    float sum = 0, amp = 1, norm = 0, freq = 1;
    for (int i = 0; i < octaves; ++i) {
        // The period doubles with the frequency, so every octave repeats over the same span of the
        // input: period 4 becomes 16 lattice cells at i = 2, where the frequency is also 4.
        int p = period > 0 ? period << i : 0;
        sum += amp * gradientNoise(seed + uint32_t(i) * 1013u, x * freq, y * freq, p);
        norm += amp;
        amp *= gain;
        freq *= 2.0f;
    }
    // Needs at least one octave, or this divides zero by zero. Three octaves at gain 0.5 give a
    // norm of 1.75.
    return sum / norm;
}

float fbm3(uint32_t seed, float x, float y, float z, int octaves, float gain) {
    float sum = 0, amp = 1, norm = 0, freq = 1;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * gradientNoise3(seed + uint32_t(i) * 1013u, x * freq, y * freq, z * freq);
        norm += amp;
        amp *= gain;
        freq *= 2.0f;
    }
    return sum / norm;
}

float ridged(uint32_t seed, float x, float y, int octaves) {
    // Each octave is weighted by the previous one so that fine ridges gather
    // on the big crests and the valleys stay smooth.
    float sum = 0, amp = 0.5f, freq = 1, weight = 1, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        // Folding at zero turns the noise's zero crossings into crests of height 1, and squaring
        // then narrows them.
        float n = 1.0f - std::fabs(gradientNoise(seed + uint32_t(i) * 7919u, x * freq, y * freq));
        n *= n;
        n *= weight;
        // A value of 0.3 lets the next octave through at 0.6, and anything from 0.5 up lets it
        // through whole.
        weight = std::fmin(1.0f, n * 2.0f);
        sum += n * amp;
        norm += amp;
        amp *= 0.5f;
        freq *= 2.0f;
    }
    return sum / norm;
}

}  // namespace assetgen
