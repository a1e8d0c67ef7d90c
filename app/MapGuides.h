#pragma once
// What the scale bar, the compass and the legend show, worked out without a
// window: the ground under the screen's centre and how much of it a pixel
// spans there, a round length for the bar, where north lies on the screen,
// and the rows of the colour legend. The drawing is app/MapOverlays.
#include <cstdint>
#include <string>
#include <vector>

#include "base/MapColours.h"

#include "terrain/HeightScale.h"

class Camera;
struct Georeference;
struct LoadedMap;

// The ground as drawn: the map's full-resolution heights under `heights`,
// and the water plane over them where the water is drawn.
struct DrawnGround {
    const LoadedMap& map;
    HeightScale heights;
    bool water = true;
};

// Where the ray through the screen's centre first meets the ground (the
// map's full-resolution heights), within the camera's far distance.
struct CentreGround {
    bool found = false;
    double x = 0, y = 0, z = 0;
    double distance = 0;  // along the view direction, world units
};
CentreGround groundAtCentre(const Camera& camera, const DrawnGround& ground);

// How far apart on the ground two points one pixel apart along the screen's
// row through its centre lie, measured level at the centre's ground point:
// the distance a scale bar on a map stands for. In metres over the ground
// on a map placed on the Earth (`metres`), else in world units.
struct GroundScale {
    bool known = false;
    bool metres = false;
    double perPixel = 0;
    CentreGround centre;
};
GroundScale groundScaleAtCentre(const Camera& camera, const DrawnGround& ground, const Georeference* geo);

// The largest length of the 1, 2, 5 times a power of ten series at most
// `most`; 0 for a `most` that is not a positive finite number.
double roundLengthAtMost(double most);

struct ScaleBar {
    bool shown = false;
    double length = 0;  // metres or world units
    double pixels = 0;  // on the screen
    char label[32] = "";
};
// The bar for `scale` no longer than `mostPixels`: "500 m", "2 km",
// "0.2 m", or "50 units" on a map without a place.
ScaleBar chooseScaleBar(const GroundScale& scale, double mostPixels);

// North as the compass shows it: the direction of north on the ground at
// the screen's centre (the point under the eye when the centre shows sky),
// turned as the camera heads, the ground seen tilted by the pitch: `x`
// right and `y` up on the screen, (0, 1) looking north straight down. Its
// up part is held to at least kLeastTilt of its length, so that a
// level view still reads.
struct CompassNeedle {
    bool known = false;
    double x = 0, y = 1;
    double tilt = 1;  // how much the ground's disc is squashed on the screen
};
constexpr double kLeastTilt = 0.35;
// `ground` is groundAtCentre's answer for the same camera.
CompassNeedle northOnScreen(const Camera& camera, const Georeference* geo, const CentreGround& ground);

// The colour legend of the loaded map, highest height first; `message`
// instead says why there is none.
struct LegendRow {
    double metres = 0;
    uint8_t r = 0, g = 0, b = 0;
    bool water = false;  // the one colour under the water plane
};
struct Legend {
    std::vector<LegendRow> rows;
    std::string title;    // "Height" above the rows
    std::string note;     // under them: how the colours were found, when it needs saying
    std::string message;  // no legend: why
};
// At most this many height rows are drawn; a longer record is thinned
// evenly, its lowest and highest stops kept.
constexpr int kMostLegendRows = 12;
Legend legendFor(const LoadedMap* map);
// The rows of a record.
Legend legendOfRecord(const MapColours::Record& record);
// The default tint's stops over land from `lowMetres` to `highMetres` (at
// least HeightTint::kLeastSpanMetres apart), as the importer paints it.
MapColours::Record defaultTintRecord(double lowMetres, double highMetres, bool water);
