#pragma once
// What a raster's pixels measure on the ground, and which way is north.
#include <string>
#include <vector>

#include "Options.h"

class GDALDataset;
class GDALRasterBand;

namespace vimport {

struct GroundScale {
    bool known = false;              // from georeferencing (or --pixel-size)
    double pixelWidth = 1, pixelHeight = 1;  // metres (pixels when unknown)
    bool hasGeoTransform = false;
    double geoTransform[6] = {0, 1, 0, 0, 0, 1};
    bool rowsRunNorth = false;       // row 0 is the southern edge
    bool columnsRunWest = false;     // column 0 is the eastern edge
    std::vector<std::string> notes;
};

// Pixel size in metres at the centre of `window` (geographic rasters are
// converted at that latitude). `pixelSizeMetres` > 0 overrides it.
GroundScale groundScale(GDALDataset& dataset, const PixelWindow& window, double pixelSizeMetres);

// Factor from the band's stored values to metres (scale, offset and feet).
struct VerticalScale {
    double scale = 1, offset = 0;
    std::string note;
};
VerticalScale verticalScale(GDALRasterBand& band);

// The pixel window the user asked for (whole raster, --crop or --bounds) is
// `data`; `window` is the square on the ground centred on it that holds it
// whole, the map's window: along the data's shorter side on the ground it
// reaches beyond the data (and may reach beyond the raster), so that no
// measured pixel is left out. False with `error` set when the request does
// not fit the raster.
bool chooseWindow(GDALDataset& dataset, const ReadOptions& options, double pixelSizeMetres, PixelWindow& window,
                  PixelWindow& data, GroundScale& scale, std::string& error);

}  // namespace vimport
