#pragma once
// Everything veln-import can be asked to do, as parsed from its command line.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vimport {

// Called with a stage name and the fraction done (0 .. 1).
using ProgressFn = std::function<void(const char* stage, double fraction)>;

struct PixelWindow {
    double x = 0, y = 0, width = 0, height = 0;  // in source pixels
};

struct CoordBounds {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;  // in the raster's reference system
};

// What becomes of voids (nodata) that touch the raster's edge: sea below the
// water plane, or filled from their surroundings as interior voids are.
enum class VoidChoice { Sea, Fill };

// How the elevation raster is read and resampled.
struct ReadOptions {
    int size = 0;  // N; 0 = the largest power of two the input's resolution supports
    int band = 0;  // 1-based; 0 = the raster's only band
    std::optional<PixelWindow> crop;
    std::optional<CoordBounds> bounds;
    double pixelSizeMetres = 0;  // > 0 overrides the ground size of a pixel
    double zScale = 0;           // > 0: metres per stored value, in place of the band's own scale and unit
    VoidChoice voids = VoidChoice::Sea;
    // An input of a mosaic that cannot be put in the map is left out with a
    // warning instead of failing the run.
    bool skipBadInputs = false;
    ProgressFn progress;
    // When no --size is given: false when a map of this size would not fit
    // in memory, so that the default takes the largest that does.
    std::function<bool(int mapSize, const PixelWindow& window)> fitsMemory;
    // Called once the map size and the window are known, before any pixel is
    // read; false stops the read with `error` as its cause.
    std::function<bool(int mapSize, const PixelWindow& window, std::string& error)> beforeReading;
};

// How metres become samples.
struct HeightOptions {
    bool fit = false;         // spread the height range over 0 .. 65535
    bool seaLevel = false;    // 0 m just below the water plane
    double exaggerate = 1.0;  // vertical scale on top of true proportions
};

// Where 0 m goes: at the water plane when heights are known in metres
// (georeferenced input or --z-scale), else the lowest point at 0.
enum class SeaLevelChoice { Automatic, SeaLevel, LowestAtZero };

// How the base map is coloured without --colors: from the data alone (a tint
// by height times a hillshade) or with the invented kinds of ground (forest,
// meadow, rock, snow) that the generated maps wear.
enum class Look { Data, Natural };

struct ImportOptions {
    std::string input;    // elevation raster (the first of several, or a folder of them)
    std::vector<std::string> moreInputs;  // further rasters mosaicked with the first
    std::string rawInput; // an existing raw heightmap instead of a raster
    std::string output;   // raw heightmap to write; "" = derived from the input's name
    std::string baseMap;  // TGA to write; "" = beside the heightmap for a raster, none for --raw
    int baseMapSize = 0;  // 0 = chosen from N
    std::string preview;  // PNG to write, or ""
    std::string colours;  // colour ramp (gdaldem color-relief text) for the base map, or ""
    std::string drape;    // image warped onto the map as its base map, or ""
    Look look = Look::Data;
    bool lookGiven = false;
    std::string water;    // water mask raster or polygons (--water), or ""
    std::vector<std::string> tracks;  // GPX, KML/KMZ or GeoJSON files the start script loads (--track)
    ReadOptions read;
    HeightOptions heights;
    SeaLevelChoice seaLevel = SeaLevelChoice::Automatic;
    bool exaggerateGiven = false;
    bool overwrite = false;  // existing outputs may be replaced
    bool showProgress = true;
    // Only print the names of the files the run would write, each ended by a
    // NUL byte (any other byte may be part of a name), and write nothing.
    bool printNames = false;
};

// Parses the arguments after the program name. On failure returns false and
// says why in `error`; `help` is set when help was asked for.
bool parseArgs(const std::vector<std::string>& args, ImportOptions& options, bool& help, std::string& error);

extern const char* const kUsage;

}  // namespace vimport
