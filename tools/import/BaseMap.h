#pragma once
// A base colour map for any heightmap, painted the way the default map's
// "test.tga" is: texel (i, j) of a size x size image covers the map around
// (x, z) = ((i + 0.5) N / size, (j + 0.5) N / size), image row j runs along z
// (the TGA writer stores it bottom-up, row 0 last), and the light comes from
// the sky's sun, so the texture lines up with the terrain and looks lit.
#include "Heightmap.h"
#include "Image.h"
#include "Options.h"
#include "base/HeightmapFormat.h"
#include "base/VerticalMapping.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vimport {

// Metres for a map whose heights and ground size are known.
struct GroundMetres {
    double across = 1;         // metres per world unit across
    double perSample = 0;      // metres = atZero + sample * perSample
    double atZero = 0;
    double latitude = 45;      // degrees, for the treeline
    double massElevation = 0;  // the map's mean height above sea level, for the treeline
    double metresAt(float worldHeight) const {
        return SampleMetres{perSample, atZero}.metresOf(HeightmapFormat::sampleOf(worldHeight));
    }
};

// A colour ramp in gdaldem color-relief's text format: "elevation R G B"
// lines (alpha and "nv" for nodata accepted), colours between the entries
// interpolated, the end colours beyond them.
struct ColourRamp {
    struct Stop {
        double metres;
        assetgen::Color colour;
    };
    std::vector<Stop> stops;  // sorted by metres
    assetgen::Color at(double metres) const;
};
// False with the line and cause in `error` for text that is not such a ramp.
bool parseColourRamp(const std::string& text, double minMetres, double maxMetres, ColourRamp& ramp,
                     std::string& error);

struct BaseMapStyle {
    // Data: the tint by height times the hillshade (below); Natural: kinds
    // of ground lit by the sky's sun. A ramp (--colors) comes before either.
    Look look = Look::Natural;
    float snowLine = 88.0f;  // world units where snow begins on gentle ground (heights in world units only)
    std::optional<GroundMetres> metres;  // colours by metres and degrees when known
    const ColourRamp* ramp = nullptr;    // colours from this ramp instead (needs metres)
    float verticalScale = 1;             // the viewer's F, for the light on the slopes it shows
    // 1 for each sample beyond the data (not terrain): painted a plain grey.
    const std::vector<uint8_t>* outside = nullptr;
    // 1 for each sample of a lake: the data look paints it in the water's
    // colour, as it paints the sea.
    const std::vector<uint8_t>* lakes = nullptr;
};

// RGB image. The data look: land tinted by its height within the map's own
// range of land heights (hypsometricTint, the range at least 100 m when the
// heights are metres), the sea (under the water plane) and the lakes a flat
// water colour,
// both times the hillshade. The natural look, with metres: sand within a few metres of sea level, forest and
// meadow, rock on steep slopes, bare alpine ground above a treeline that
// falls with latitude, snow on gentle ground above it; without: the same
// kinds by world units. A water tint below the water plane, hill shading
// and cast shadows either way.
assetgen::Image paintBaseMap(const assetgen::Heightmap& map, int size, const BaseMapStyle& style,
                             const ProgressFn& progress = {});

// The land's range of heights for the data look's tint, in world units: its
// lowest and highest sample above the water plane, not counting the part
// outside the data; at least HeightTint::kLeastSpanMetres high when the
// style has metres. `land` false: there is none, only water is painted.
struct TintRange {
    float low = 0, high = 1;
    bool land = false;
    float fraction(float height) const {
        return high > low ? std::clamp((height - low) / (high - low), 0.0f, 1.0f) : 0.0f;
    }
};
TintRange landRange(const assetgen::Heightmap& map, const BaseMapStyle& style);

// The colour of land at `fraction` of the way from the map's lowest land (0)
// to its highest (1): a hypsometric tint as on a printed relief map, green
// lowland, yellow-green, tan, brown, grey rock, near-white at the top.
assetgen::Color hypsometricTint(double fraction);
// The sea and every other surface under the water plane, unshaded.
extern const assetgen::Color kWaterColour;

// The light from the north-west that relief maps use: gdaldem hillshade's
// defaults.
constexpr double kShadeAzimuth = 315, kShadeAltitude = 45;

// gdaldem hillshade's value (1 .. 255; 1 in full shadow, about 181 on flat
// ground) for the middle of a 3 x 3 window of heights, given row by row from
// the north-west corner, `spacing` apart in the heights' own unit: Horn's
// gradient, a light from `azimuth` degrees clockwise from north and
// `altitude` degrees above the horizon, no cast shadows.
double hillshade(const float window[9], double spacing, double azimuth = kShadeAzimuth,
                 double altitude = kShadeAltitude);
// The same at map point (x, z) (in samples) of the heights as the viewer
// shows them (stretched by the vertical scale F), the window's neighbours
// `spacing` samples apart (at least one).
// Samples `outside` marks (when it is the map's size) count as level with
// (x, z): the data's edge is not shaded as a cliff.
double hillshadeAt(const assetgen::Heightmap& map, float x, float z, float spacing, float verticalScale,
                   const std::vector<uint8_t>* outside = nullptr);

// Metres above sea level where trees stop at this latitude, in mountains
// whose land lies `massElevation` metres high on average.
double treelineMetres(double latitude, double massElevation);

// The same picture with north at the top, as a person expects a map.
assetgen::Image northUp(const assetgen::Image& baseMap);

// Texels per side: the map size, at least 512 and at most 4096 (what any
// OpenGL driver takes as one texture).
int defaultBaseMapSize(int mapSize);

}  // namespace vimport
