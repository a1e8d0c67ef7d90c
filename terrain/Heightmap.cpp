#include "terrain/Heightmap.h"

#include <algorithm>
#include <cstdlib>


namespace {

struct Field {
    uint16_t* samples;
    int size;   // N: the generator's period
    int pitch;  // W = N + 1

    uint16_t& at(int x, int z) const { return samples[static_cast<size_t>(z) * pitch + x]; }
    int wrap(int v) const { return (v % size + size) % size; }
};

struct Noise {
    int (*random)();
    float amplitude;

    // Results outside 0 .. 65535 wrap around: the first passes, whose
    // amplitude exceeds the sample range, rely on it.
    uint16_t operator()(int avg) const {
        double value = avg - amplitude / 2.0 + (random() / 32767.0) * amplitude;
        return static_cast<uint16_t>(static_cast<int32_t>(value));
    }
};

void squarePass(const Field& g, int step, const Noise& noise) {
    int half = step / 2;
    for (int x = 0; x < g.size; x += step) {
        for (int z = 0; z < g.size; z += step) {
            int x2 = (x + step) % g.size, z2 = (z + step) % g.size;
            int avg = (g.at(x, z) + g.at(x2, z) + g.at(x, z2) + g.at(x2, z2)) / 4;
            g.at(x + half, z + half) = noise(avg);
        }
    }
}

void diamondPass(const Field& g, int step, const Noise& noise) {
    int half = step / 2;
    for (int x = 0; x < g.size; x += step) {
        for (int z = 0; z < g.size; z += step) {
            int x2 = (x + step) % g.size, z2 = (z + step) % g.size;
            int xm = g.wrap(x - half), zm = g.wrap(z - half);
            g.at(x + half, z) =
                noise((g.at(x, z) + g.at(x2, z) + g.at(x + half, zm) + g.at(x + half, z + half)) / 4);
            g.at(x, z + half) =
                noise((g.at(x, z) + g.at(x, z2) + g.at(xm, z + half) + g.at(x + half, z + half)) / 4);
        }
    }
}

}  // namespace

int toRandomRange(int value) {
    // RAND_MAX + 1 is a power of two, so this keeps the generator's top bits.
    constexpr unsigned divisor = (static_cast<unsigned>(RAND_MAX) + 1u) / 32768u;
    return static_cast<int>(static_cast<unsigned>(value) / divisor);
}

int standardRandom() { return toRandomRange(std::rand()); }

void diamondSquare(uint16_t* heightmap, int mapSize, int (*random)()) {
    if (!heightmap || mapSize < 1) return;
    Field g{heightmap, mapSize, mapSize + 1};
    Noise noise{random ? random : standardRandom, static_cast<float>(mapSize) * 250.0f};
    for (int step = mapSize; step > 0; step /= 2) {
        squarePass(g, step, noise);
        diamondPass(g, step, noise);
        noise.amplitude /= 2;
    }
}

float heightAtSamples(const uint16_t* heightmap, int vertsPerSide, float x, float z, int radius,
                      const HeightScale& heights) {
    if (!heightmap || vertsPerSide < 2) return 0;
    int n = vertsPerSide - 1;
    float fx = x + vertsPerSide / 2;
    float fz = z + vertsPerSide / 2;
    // Written so that a position that is not a number lands outside too.
    if (!(fx >= 0 && fz >= 0 && fx <= n && fz <= n)) return 0;
    auto h = [&](int i, int j) { return static_cast<float>(heightmap[static_cast<size_t>(j) * vertsPerSide + i]); };
    // The far edge belongs to the last cell, so that ix + 1 stays on the map.
    int ix = fx == n ? n - 1 : static_cast<int>(fx);
    int iz = fz == n ? n - 1 : static_cast<int>(fz);
    float ax = fx - ix, az = fz - iz;
    float est = h(ix, iz) + ax * (h(ix + 1, iz) - h(ix, iz)) + az * (h(ix, iz + 1) - h(ix, iz));
    int cx = static_cast<int>(fx + 0.5f), cz = static_cast<int>(fz + 0.5f);
    // A radius wider than the map searches the whole map; the bound keeps
    // the sums below from overflowing.
    radius = std::min(radius, vertsPerSide);
    if (radius >= 0) {
        for (int j = std::max(0, cz - radius); j <= cz + radius && j < vertsPerSide; ++j)
            for (int i = std::max(0, cx - radius); i <= cx + radius && i < vertsPerSide; ++i)
                est = std::max(est, h(i, j));
    }
    return heights.worldOfSample(est);
}
