#pragma once
// The most memory an import holds at once, worked out from the map size
// before a pixel is read, so that a run that cannot fit is refused at once
// instead of failing (or swapping) at 90 %.
#include <string>

namespace vimport {

struct ImportSizes {
    int mapSize = 0;            // N
    double pixelsRead = 0;      // source pixels read whole when N + 1 outnumbers them (0 otherwise)
    double windowPixels = 0;    // source pixels of the map's window, read through the block cache
    int baseMapSize = 0;        // texels per side, 0 = no base map
    bool baseMapSizeGiven = false;  // false: it follows N
    bool preview = false;
    bool drape = false;         // an image is warped onto the base map
    bool fromRawFile = false;   // --raw: the heightmap is read, not made
};

// The most memory the import takes on top of what the program holds when it
// checks (the program, GDAL and the open raster: 60 to 70 MB resident), so
// that it compares with the room left, which no longer counts that part.
double importPeakBytes(const ImportSizes& sizes);

// False when the peak does not fit into `roomBytes`, with an error that says
// how much is needed and which --size (or --basemap-size) fits.
// `limitName` says which limit the room comes from when it is not the
// machine's free memory.
bool checkImportMemory(const ImportSizes& sizes, double roomBytes, std::string& error, const char* limitName = nullptr);

}  // namespace vimport
