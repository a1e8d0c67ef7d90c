/*
 * Gives the height of the ground or water surface at a world position, from the map's samples, its
 * water bodies and its mask of drawn samples. surfaceHeight starts from the ground, moves to the
 * nearest drawn sample if its own is not drawn, and raises the result to the highest water around.
 * The level functions turn a body's stored sample into world height through the HeightScale. The
 * map is only read.
 */
#include "terrain/WaterSurface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "terrain/Heightmap.h"

namespace {
// Rounds a level up to the next sample but never down: 12.6 gives 13, while 12.3 stays 12.3. The
// sea is kept in world units and is converted to samples.
double drawnSample(const LoadedMap& map, const WaterBody& body) {
    if (body.isSea()) return double(map.water.sea) * HeightmapFormat::SamplesPerWorldUnit;
    return std::max(body.sample, std::round(body.sample));
}
}  // namespace

float waterBodyLevel(const LoadedMap& map, const HeightScale& heights, const WaterBody& body) {
    if (body.isSea()) return heights.world(map.water.sea);
    return heights.worldOfSample(float(drawnSample(map, body)));
}

// Entry i belongs to body i, as in waterBodyLevels. A body at sample 12.6 is drawn at 13 and has
// its bottom at 12.
std::vector<float> waterBottomLevels(const LoadedMap& map, const HeightScale& heights) {
    std::vector<float> levels;
    levels.reserve(map.water.bodies.size());
    for (const WaterBody& b : map.water.bodies) levels.push_back(heights.worldOfSample(float(drawnSample(map, b) - 1)));
    return levels;
}

std::vector<float> waterBodyLevels(const LoadedMap& map, const HeightScale& heights) {
    std::vector<float> levels;
    levels.reserve(map.water.bodies.size());
    for (const WaterBody& b : map.water.bodies) levels.push_back(waterBodyLevel(map, heights, b));
    return levels;
}

namespace {

// Sample coordinates of world (x, z), as heightAtSamples takes them.
bool nearestSample(const LoadedMap& map, float x, float z, int& cx, int& cz) {
    const int w = map.side();
    const float fx = x + float(w / 2), fz = z + float(w / 2);
    // The negated test also refuses NaN, which must not reach the conversion to int.
    if (!(fx >= 0 && fz >= 0 && fx <= float(map.size) && fz <= float(map.size))) return false;
    cx = std::min(int(fx + 0.5f), map.size);
    cz = std::min(int(fz + 0.5f), map.size);
    return true;
}

bool drawnAt(const LoadedMap& map, int x, int z) {
    return map.isDrawn(size_t(z) * size_t(map.side()) + size_t(x));
}

// The nearest drawn sample to (cx, cz): inside the drawn part's bounds it
// is searched in growing squares; the part outside the raster is mostly a
// band along the map's sides, whose nearest data lies straight across.
bool nearestDrawn(const LoadedMap& map, int& cx, int& cz) {
    // Empty bounds mean nothing is drawn; std::clamp also needs its low bound no higher than its
    // high one.
    if (map.drawnMaxX < map.drawnMinX || map.drawnMaxZ < map.drawnMinZ) return false;
    // The search starts from the position moved straight onto the bounds, and the distances below
    // are measured from there.
    const int tx = std::clamp(cx, map.drawnMinX, map.drawnMaxX), tz = std::clamp(cz, map.drawnMinZ, map.drawnMaxZ);
    for (int r = 0; r <= kSurfaceSearch; ++r) {
        int best = -1, bestX = 0, bestZ = 0;
        for (int dz = -r; dz <= r; ++dz)
            for (int dx = -r; dx <= r; ++dx) {
                // Visits only the edge of the square, as its inside was covered by the smaller r.
                if (std::max(std::abs(dx), std::abs(dz)) != r) continue;
                const int x = tx + dx, z = tz + dz;
                if (x < 0 || z < 0 || x > map.size || z > map.size || !drawnAt(map, x, z)) continue;
                // Ranks samples within this ring: at r = 1 a straight neighbour scores 1 and a
                // corner 2. The first ring with a hit ends the search.
                const int d = dx * dx + dz * dz;
                if (best < 0 || d < best) best = d, bestX = x, bestZ = z;
            }
        if (best >= 0) {
            cx = bestX, cz = bestZ;
            return true;
        }
    }
    return false;
}

}  // namespace

// `level` is written only when true is returned.
bool waterLevelAt(const LoadedMap& map, const HeightScale& heights, float x, float z, float& level) {
    int cx, cz;
    if (map.water.ids.empty() || !nearestSample(map, x, z, cx, cz)) return false;
    const WaterBody* b = map.water.bodyAt(size_t(cz) * size_t(map.side()) + size_t(cx));
    if (!b) return false;
    level = waterBodyLevel(map, heights, *b);
    return true;
}

float surfaceHeight(const LoadedMap& map, const HeightScale& heights, float x, float z, int radius, bool water) {
    const int w = map.side();
    const float ground = heightAtSamples(map.heights, w, x, z, radius, heights);
    if (!map.heights || (map.dataMask.empty() && map.water.ids.empty())) return ground;
    int cx, cz;
    if (!nearestSample(map, x, z, cx, cz)) return ground;
    if (!drawnAt(map, cx, cz)) {
        if (!nearestDrawn(map, cx, cz)) return ground;
        // Recurs once at most: the whole coordinates lead back to the same sample, which is drawn,
        // so the next call passes this test.
        return surfaceHeight(map, heights, float(cx - w / 2), float(cz - w / 2), radius, water);
    }
    float surface = ground;
    if (!water || map.water.ids.empty()) return surface;
    // Keeps a negative radius at the one sample and stops a huge one from overflowing the loop
    // bounds.
    const int r = std::clamp(radius, 0, w);
    for (int j = std::max(0, cz - r); j <= cz + r && j < w; ++j)
        for (int i = std::max(0, cx - r); i <= cx + r && i < w; ++i)
            if (const WaterBody* b = map.water.bodyAt(size_t(j) * size_t(w) + size_t(i)))
                surface = std::max(surface, waterBodyLevel(map, heights, *b));
    return surface;
}
