#pragma once
// GDAL's block cache held small while the importer reads: its default is 5 %
// of the machine's memory (1.2 GB on a 24 GB machine), which reading a large
// raster or warping a large image fills with blocks it never reads again.
#include <gdal.h>

#include <algorithm>

namespace vimport {

// The cache's size while the importer reads (the memory estimate counts it).
constexpr double kReadBlockCacheBytes = 64.0 * 1024 * 1024;

struct SmallBlockCache {
    GIntBig before = GDALGetCacheMax64();
    SmallBlockCache() { GDALSetCacheMax64(std::min<GIntBig>(before, GIntBig(kReadBlockCacheBytes))); }
    ~SmallBlockCache() { GDALSetCacheMax64(before); }
    SmallBlockCache(const SmallBlockCache&) = delete;
    SmallBlockCache& operator=(const SmallBlockCache&) = delete;
};

}  // namespace vimport
