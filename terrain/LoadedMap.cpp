#include "terrain/LoadedMap.h"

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
