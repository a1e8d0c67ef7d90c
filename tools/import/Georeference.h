#pragma once
// The georeferencing file written beside a heightmap: a GDAL VRT that reads
// the raw file itself, so that GDAL tools (gdalinfo, gdallocationinfo, QGIS)
// see where the map lies and how high in metres, and the viewer finds its
// real coordinates.
#include <string>

#include "base/MapColours.h"

namespace vimport {

struct MapPlacement {
    std::string rawFileName;  // the heightmap, relative to the VRT (beside it)
    int mapSize = 0;          // N: the raw file holds (N + 1)^2 samples
    bool placed = false;      // geoTransform holds the map's position
    // Raw sample (x, z) is VRT pixel (x, z); rows run south to north, so the
    // pixel height is positive and the origin is the south-west corner.
    double geoTransform[6] = {0, 1, 0, 0, 0, 1};
    std::string srsWkt;       // "" when the source had no reference system
    std::string axisMapping;  // the SRS's data axis to SRS axis mapping, "1,2" or "2,1"
    double scale = 1, offset = 0;  // metres above sea level = sample * scale + offset
    bool metres = false;      // the heights are metres (else the source's own unit)
    // NAME.mask beside the VRT (one byte a sample, 255 data, 0 none), given
    // to GDAL as the band's mask: "" for none.
    std::string maskFileName;
    // What the base map is coloured by (base/MapColours.h), for the viewer's
    // legend: a metadata domain of its own, which GDAL keeps apart from the
    // band's.
    MapColours::Items colours;
};

// The VRT carries the geotransform and the coordinate system together or
// not at all: either alone does not say where the map lies, and the viewer
// reads a VRT without them as heights only.
bool vrtPlacesTheMap(const MapPlacement& p);

// The VRT's XML text.
std::string placementVrt(const MapPlacement& p);

}  // namespace vimport
