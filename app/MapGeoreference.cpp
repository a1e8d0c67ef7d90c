/*
 * Asks the terrain afresh on each call, so nothing here outlives a map change.
 */
#include "app/MapGeoreference.h"

#include "app/AppState.h"
#include "terrain/Terrain.h"

const Georeference* currentGeoreference() {
    const Terrain* terrain = AppState.terrain.get();
    if (!terrain || !terrain->HasMap()) return nullptr;
    return terrain->Map().placement();
}
