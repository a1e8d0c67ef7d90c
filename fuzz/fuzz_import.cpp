// The import tool's reader: any bytes GDAL might take for an elevation
// raster (GeoTIFF, ASCII grid, PNG, XYZ), read at small map sizes with and
// without a crop, then mapped to samples in every height mode. The first
// three bytes choose the options; the rest is the file. A read either fails
// with a cause or gives a complete grid of finite heights.
#include <cpl_vsi.h>
#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "ElevationReader.h"
#include "FuzzSupport.h"
#include "HeightMapping.h"

namespace {

const char* const kNames[] = {"/vsimem/fuzz.tif", "/vsimem/fuzz.asc", "/vsimem/fuzz.png", "/vsimem/fuzz.xyz"};

// Rasters of more than a million pixels are skipped: a few bytes of header
// (or a few scattered XYZ points) can claim one of 10^5 pixels a side, and
// reading it costs GDAL's time, not the reader's. Below that the tool's own
// choice of size is taken as often as a requested one.
constexpr double kMostPixels = 1 << 20;

bool tooLargeToRead(const std::string& path) {
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    return ds && double(ds->GetRasterXSize()) * ds->GetRasterYSize() > kMostPixels;
}

int sizeFor(uint8_t choice) { return (choice & 0x80) ? 2 << (choice % 8) : 0; }

void checkGrid(const vimport::ElevationGrid& grid, int requested) {
    if (!grid.ok) {
        fuzz::require(!grid.error.empty(), "a failed read says why");
        fuzz::require(grid.metres.empty(), "a failed read holds no heights");
        return;
    }
    fuzz::require(grid.size >= 2 && grid.size <= 32768 && (grid.size & (grid.size - 1)) == 0, "N is a power of two");
    fuzz::require(requested == 0 || grid.size == requested, "the requested size is kept");
    const size_t side = size_t(grid.size) + 1;
    fuzz::require(grid.metres.size() == side * side, "(N + 1)^2 heights");
    for (float h : grid.metres) fuzz::require(std::isfinite(h), "every height is a number");
    fuzz::require(grid.minM <= grid.maxM, "the range is ordered");
    fuzz::require(grid.filled <= grid.metres.size(), "no more filled samples than samples");
}

void checkMapping(const vimport::ElevationGrid& grid, const vimport::HeightOptions& options, double seaFloor) {
    vimport::HeightMapping mapping =
        vimport::chooseMapping(grid.minM, grid.maxM, grid.metresAcross, grid.metresKnown, options, seaFloor);
    vimport::MappedHeights mapped = vimport::applyMapping(grid.metres, mapping, grid.size + 1);
    fuzz::require(mapped.samples.size() == grid.metres.size(), "one sample per height");
    fuzz::require(mapped.clampedLow + mapped.clampedHigh <= mapped.samples.size(), "clamped counts are samples");
    if (mapping.seaFloorSample < 0) return;
    // Land keeps its sample; sea lies at least the shelf's first step under
    // the water plane and never rises.
    const double shallowest =
        std::floor(vimport::kWaterSample - (vimport::kWaterSample - mapping.seaFloorSample) / vimport::kSeaShelfSamples);
    for (size_t i = 0; i < mapped.samples.size(); ++i) {
        double s = std::round(mapping.sampleOf(grid.metres[i]));
        s = s >= 0 ? std::min(s, vimport::kMaxSample) : 0;
        if (s > vimport::kSeaLevelSample)
            fuzz::require(mapped.samples[i] == s, "land keeps its sample");
        else
            fuzz::require(mapped.samples[i] <= std::min(s, std::max(shallowest, 0.0)), "sea lies under its shelf");
    }
}

void checkMappings(const vimport::ElevationGrid& grid, uint8_t modes) {
    vimport::HeightOptions options;
    options.fit = modes & 1;
    options.seaLevel = modes & 2;
    options.exaggerate = (modes & 4) ? 3.0 : 1.0;
    checkMapping(grid, options, 0);
    // With sea level known the importer lays a sea floor, and the shelf's
    // distance pass runs over the grid.
    if (options.seaLevel) checkMapping(grid, options, vimport::seaFloorDepth(5000));
}

// Only the formats the names above stand for (and the memory driver the
// reader resamples through): probing GDAL's two hundred other drivers on
// every input costs most of an execution and fuzzes GDAL, not the reader.
// A small block cache keeps the process inside the fuzzer's memory limit;
// GDAL's messages about the inputs are not printed.
void keepOnlyTheFuzzedDrivers() {
    GDALAllRegister();
    CPLSetConfigOption("GDAL_CACHEMAX", "64");
    CPLSetErrorHandler(CPLQuietErrorHandler);
    const std::set<std::string> kept = {"GTiff", "AAIGrid", "PNG", "XYZ", "MEM"};
    GDALDriverManager* drivers = GetGDALDriverManager();
    for (int i = drivers->GetDriverCount() - 1; i >= 0; --i) {
        GDALDriver* driver = drivers->GetDriver(i);
        if (kept.count(driver->GetDescription())) continue;
        drivers->DeregisterDriver(driver);
        GDALDestroyDriver(driver);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (keepOnlyTheFuzzedDrivers(), true);
    (void)ready;
    if (size < 3) return 0;
    const uint8_t format = data[0] & 3, band = (data[0] >> 2) & 3, modes = data[0] >> 5;
    const bool crop = data[0] & 0x10;
    const std::string path = kNames[format];
    VSILFILE* file = VSIFileFromMemBuffer(path.c_str(), const_cast<GByte*>(data + 3), vsi_l_offset(size - 3), FALSE);
    if (!file) return 0;
    VSIFCloseL(file);

    if (tooLargeToRead(path)) {
        VSIUnlink(path.c_str());
        return 0;
    }
    vimport::ReadOptions options;
    options.band = band;
    options.size = sizeFor(data[1]);
    if (crop) {
        const double side = 2 + (data[2] >> 4);
        options.crop = vimport::PixelWindow{double(data[2] & 3), double((data[2] >> 2) & 3), side, side};
    }
    vimport::ElevationGrid grid = vimport::readElevation(path, options);
    VSIUnlink(path.c_str());
    checkGrid(grid, options.size);
    if (grid.ok) checkMappings(grid, modes);
    return 0;
}
