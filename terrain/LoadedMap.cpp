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

void LoadedMap::clear() { *this = LoadedMap(); }

void LoadedMap::extendDataOverNoData() {
    if (dataMask.size() != sampleCount() || !heights) return;
    const size_t W = size_t(side());
    // Rows are independent: shared out among the build's threads.
    std::vector<uint8_t> rowHasData(W, 0);
    parallelForRanges(int(W), [&](int begin, int end) {
        for (size_t z = size_t(begin); z < size_t(end); ++z) {
            const uint8_t* mask = &dataMask[z * W];
            if (std::none_of(mask, mask + W, [](uint8_t m) { return m != 0; })) continue;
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
