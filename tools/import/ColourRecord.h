#pragma once
// What the base map is coloured by, as the georeferencing VRT keeps it for
// the viewer's legend (base/MapColours.h): the tint's stops at the metres
// they fell on in this map, or a ramp's colours over the map's own heights.
#include "BaseMap.h"
#include "Georeference.h"
#include "base/MapColours.h"

namespace vimport {

struct ColourChoice {
    bool drape = false;              // an image lies over the painted colours
    const ColourRamp* ramp = nullptr;
    double minMetres = 0, maxMetres = 0;  // the map's heights, for a ramp
    bool lakes = false;                   // the map has lakes (painted as water by the tint)
};

MapColours::Record colourRecord(const assetgen::Heightmap& map, const BaseMapStyle& style,
                                const MapPlacement& placement, const ColourChoice& choice);

}  // namespace vimport
