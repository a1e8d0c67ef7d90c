#include "MemoryEstimate.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "BaseMap.h"
#include "BlockCache.h"
#include "Drape.h"

namespace vimport {

namespace {

// GDAL's drivers' passing buffers on top of the working buffers and the
// block cache: reading a 100000-pixel-wide raster in strips with a 32 MB
// cache peaked 39 MB above the program.
constexpr double kDriverBytes = 16.0 * 1024 * 1024;
// The block cache fills with the window's blocks, whole rows of the raster
// for most formats, and what it frees stays in the heap: 13 MB for a
// 1411-pixel window of a 3601-pixel-wide SRTM tile (2 bytes a pixel).
constexpr double kCachePerWindowPixel = 8;

// Bytes per map sample (S = (N + 1)^2) in each stage, from the buffers alive
// together (peaks measured as the resident size above the program's 65 MB
// at the check, N43E007.hgt grown from a 1411-pixel window):
// - shrinking, then filling voids: heights (4) + valid flags (1) + the
//   pyramid's values and weights (8) and its coarser levels (a third more);
//   a 4200^2 raster with a void block read at N = 4096 peaked at 366 MB, and
//   this says 411 MB;
// - growing (cubic), per pixel read: the pixels (4), flags (1), voids filled
//   in them (10.7 as above) or else a copy for GDAL (4) and its working copy
//   (4); per sample the result (4) and flags (1), then the heights (4), the
//   valid, outside, sea and source flags (4): 510 MB at N = 8192;
// - making the samples: the heights in metres (4), the outside flags (1),
//   what each sample is (1) and the water found in it (2), both kept for
//   the water files, and the samples (2): N43E007.hgt at N = 8192 peaked at
//   657 MB of anonymous memory above the program's at the check, in a memory
//   group (this says 667 MB with the block cache and the drivers' buffers),
//   the peak of the import;
// - the base map: samples (2) and outside flags (1), and per texel the image
//   (3) and the TGA's bytes (3); 8192 texels peaked at 441 MB, this says
//   546 MB. A drape holds its own buffers (drapeBytes) beside the image
//   while it warps, before the TGA's bytes are made.
constexpr double kFillPerSample = 4 + 1 + 8 + 8.0 / 3;
constexpr double kGrowPerPixel = 4 + 1 + 4 + 4, kGrowPerSample = 4 + 1, kGrownPerSample = 4 + 4;
// Finding the water, after the read: heights (4), what each sample is (1),
// the part outside (1), the water's ids (2) and the flood's marks (1); a
// grown map keeps its pixels (4 each) for its lakes.
constexpr double kWaterPerSample = 4 + 1 + 1 + 2 + 1, kWaterPerPixel = 4;
constexpr double kMappingPerSample = 4 + 1 + 1 + 2 + 2;
constexpr double kRawReadPerSample = 4;  // the file's bytes and the samples
// Painting: the samples (2), the outside flags (1) and the lakes' (1).
constexpr double kPaintPerSample = 2 + 1 + 1, kRawPaintPerSample = 2;
constexpr double kBaseMapPerTexel = 6, kImagePerTexel = 3, kPreviewBytes = 512.0 * 512 * 3 * 3;

double gigabytes(double bytes) { return bytes / (1024.0 * 1024 * 1024); }

// "needs about X GB, Y GB are free", with a second decimal when one would
// show the two alike.
std::string neededAndFree(double needed, double room) {
    char a[32], b[32];
    std::snprintf(a, sizeof a, "%.1f", gigabytes(needed));
    std::snprintf(b, sizeof b, "%.1f", gigabytes(room));
    if (std::string(a) == b) {
        std::snprintf(a, sizeof a, "%.2f", gigabytes(needed));
        std::snprintf(b, sizeof b, "%.2f", gigabytes(room));
    }
    return std::string("needs about ") + a + " GB, " + b + " GB are free";
}

// The same import at another map size: the pixels read when growing stay
// (the window is the same), and a base map without a given size follows N.
ImportSizes withMapSize(ImportSizes s, int mapSize) {
    s.mapSize = mapSize;
    // A smaller map grows from the same pixels, or shrinks them.
    if (double(mapSize + 1) * (mapSize + 1) <= s.pixelsRead) s.pixelsRead = 0;
    if (s.baseMapSize && !s.baseMapSizeGiven) s.baseMapSize = defaultBaseMapSize(mapSize);
    return s;
}

}  // namespace

double importPeakBytes(const ImportSizes& s) {
    const double samples = double(s.mapSize + 1) * (s.mapSize + 1);
    double heights = s.fromRawFile        ? kRawReadPerSample * samples
                     : s.pixelsRead > 0 ? std::max({kFillPerSample * s.pixelsRead,
                                                    kGrowPerPixel * s.pixelsRead + kGrowPerSample * samples,
                                                    kGrownPerSample * samples})
                                        : kFillPerSample * samples;
    if (!s.fromRawFile) heights = std::max(heights, kWaterPerSample * samples + kWaterPerPixel * s.pixelsRead);
    if (!s.fromRawFile) heights = std::max(heights, kMappingPerSample * samples);
    const double texels = double(s.baseMapSize) * s.baseMapSize;
    double baseMap = kBaseMapPerTexel * texels;
    if (s.drape && s.baseMapSize > 0) baseMap = std::max(baseMap, kImagePerTexel * texels + drapeBytes(s.baseMapSize));
    double painting = (s.fromRawFile ? kRawPaintPerSample : kPaintPerSample) * samples + baseMap +
                      (s.preview ? kPreviewBytes : 0);
    const double cache = s.fromRawFile ? 0 : std::min(kReadBlockCacheBytes, kCachePerWindowPixel * s.windowPixels);
    return kDriverBytes + cache + std::max(heights, painting);
}

bool checkImportMemory(const ImportSizes& sizes, double room, std::string& error, const char* limitName) {
    const double needed = importPeakBytes(sizes);
    if (needed <= room) return true;
    char text[300];
    if (sizes.fromRawFile && sizes.baseMapSize > 0) {
        std::snprintf(text, sizeof text,
                      "not enough memory: a base map of %d x %d texels %s%s%s; give a smaller --basemap-size",
                      sizes.baseMapSize, sizes.baseMapSize, neededAndFree(needed, room).c_str(),
                      limitName ? " under " : "", limitName ? limitName : "");
        error = text;
        return false;
    }
    std::snprintf(text, sizeof text, "not enough memory: map size %d %s%s%s", sizes.mapSize,
                  neededAndFree(needed, room).c_str(), limitName ? " under " : "", limitName ? limitName : "");
    error = text;
    if (sizes.fromRawFile) return false;  // the file's size is what it is
    int smaller = sizes.mapSize / 2;
    while (smaller >= 2 && importPeakBytes(withMapSize(sizes, smaller)) > room) smaller /= 2;
    if (smaller >= 2)
        error += "; give --size " + std::to_string(smaller) + " or less";
    else if (sizes.baseMapSizeGiven)
        error += "; give a smaller --basemap-size";
    else
        error += "; give a smaller --size";
    return false;
}

}  // namespace vimport
