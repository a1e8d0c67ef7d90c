/*
 * Keeps one georeference tied to the map it was loaded for. attachGeoreference clears the shared
 * state, then fills it only when the terrain has a map and the file beside it loads as valid.
 * currentGeoreference checks that tie at every call, so nobody has to detach when the map changes.
 */
#include "app/MapGeoreference.h"

#include "app/AppState.h"
#include "base/FileLookup.h"
#include "console/Console.h"
#include "terrain/Terrain.h"

namespace {

struct Attached {
    Georeference geo;
    // Only compared with the current terrain's address, not read through.
    const Terrain* terrain = nullptr;
    unsigned mapSerial = 0;
};

Attached& attached() {
    static Attached state;
    return state;
}

}  // namespace

void attachGeoreference(const std::string& heightmapPath) {
    Attached& a = attached();
    // Cleared first, so each early return below leaves no georeference from the previous map.
    a.geo = Georeference();
    a.terrain = nullptr;
    const Terrain* terrain = AppState.terrain.get();
    if (!terrain || !terrain->HasMap()) return;
    FoundFile vrt = findFileIgnoringCase(georeferenceFileFor(heightmapPath));
    if (vrt.result == FileLookup::Missing) return;
    if (vrt.result == FileLookup::Ambiguous) {
        Console::Print(ambiguousNameMessage(vrt.path));
        return;
    }
    std::string error;
    Georeference geo = loadGeoreference(vrt.path, terrain->vertsPerSide - 1, error);
    if (!geo.valid) {
        if (error.empty())
            Console::Print("Georeference " + vrt.path + " has no coordinates and no height unit: world units only\n");
        else
            Console::Print(error);
        return;
    }
    if (geo.placed)
        Console::Print("Georeference " + vrt.path + " loaded\n");
    else
        Console::Print("Georeference " + vrt.path + " loaded: heights in metres, no coordinates\n");
    a.geo = std::move(geo);
    a.terrain = terrain;
    a.mapSerial = terrain->mapSerial;
}

const Georeference* currentGeoreference() {
    const Attached& a = attached();
    const Terrain* terrain = AppState.terrain.get();
    // The address alone would not tell a new map in the same Terrain object; the serial is
    // compared for that.
    if (!a.geo.valid || !terrain || terrain != a.terrain || terrain->mapSerial != a.mapSerial || !terrain->HasMap())
        return nullptr;
    return &a.geo;
}
