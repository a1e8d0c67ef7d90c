#pragma once
// The georeference of the map on screen: read from NAME.vrt when terloadmap
// has built NAME.raw, dropped as soon as another map replaces it.
#include <string>

#include "terrain/Georeference.h"

// After a heightmap command: when the terrain holds a new map read from
// `heightmapPath` (the file as opened), look for its VRT. A missing VRT
// means world units only; a broken one gets an "ERROR: " line naming it; one
// without coordinates gives heights in metres only, or nothing, and says so.
void attachGeoreference(const std::string& heightmapPath);

// The georeference of the terrain's current map, or null. Latitude and
// longitude only where it is `placed`.
const Georeference* currentGeoreference();
