#include "terrain/LoadedMap.h"

#include <algorithm>
#include <utility>

#include "base/LargeBlock.h"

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
