// Measuring on the map: the distance between two points, the elevation
// profile of the last measure or of a loaded track, and its files.
#include <string>

#include "app/AppState.h"
#include "app/Measure.h"
#include "app/commands/CommandShapes.h"
#include "console/Console.h"
#include "terrain/Georeference.h"
#include "terrain/Terrain.h"

namespace {

constexpr int ParamFloat = Console::ParamFloat;
constexpr int ParamString = Console::ParamString;

void measure(Terrain& terrain, std::string* p) {
    const double a = toDouble(p[0]), b = toDouble(p[1]), c = toDouble(p[2]), d = toDouble(p[3]);
    const Georeference& geo = terrain.Map().georeference;
    if (!geo.placed) {
        // Without a place on the Earth the four numbers are world X and Z.
        measureWorld(terrain, a, b, c, d);
        return;
    }
    double x0 = 0, z0 = 0, x1 = 0, z1 = 0;
    if (!(a >= -90 && a <= 90 && c >= -90 && c <= 90) || !latLonToWorld(geo, a, b, x0, z0) ||
        !latLonToWorld(geo, c, d, x1, z1)) {
        Console::Print("ERROR: Measure: a point lies at no place of the map's coordinates\n");
        return;
    }
    measureWorld(terrain, x0, z0, x1, z1);
}

TerrainCommand cmdmeasure("measure",
                          {{"fLat1", ParamFloat}, {"fLon1", ParamFloat}, {"fLat2", ParamFloat}, {"fLon2", ParamFloat}},
                          measure, WithoutMap::Refuse);

TerrainCommand cmdprofile("profile", {{"sTrackName", ParamString, true}},
                          [](Terrain& terrain, std::string* p) { showProfile(terrain, &p[0]); }, WithoutMap::Refuse);

FunctionCommand cmdprofilesave("profilesave", {{"sFilename", ParamString}},
                               [](std::string* p) { saveProfile(p[0]); });

ToggleCommand cmddrawprofile("drawprofile", "Profile panel", [] { return &AppState.profile.shown; });

}  // namespace
