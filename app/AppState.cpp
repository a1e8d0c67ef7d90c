/*
 * Defines the global state record where Terrain is complete, as destroying its unique_ptr
 * requires.
 */
#include "app/AppState.h"

#include "terrain/Terrain.h"

AppStateRecord AppState;

AppStateRecord::AppStateRecord() = default;
AppStateRecord::~AppStateRecord() = default;
