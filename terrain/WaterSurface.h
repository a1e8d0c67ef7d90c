#pragma once
// The surface the eye stands over on a map with masks: the ground where the
// map has data, the water where it has water (whichever is higher), and
// beyond both the surface at the nearest sample that has either. GL-free.
#include <vector>

#include "terrain/HeightScale.h"
#include "terrain/LoadedMap.h"

// World height of each of the map's water bodies as drawn: the sea at the
// map's water plane, the others at their level, never under the samples
// their flat was stored on (which the level rounds to), so that the water
// does not sink into the flat it covers.
float waterBodyLevel(const LoadedMap& map, const HeightScale& heights, const WaterBody& body);
std::vector<float> waterBodyLevels(const LoadedMap& map, const HeightScale& heights);
// Where the water's bottom is drawn (terrain/SkyWater.h): one sample step
// under each body's level, under the flat the level lies on, so that the
// ground along the water's edge stands over it.
std::vector<float> waterBottomLevels(const LoadedMap& map, const HeightScale& heights);

// The higher of the ground (as heightAtSamples finds it with `radius`) and
// the water among the (2 radius + 1)^2 samples around the nearest one, at
// world (x, z). Where the nearest sample is neither data nor water, the
// same at the nearest sample that is (looked for within the drawn part's
// bounds, then up to kSurfaceSearch samples around); the ground itself
// when there is none near. A map without masks gives the ground. Without
// `water` the water is left out (the ground still found beside it).
constexpr int kSurfaceSearch = 64;
float surfaceHeight(const LoadedMap& map, const HeightScale& heights, float x, float z, int radius,
                    bool water = true);

// The level of the water at the nearest sample to world (x, z), or false
// when there is none there (or the map has no water of its own).
bool waterLevelAt(const LoadedMap& map, const HeightScale& heights, float x, float z, float& level);
