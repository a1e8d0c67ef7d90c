#pragma once
// Reads one band of any elevation raster GDAL opens into a square grid of
// N + 1 by N + 1 heights in metres, laid out as the viewer's heightmaps are:
// x fastest from west to east, rows along z from south to north, so that
// north lies towards +z and east towards +x whatever the file's row order.
#include <string>
#include <vector>

#include "Mosaic.h"
#include "Options.h"
#include "WaterBodies.h"

namespace vimport {

struct ElevationGrid {
    bool ok = false;
    std::string error;          // the cause, when not ok (the caller names the file)
    int size = 0;               // N
    std::vector<float> metres;  // (N + 1)^2 heights, every void filled or made sea
    double metresAcross = 1;    // ground distance between neighbouring samples
    bool metresKnown = false;   // false: no georeferencing, metresAcross counts pixels
    size_t filled = 0;          // samples that came from voids or nodata, filled from their surroundings
    size_t seaVoids = 0;        // samples of voids that are sea (see seaVoids()), made sea at 0 m
    // The part of the map beyond the data (the square map around a raster
    // that is not square): 1 for each such sample. Its heights are 0 m with
    // metres (a sea floor), the lowest data height without.
    std::vector<uint8_t> outside;
    size_t outsideSamples = 0;
    // What each sample is (read, filled, sea void, outside): the data mask
    // and the water are found from it.
    std::vector<SampleKind> kind;
    // An interpolated map's pixels, for finding its lakes (see FlatHeights).
    FlatHeights flats;
    double minM = 0, maxM = 0, meanM = 0;  // over the data (sea voids included, the part outside not)
    int rasterWidth = 0, rasterHeight = 0, bandCount = 0;
    int inputCount = 1;         // rasters mosaicked into the map
    int reprojected = 0;        // of them, warped into the first one's coordinate system
    std::vector<std::string> warnings;  // inputs left out (--skip-bad-inputs), each with its reason
    bool errorNamesFile = false;  // `error` starts with the file (or the mosaic) it is about
    bool readFailed = false;      // the pixels could not be read (GDAL's cause in `error`)
    PixelWindow window;         // source pixels the map covers (may reach beyond the raster)
    PixelWindow dataWindow;     // source pixels of data on the map
    double pixelsPerSample = 0; // along x
    std::vector<std::string> notes;  // things the user should know (assumptions made)

    // Heights are metres above sea level: the raster is georeferenced (its
    // values taken as metres unless its unit says feet) or --z-scale was given.
    bool heightsInMetres = false;
    // Where the map lies, for the georeferencing file and the colours.
    bool placed = false;        // the raster has a geotransform
    double geoTransform[6] = {0, 1, 0, 0, 0, 1};  // sample (x, z) centre = this applied to (x + 0.5, z + 0.5)
    std::string srsWkt;         // the raster's reference system, "" when it has none
    std::string srsAxisMapping; // its data axis to SRS axis mapping, as "1,2"
    bool latitudeKnown = false;
    double latitude = 0;        // of the map's centre, degrees north
};

// Never throws and never crashes on a bad file: every failure comes back as
// ok = false with the cause.
ElevationGrid readElevation(const std::string& path, const ReadOptions& options);
// Several rasters are mosaicked first (see Mosaic.h); each is checked as a
// single input is. A folder's rasters come from listInputs.
ElevationGrid readElevation(const std::vector<std::string>& paths, const ReadOptions& options);
// Every input that cannot be put in the map fails the read with its name
// and reason, unless options.skipBadInputs: then it is left out with a
// warning. A mosaic whose read fails names the input that fails to read.
ElevationGrid readElevation(const InputList& list, const ReadOptions& options);

}  // namespace vimport
