#pragma once
// The georeference of the map on screen, for the position line, the height
// figures and camgoto. It is the loaded map's own (terrain/LoadedMap.h):
// found with the map by its height source, gone with it.
#include "terrain/Georeference.h"

// The georeference of the terrain's current map, or null when there is no
// map or it has none. Latitude and longitude only where it is `placed`.
const Georeference* currentGeoreference();
