#include "terrain/LoadedMap.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/LargeBlock.h"
#include "terrain/BuildThreads.h"

LoadedMap::~LoadedMap() { releaseLargeBlock(heights); }

LoadedMap::LoadedMap(LoadedMap&& other) noexcept { *this = std::move(other); }

LoadedMap& LoadedMap::operator=(LoadedMap&& other) noexcept {
    if (this == &other) return *this;
    releaseLargeBlock(heights);
    name = std::move(other.name);
    path = std::move(other.path);
    size = std::exchange(other.size, 0);
    heights = std::exchange(other.heights, nullptr);
    verticalScale = std::exchange(other.verticalScale, 1.0f);
    water = std::exchange(other.water, WaterLevels{});
    dataMask = std::exchange(other.dataMask, {});
    drawnMinX = std::exchange(other.drawnMinX, 0);
    drawnMinZ = std::exchange(other.drawnMinZ, 0);
    drawnMaxX = std::exchange(other.drawnMaxX, -1);
    drawnMaxZ = std::exchange(other.drawnMaxZ, -1);
    georeference = std::move(other.georeference);
    baseMap = std::exchange(other.baseMap, kStandardBaseMap);
    return *this;
}

bool LoadedMap::allocate(int mapSize) {
    clear();
    size = mapSize;
    heights = static_cast<uint16_t*>(allocateLargeBlock(sampleCount() * sizeof(uint16_t)));
    if (!heights) size = 0;
    return heights != nullptr;
}

void LoadedMap::findBounds() {
    const int w = side();
    drawnMinX = drawnMinZ = w;
    drawnMaxX = drawnMaxZ = -1;
    water.rects.clear();
    for (WaterBody& b : water.bodies) {
        b.minX = b.minZ = w;
        b.maxX = b.maxZ = -1;
    }
    if (size <= 0 || !heights) return;
    if (water.ids.size() != sampleCount()) water.ids.clear();
    if (dataMask.empty() && water.ids.empty()) {
        drawnMinX = drawnMinZ = 0;
        drawnMaxX = drawnMaxZ = w - 1;
        return;
    }
    for (int z = 0; z < w; ++z)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(z) * size_t(w) + size_t(x);
            const uint16_t id = water.ids.empty() ? 0 : water.ids[i];
            if (id != 0) {
                WaterBody& b = water.bodies[id - 1];
                b.minX = std::min(b.minX, x), b.maxX = std::max(b.maxX, x);
                b.minZ = std::min(b.minZ, z), b.maxZ = std::max(b.maxZ, z);
            } else if (!isData(i)) {
                continue;
            }
            drawnMinX = std::min(drawnMinX, x), drawnMaxX = std::max(drawnMaxX, x);
            drawnMinZ = std::min(drawnMinZ, z), drawnMaxZ = std::max(drawnMaxZ, z);
        }
    if (water.ids.empty() || water.bodies.empty()) return;

    // The cells whose four corners lie on one body are its surface whole;
    // the shore's cells, with only some corners on water, are cut where the
    // ground crosses the level (terrain/SkyWater.cpp, makeWaterMesh).
    auto cellBody = [&](int cx, int cz) -> uint16_t {
        const size_t i = size_t(cz) * size_t(w) + size_t(cx);
        const uint16_t id = water.ids[i];
        return id != 0 && water.ids[i + 1] == id && water.ids[i + size_t(w)] == id &&
                       water.ids[i + size_t(w) + 1] == id
                   ? id
                   : 0;
    };
    // Runs of one body along each row of cells. Rows are not merged: a
    // run's sides then meet the pieces above and below it only at whole
    // samples, where the mesh gives it a vertex (terrain/SkyWater.cpp).
    for (int cz = 0; cz < size; ++cz)
        for (int cx = 0; cx < size;) {
            const uint16_t body = cellBody(cx, cz);
            if (body == 0) {
                ++cx;
                continue;
            }
            int end = cx + 1;
            while (end < size && cellBody(end, cz) == body) ++end;
            water.rects.push_back({body, cx, cz, end, cz + 1});
            cx = end;
        }
    std::stable_sort(water.rects.begin(), water.rects.end(),
                     [](const WaterRect& a, const WaterRect& b) { return a.body < b.body; });
    water.rects.shrink_to_fit();
}

void LoadedMap::clear() { *this = LoadedMap(); }

void LoadedMap::extendDataOverNoData() {
    if (dataMask.size() != sampleCount() || !heights) return;
    const size_t W = size_t(side());
    // The map's own water counts as what is there: a sea over nodata lies at
    // its level, and the nearest land must not be spread over it (the water
    // would then stand on invented ground).
    const bool withWater = water.fromFile && water.ids.size() == sampleCount();
    auto kept = [&](size_t i) { return dataMask[i] != 0 || (withWater && water.ids[i] != 0); };
    // Rows are independent: shared out among the build's threads.
    std::vector<uint8_t> rowHasData(W, 0);
    parallelForRanges(int(W), [&](int begin, int end) {
        std::vector<uint8_t> mask(W);
        for (size_t z = size_t(begin); z < size_t(end); ++z) {
            for (size_t x = 0; x < W; ++x) mask[x] = kept(z * W + x);
            if (std::none_of(mask.begin(), mask.end(), [](uint8_t m) { return m != 0; })) continue;
            rowHasData[z] = 1;
            uint16_t* row = &heights[z * W];
            // Each gap between data samples takes the nearer of the two ends.
            long left = -1, right = -1;
            for (long x = 0; x < long(W); ++x) {
                if (mask[x]) {
                    left = x;
                    continue;
                }
                if (right < x) {
                    right = x;
                    while (right < long(W) && !mask[right]) ++right;
                }
                const bool hasLeft = left >= 0, hasRight = right < long(W);
                row[x] = row[!hasLeft ? right : !hasRight ? left : (x - left <= right - x ? left : right)];
            }
        }
    });
    std::vector<size_t> rowsWithData;
    for (size_t z = 0; z < W; ++z)
        if (rowHasData[z]) rowsWithData.push_back(z);
    if (rowsWithData.empty() || rowsWithData.size() == W) return;
    // Rows without data: the nearest row with data, whole.
    size_t next = 0;
    for (size_t z = 0; z < W; ++z) {
        while (next + 1 < rowsWithData.size() && rowsWithData[next + 1] <= z) ++next;
        const size_t below = rowsWithData[next];
        if (below == z) continue;
        size_t from = below;
        if (below < z && next + 1 < rowsWithData.size()) {
            const size_t above = rowsWithData[next + 1];
            from = z - below <= above - z ? below : above;
        }
        std::memcpy(&heights[z * W], &heights[from * W], W * sizeof(uint16_t));
    }
}

bool LoadedMap::holdsData(int x, int z, int sideLength) const {
    if (dataMask.size() != sampleCount()) return true;
    const size_t W = size_t(side());
    for (int t = 0; t <= sideLength; ++t) {
        const uint8_t* row = &dataMask[size_t(z + t) * W + size_t(x)];
        if (std::any_of(row, row + sideLength + 1, [](uint8_t m) { return m != 0; })) return true;
    }
    return false;
}
