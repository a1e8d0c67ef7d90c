#include "MemoryEstimate.h"

#include <algorithm>
#include <cstdio>

#include "BaseMap.h"
#include "BlockCache.h"
#include "Drape.h"

namespace vimport {

namespace {

// The program and GDAL's drivers, on top of the block cache: a 65 x 65
// import peaks at 52 MB, and reading a 100000-pixel-wide raster in strips
// with a 32 MB cache at 91 MB.
constexpr double kFixedBytes = kReadBlockCacheBytes + 96.0 * 1024 * 1024;

// Bytes per map sample (S = (N + 1)^2) in each stage, from the buffers alive
// together:
// - shrinking, then filling voids: heights (4) + valid flags (1) + the
//   pyramid's values and weights (8) and its coarser levels (a third more);
//   a 4200^2 raster with a void block read at N = 4096 peaked at 366 MB, and
//   this says 411 MB;
// - growing (cubic), per pixel read: the pixels (4), flags (1), voids filled
//   in them (10.7 as above) or else a copy for GDAL (4) and its working copy
//   (4); per sample the result (4) and flags (1). The same raster at N = 8192
//   peaked at 610 MB; this says 699 MB;
// - the base map: samples (2) and per texel the image (3) and the TGA's
//   bytes (3); 8192 texels peaked at 441 MB, this says 546 MB. A drape
//   holds its own buffers (drapeBytes) beside the image while it warps,
//   before the TGA's bytes are made.
constexpr double kFillPerSample = 4 + 1 + 8 + 8.0 / 3;
constexpr double kGrowPerPixel = 4 + 1 + 4 + 4, kGrowPerSample = 4 + 1;
// Finding the water, after the read: heights (4), what each sample is (1),
// the part outside (1), the water's ids (2) and the flood's marks (1); a
// grown map keeps its pixels (4 each) for its lakes.
constexpr double kWaterPerSample = 4 + 1 + 1 + 2 + 1, kWaterPerPixel = 4;
constexpr double kRawReadPerSample = 4;  // the file's bytes and the samples
constexpr double kBaseMapPerTexel = 6, kImagePerTexel = 3, kPreviewBytes = 512.0 * 512 * 3 * 3;

double gigabytes(double bytes) { return bytes / (1024.0 * 1024 * 1024); }

// The same import at another map size: the pixels read when growing stay
// (the window is the same), and a base map without a given size follows N.
ImportSizes withMapSize(ImportSizes s, int mapSize) {
    s.mapSize = mapSize;
    if (double(mapSize + 1) * (mapSize + 1) <= s.pixelsRead) s.pixelsRead = 0;
    if (s.baseMapSize && !s.baseMapSizeGiven) s.baseMapSize = defaultBaseMapSize(mapSize);
    return s;
}

}  // namespace

double importPeakBytes(const ImportSizes& s) {
    const double samples = double(s.mapSize + 1) * (s.mapSize + 1);
    double heights = s.fromRawFile        ? kRawReadPerSample * samples
                     : s.pixelsRead > 0 ? std::max(kFillPerSample * s.pixelsRead,
                                                   kGrowPerPixel * s.pixelsRead + kGrowPerSample * samples)
                                        : kFillPerSample * samples;
    if (!s.fromRawFile) heights = std::max(heights, kWaterPerSample * samples + kWaterPerPixel * s.pixelsRead);
    const double texels = double(s.baseMapSize) * s.baseMapSize;
    double baseMap = kBaseMapPerTexel * texels;
    if (s.drape && s.baseMapSize > 0) baseMap = std::max(baseMap, kImagePerTexel * texels + drapeBytes(s.baseMapSize));
    double painting = 2 * samples + baseMap + (s.preview ? kPreviewBytes : 0);
    return kFixedBytes + std::max(heights, painting);
}

bool checkImportMemory(const ImportSizes& sizes, double room, std::string& error) {
    const double needed = importPeakBytes(sizes);
    if (needed <= room) return true;
    char text[300];
    if (sizes.fromRawFile && sizes.baseMapSize > 0) {
        std::snprintf(text, sizeof text,
                      "not enough memory: a base map of %d x %d texels needs about %.1f GB, %.1f GB are free; "
                      "give a smaller --basemap-size",
                      sizes.baseMapSize, sizes.baseMapSize, gigabytes(needed), gigabytes(room));
        error = text;
        return false;
    }
    std::snprintf(text, sizeof text, "not enough memory: map size %d needs about %.1f GB, %.1f GB are free",
                  sizes.mapSize, gigabytes(needed), gigabytes(room));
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
