// Hydraulic erosion by simulated rain drops, and a talus pass that lets
// over-steep slopes slump. Heights are in world units, one unit per sample.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Heightmap.h"
#include "Noise.h"

namespace assetgen {

namespace {

struct Gradient {
    float height, gx, gz;
};

// Reads the samples at ix + 1 and iz + 1, so x and z must be at least 0 and below side - 1. With 2
// on the left corners, 4 on the right ones and fx = 0.25, the height is 2.5, gx is 2 and gz is 0.
Gradient sampleGradient(const std::vector<float>& f, int side, float x, float z) {
    int ix = int(x), iz = int(z);
    float fx = x - ix, fz = z - iz;
    size_t i = size_t(iz) * side + ix;
    float h00 = f[i], h10 = f[i + 1], h01 = f[i + side], h11 = f[i + side + 1];
    Gradient g;
    g.gx = (h10 - h00) * (1 - fz) + (h11 - h01) * fz;
    g.gz = (h01 - h00) * (1 - fx) + (h11 - h10) * fx;
    g.height = h00 * (1 - fx) * (1 - fz) + h10 * fx * (1 - fz) + h01 * (1 - fx) * fz + h11 * fx * fz;
    return g;
}

// Erosion takes material from a small disc so that drops carve smooth
// channels rather than single-sample pits.
struct Brush {
    std::vector<int> dx, dz;
    std::vector<float> w;
};

Brush makeBrush(int radius) {
    Brush b;
    float total = 0;
    for (int z = -radius; z <= radius; ++z)
        for (int x = -radius; x <= radius; ++x) {
            float d = std::sqrt(float(x * x + z * z));
            if (d > radius) continue;
            // The extra 0.5 keeps the rim above zero: for radius 2 the raw weight falls from 1 at
            // the centre to 0.2 at distance 2.
            float w = 1.0f - d / (radius + 0.5f);
            b.dx.push_back(x);
            b.dz.push_back(z);
            b.w.push_back(w);
            total += w;
        }
    // With the weights summing to 1, a whole brush removes exactly the requested amount, apart
    // from rounding.
    for (float& w : b.w) w /= total;
    return b;
}

}  // namespace

// Drops run one after another on the same field, so each follows the channels left by those before
// it, and their order affects the result.
void erode(std::vector<float>& f, int side, uint32_t seed, int droplets) {
    const float inertia = 0.05f, capacityFactor = 4.0f, minCapacity = 0.01f;
    const float depositRate = 0.3f, erodeRate = 0.3f, evaporate = 0.02f, gravity = 4.0f;
    const int lifetime = 30;
    const Brush brush = makeBrush(2);
    Rng rng(seed);

    for (int d = 0; d < droplets; ++d) {
        float x = rng.uniform() * (side - 2), z = rng.uniform() * (side - 2);
        float dirX = 0, dirZ = 0, speed = 1, water = 1, sediment = 0;
        for (int step = 0; step < lifetime; ++step) {
            int ix = int(x), iz = int(z);
            float fx = x - ix, fz = z - iz;
            Gradient g = sampleGradient(f, side, x, z);
            // Steers against the gradient, keeping 5 per cent of the old direction; normalising
            // below makes every step one sample long.
            dirX = dirX * inertia - g.gx * (1 - inertia);
            dirZ = dirZ * inertia - g.gz * (1 - inertia);
            float len = std::sqrt(dirX * dirX + dirZ * dirZ);
            // Flat ground gives no direction, and dividing by this length would fail.
            if (len < 1e-6f) break;
            dirX /= len;
            dirZ /= len;
            float nx = x + dirX, nz = z + dirZ;
            // Must precede the next sampleGradient call, which reads one sample beyond nx and nz.
            if (nx < 0 || nz < 0 || nx >= side - 1 || nz >= side - 1) break;
            float dh = sampleGradient(f, side, nx, nz).height - g.height;
            // On a first step with dh = -0.5 this is 0.5 * 1 * 1 * 4 = 2. The minimum keeps some
            // capacity on nearly level ground.
            float capacity = std::max(-dh, minCapacity) * speed * water * capacityFactor;
            size_t i = size_t(iz) * side + ix;
            if (sediment > capacity || dh > 0) {
                // Drop sediment into the four corners around the drop.
                float amount = dh > 0 ? std::min(dh, sediment) : (sediment - capacity) * depositRate;
                sediment -= amount;
                f[i] += amount * (1 - fx) * (1 - fz);
                f[i + 1] += amount * fx * (1 - fz);
                f[i + side] += amount * (1 - fx) * fz;
                f[i + side + 1] += amount * fx * fz;
            } else {
                // Digging no deeper than the step down avoids pits: with capacity 2 and no
                // sediment, min(0.6, 0.5) = 0.5.
                float amount = std::min((capacity - sediment) * erodeRate, -dh);
                for (size_t b = 0; b < brush.w.size(); ++b) {
                    int bx = ix + brush.dx[b], bz = iz + brush.dz[b];
                    if (bx < 0 || bz < 0 || bx >= side || bz >= side) continue;
                    float& h = f[size_t(bz) * side + bx];
                    // Stops a positive height from going below zero; only what was really taken
                    // becomes sediment.
                    float take = std::min(h, amount * brush.w[b]);
                    h -= take;
                    sediment += take;
                }
            }
            speed = std::sqrt(std::max(0.0f, speed * speed + dh * gravity));
            water *= 1 - evaporate;
            x = nx;
            z = nz;
        }
    }
}

void slump(std::vector<float>& f, int side, float talus, int passes) {
    // Moves are collected here and applied after the scan, so a pass does not depend on the order
    // in which samples are visited.
    std::vector<float> delta(f.size());
    const int ox[4] = {1, -1, 0, 0}, oz[4] = {0, 0, 1, -1};
    for (int p = 0; p < passes; ++p) {
        std::fill(delta.begin(), delta.end(), 0.0f);
        for (int z = 1; z < side - 1; ++z)
            for (int x = 1; x < side - 1; ++x) {
                size_t i = size_t(z) * side + x;
                for (int k = 0; k < 4; ++k) {
                    size_t j = size_t(z + oz[k]) * side + (x + ox[k]);
                    float diff = f[i] - f[j];
                    if (diff > talus) {
                        // An eighth per neighbour, so even four steep sides take at most half the
                        // excess in one pass. With talus 1, a difference of 3 moves 0.25.
                        float move = (diff - talus) * 0.125f;
                        delta[i] -= move;
                        delta[j] += move;
                    }
                }
            }
        for (size_t i = 0; i < f.size(); ++i) f[i] += delta[i];
    }
}

}  // namespace assetgen
