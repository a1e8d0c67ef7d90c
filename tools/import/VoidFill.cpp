/*
 * Averages the valid samples into ever coarser levels down to 1 x 1, then walks back up, giving
 * each empty sample a value interpolated from the level above. The weights travel with the values
 * and decide which samples count on the way down and which are replaced on the way up. The
 * caller's grid is written only at the end, and only in its holes.
 */
#include "VoidFill.h"

#include <algorithm>

namespace vimport {

namespace {

struct Level {
    int width = 0, height = 0;
    std::vector<float> value;   // weighted mean of the valid samples below
    std::vector<float> weight;  // share of the block that was valid, capped at 1
};

// Halves a level: each coarse sample is the weighted mean of its 2 x 2 block.
Level coarser(const Level& fine) {
    Level c;
    c.width = (fine.width + 1) / 2;
    c.height = (fine.height + 1) / 2;
    c.value.assign(size_t(c.width) * c.height, 0.0f);
    c.weight.assign(size_t(c.width) * c.height, 0.0f);
    for (int z = 0; z < c.height; ++z) {
        for (int x = 0; x < c.width; ++x) {
            double sum = 0, w = 0;
            for (int dz = 0; dz < 2; ++dz) {
                for (int dx = 0; dx < 2; ++dx) {
                    int fx = 2 * x + dx, fz = 2 * z + dz;
                    // An odd size leaves the last block short: width 5 gives 3 coarse columns, the
                    // last fed by fine column 4 alone.
                    if (fx >= fine.width || fz >= fine.height) continue;
                    size_t i = size_t(fz) * fine.width + fx;
                    sum += double(fine.value[i]) * fine.weight[i];
                    w += fine.weight[i];
                }
            }
            size_t o = size_t(z) * c.width + x;
            c.value[o] = w > 0 ? float(sum / w) : 0.0f;
            // Weights start as 0 or 1, so one valid sample in four already gives 1 and the mean
            // stands unblended.
            c.weight[o] = float(std::min(1.0, w));
        }
    }
    return c;
}

// Coarse value at fine sample (x, z), bilinear between coarse sample centres.
float upsampled(const Level& c, int x, int z) {
    auto coord = [](int v, int n, int& i0, float& t) {
        // Centres are half a sample off between levels: v = 3 maps to 1.25, so i0 = 1 and t =
        // 0.25; v = 0 gives -0.25, clamped to the edge.
        float f = std::clamp((v - 0.5f) * 0.5f, 0.0f, float(n - 1));
        i0 = std::min(int(f), n - 1);
        t = f - i0;
    };
    int x0, z0;
    float tx, tz;
    coord(x, c.width, x0, tx);
    coord(z, c.height, z0, tz);
    int x1 = std::min(x0 + 1, c.width - 1), z1 = std::min(z0 + 1, c.height - 1);
    auto at = [&](int ix, int iz) { return c.value[size_t(iz) * c.width + ix]; };
    float a = at(x0, z0) + (at(x1, z0) - at(x0, z0)) * tx;
    float b = at(x0, z1) + (at(x1, z1) - at(x0, z1)) * tx;
    return a + (b - a) * tz;
}

// Completes a level from the (already complete) coarser one.
void pull(Level& fine, const Level& c) {
    for (int z = 0; z < fine.height; ++z) {
        for (int x = 0; x < fine.width; ++x) {
            size_t i = size_t(z) * fine.width + x;
            float w = fine.weight[i];
            if (w >= 1.0f) continue;
            fine.value[i] = w * fine.value[i] + (1.0f - w) * upsampled(c, x, z);
            fine.weight[i] = 1.0f;
        }
    }
}

}  // namespace

size_t fillVoids(std::vector<float>& values, const std::vector<uint8_t>& valid, int width, int height) {
    size_t holes = size_t(std::count(valid.begin(), valid.end(), uint8_t(0)));
    // Past this point at least one sample is valid, so the 1 x 1 top has weight 1 and pull has
    // something to start from.
    if (holes == 0 || holes == valid.size()) return 0;

    std::vector<Level> pyramid(1);
    pyramid[0].width = width;
    pyramid[0].height = height;
    pyramid[0].value = values;
    pyramid[0].weight.resize(valid.size());
    for (size_t i = 0; i < valid.size(); ++i) {
        pyramid[0].weight[i] = valid[i] ? 1.0f : 0.0f;
        // Zeroed because a NaN here would survive multiplication by weight 0 and spread through
        // the sums.
        if (!valid[i]) pyramid[0].value[i] = 0.0f;
    }
    while (pyramid.back().width > 1 || pyramid.back().height > 1) pyramid.push_back(coarser(pyramid.back()));
    // Starts at the second coarsest level and goes finer, since pull reads a completed coarser
    // one.
    for (size_t k = pyramid.size() - 1; k-- > 0;) pull(pyramid[k], pyramid[k + 1]);

    for (size_t i = 0; i < valid.size(); ++i)
        if (!valid[i]) values[i] = pyramid[0].value[i];
    return holes;
}

}  // namespace vimport
