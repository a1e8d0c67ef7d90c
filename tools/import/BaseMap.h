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
    float snowLine = 88.0f;  // world units where snow begins on gentle ground (heights in world units only)
    std::optional<GroundMetres> metres;  // colours by metres and degrees when known
    const ColourRamp* ramp = nullptr;    // colours from this ramp instead (needs metres)
    float verticalScale = 1;             // the viewer's F, for the light on the slopes it shows
    // 1 for each sample beyond the data (not terrain): painted a plain grey.
    const std::vector<uint8_t>* outside = nullptr;
};

// RGB image; with metres: sand within a few metres of sea level, forest and
// meadow, rock on steep slopes, bare alpine ground above a treeline that
// falls with latitude, snow on gentle ground above it; without: the same
// kinds by world units. A water tint below the water plane, hill shading
// and cast shadows either way.
assetgen::Image paintBaseMap(const assetgen::Heightmap& map, int size, const BaseMapStyle& style,
                             const ProgressFn& progress = {});

// Metres above sea level where trees stop at this latitude, in mountains
// whose land lies `massElevation` metres high on average.
double treelineMetres(double latitude, double massElevation);

// The same picture with north at the top, as a person expects a map.
assetgen::Image northUp(const assetgen::Image& baseMap);

// Texels per side: the map size, at least 512 and at most 4096 (what any
// OpenGL driver takes as one texture).
int defaultBaseMapSize(int mapSize);

}  // namespace vimport
