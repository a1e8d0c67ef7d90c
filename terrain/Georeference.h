#pragma once
// Real coordinates of a loaded heightmap, from the GDAL VRT the importer
// writes beside it (NAME.vrt for NAME.raw): the map's coordinate system, its
// geotransform and the band's scale and offset (metres above sea level =
// sample * scale + offset). Raw sample (x, z) is VRT pixel (column x, row z);
// its ground position is the geotransform at the pixel's centre. A map made
// from a raster without coordinates has a VRT without geotransform: its
// heights are metres when the band's unit says so, and it has no place.
// GL-free.
#include <cstddef>
#include <string>

#include "base/MapColours.h"
#include "terrain/HeightScale.h"

// Opaque GDAL/OSR handles, created at load and kept for the per-frame
// transforms, which then allocate nothing.
struct GeoreferenceHandles;

struct Georeference {
    bool valid = false;         // heights in metres known
    bool placed = false;        // latitude and longitude known as well
    int mapSize = 0;            // N: world x = sample column - N / 2
    double geoTransform[6] = {};
    double inverseTransform[6] = {};
    double scale = 1, offset = 0;
    // Metres over the ground one world unit spans across, about the map's
    // centre (the mean of x and z); 0 where the map has no place.
    double metresAcross = 0;
    std::string fileName;       // the VRT as found
    // What the importer coloured the base map by, for the legend; not
    // recorded for a VRT of an older import or of another tool. A record
    // that does not read leaves it NotRecorded with the cause here.
    MapColours::Record colours;
    std::string coloursProblem;
    GeoreferenceHandles* handles = nullptr;

    Georeference() = default;
    ~Georeference();
    Georeference(const Georeference&) = delete;
    Georeference& operator=(const Georeference&) = delete;
    Georeference(Georeference&& other) noexcept;
    Georeference& operator=(Georeference&& other) noexcept;
};

// The VRT beside a heightmap file: same directory, same stem, ".vrt".
std::string georeferenceFileFor(const std::string& heightmapPath);

// Reads `vrtPath` for a map of size `mapSize`. On failure `error` holds one
// "ERROR: " line naming the file and the result is not valid. A VRT without
// geotransform is no failure: valid (heights only) when its band's unit is
// metres, else not valid with `error` empty.
Georeference loadGeoreference(const std::string& vrtPath, int mapSize, std::string& error);
// How many times loadGeoreference has been asked to read a file since the
// program started: one per map load that has a VRT beside it.
unsigned georeferenceReads();

// World x, z (centred, one unit per sample) to latitude and longitude in
// degrees (WGS 84), and back. False where the transform fails or the map has
// no place.
bool worldToLatLon(const Georeference& geo, double worldX, double worldZ, double& lat, double& lon);
bool latLonToWorld(const Georeference& geo, double lat, double lon, double& worldX, double& worldZ);
// The same for `count` points at once (one call into the transform, for a
// track of a million points): worldX and worldZ may be lon and lat
// themselves. False when any point fails; the outputs are then undefined.
bool latLonToWorld(const Georeference& geo, size_t count, const double* lat, const double* lon, double* worldX,
                   double* worldZ);
// Great-circle distance in metres between two places on the mean Earth
// sphere (radius 6 371 008.8 m): within half a percent of the ellipsoid's,
// for tracks, measures and the scale bar alike.
double greatCircleMetres(double lat0, double lon0, double lat1, double lon1);

// World height to metres above sea level, through the sample the height
// stands for under `heights` (so an exaggeration changes no metre); the
// metres from world height lowerY up to upperY; and back, the world height
// of a height in metres above sea level.
double metresAboveSea(const Georeference& geo, double worldY, const HeightScale& heights = {});
double metresOfHeight(const Georeference& geo, double lowerY, double upperY, const HeightScale& heights = {});
double worldOfMetres(const Georeference& geo, double metres, const HeightScale& heights = {});
