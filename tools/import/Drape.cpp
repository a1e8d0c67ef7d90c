#include "Drape.h"

#include <cpl_error.h>
#include <gdal_alg.h>
#include <gdal_priv.h>
#include <gdalwarper.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "BlockCache.h"
#include "FileChecks.h"
#include "QuietGdal.h"

namespace vimport {

namespace {

// The warp's own buffers for a chunk of source and target; GDAL splits the
// work into chunks that fit.
constexpr double kWarpMemoryBytes = 64.0 * 1024 * 1024;

// An image read at most this many pixels per base map texel before the warp:
// enough for a bilinear warp to keep all the base map can show.
constexpr double kReducedPixelsPerTexel = 2;

// Points along each side of a grid whose transform outlines the part of one
// raster that another covers.
constexpr int kOutlinePoints = 33;

GDALDatasetUniquePtr openDrape(const std::string& path, std::string& error) {
    // A FIFO (the image, or a file GDAL reads with it) would hold the run
    // for ever in GDAL's open or read.
    std::string cause;
    if (!checkBeforeOpening(path, "an image", cause)) {
        error = path + ": " + cause;
        return nullptr;
    }
    GDALDatasetUniquePtr image(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!image) {
        error = path + ": not an image GDAL can read" + QuietGdal::cause();
        return nullptr;
    }
    if (!checkOpenedDataset(*image, cause)) {
        error = path + ": " + cause;
        return nullptr;
    }
    const int bands = image->GetRasterCount();
    if (bands != 3 && bands != 4) {
        error = path + ": has " + std::to_string(bands) + " bands; a drape is an RGB (or RGBA) image";
        return nullptr;
    }
    double transform[6];
    if (image->GetGeoTransform(transform) != CE_None || !image->GetSpatialRef()) {
        error = path + ": has no coordinates or no reference system, so it cannot be placed on the map";
        return nullptr;
    }
    return image;
}

bool transferPixels(GDALDataset& ds, assetgen::Image& image, GDALRWFlag direction) {
    for (int b = 0; b < 3; ++b)
        if (ds.GetRasterBand(b + 1)->RasterIO(direction, 0, 0, image.width, image.height, image.pixels.data() + b,
                                              image.width, image.height, GDT_Byte, image.channels,
                                              GSpacing(image.width) * image.channels, nullptr) != CE_None)
            return false;
    return true;
}

struct Transformer {
    void* handle = nullptr;
    Transformer(GDALDataset& source, GDALDataset& target)
        : handle(GDALCreateGenImgProjTransformer2(GDALDataset::ToHandle(&source), GDALDataset::ToHandle(&target),
                                                  nullptr)) {}
    ~Transformer() {
        if (handle) GDALDestroyGenImgProjTransformer(handle);
    }
    Transformer(const Transformer&) = delete;
    Transformer& operator=(const Transformer&) = delete;
};

struct PixelBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return !(x1 > x0 && y1 > y0); }
};

// The part of the image (in its pixels) that the target's texels fall on:
// the outline of the target's grid taken into the image, clipped to it. When
// no grid point lands on the image, the image may still lie between them
// (smaller than a texel or two): then it is all of it if any of its own
// outline lands on the target.
PixelBox sourceWindow(void* transformer, int sourceWidth, int sourceHeight, int targetSize) {
    PixelBox box{1e300, 1e300, -1e300, -1e300};
    std::vector<double> x, y, z;
    std::vector<int> ok;
    auto grid = [&](double width, double height) {
        x.clear(), y.clear();
        for (int j = 0; j < kOutlinePoints; ++j)
            for (int i = 0; i < kOutlinePoints; ++i) {
                x.push_back(width * i / (kOutlinePoints - 1));
                y.push_back(height * j / (kOutlinePoints - 1));
            }
        z.assign(x.size(), 0);
        ok.assign(x.size(), 0);
    };
    grid(targetSize, targetSize);
    GDALGenImgProjTransform(transformer, TRUE, int(x.size()), x.data(), y.data(), z.data(), ok.data());
    for (size_t k = 0; k < x.size(); ++k) {
        if (!ok[k] || !std::isfinite(x[k]) || !std::isfinite(y[k])) continue;
        box.x0 = std::min(box.x0, x[k]), box.x1 = std::max(box.x1, x[k]);
        box.y0 = std::min(box.y0, y[k]), box.y1 = std::max(box.y1, y[k]);
    }
    // A texel's bilinear footprint reaches a pixel past the outline.
    box = {std::max(0.0, std::floor(box.x0) - 2), std::max(0.0, std::floor(box.y0) - 2),
           std::min(double(sourceWidth), std::ceil(box.x1) + 2), std::min(double(sourceHeight), std::ceil(box.y1) + 2)};
    if (!box.empty()) return box;

    grid(sourceWidth, sourceHeight);
    GDALGenImgProjTransform(transformer, FALSE, int(x.size()), x.data(), y.data(), z.data(), ok.data());
    for (size_t k = 0; k < x.size(); ++k)
        if (ok[k] && x[k] >= 0 && x[k] <= targetSize && y[k] >= 0 && y[k] <= targetSize)
            return {0, 0, double(sourceWidth), double(sourceHeight)};
    return {};
}

// The window of the image read at most kReducedPixelsPerTexel pixels per
// texel of the target, averaged (GDAL reads an overview instead of every
// pixel when the image has one), placed where the window lies.
GDALDatasetUniquePtr reducedWindow(GDALDataset& image, const PixelBox& window, int targetSize) {
    const double width = window.x1 - window.x0, height = window.y1 - window.y0;
    const double most = kReducedPixelsPerTexel * double(targetSize) * targetSize;
    const double shrink = std::sqrt(most / (width * height));
    const int outWidth = std::max(1, int(std::ceil(width * shrink)));
    const int outHeight = std::max(1, int(std::ceil(height * shrink)));
    const int bands = image.GetRasterCount();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDatasetUniquePtr reduced(mem ? mem->Create("", outWidth, outHeight, bands, GDT_Byte, nullptr) : nullptr);
    if (!reduced) return nullptr;
    double g[6];
    image.GetGeoTransform(g);
    const double sx = width / outWidth, sy = height / outHeight;
    double placed[6] = {g[0] + window.x0 * g[1] + window.y0 * g[2], g[1] * sx, g[2] * sy,
                        g[3] + window.x0 * g[4] + window.y0 * g[5], g[4] * sx, g[5] * sy};
    reduced->SetGeoTransform(placed);
    reduced->SetSpatialRef(image.GetSpatialRef());
    std::vector<uint8_t> pixels(size_t(outWidth) * outHeight);
    for (int b = 1; b <= bands; ++b) {
        GDALRasterIOExtraArg arg;
        INIT_RASTERIO_EXTRA_ARG(arg);
        arg.eResampleAlg = GRIORA_Average;
        arg.bFloatingPointWindowValidity = TRUE;
        arg.dfXOff = window.x0, arg.dfYOff = window.y0, arg.dfXSize = width, arg.dfYSize = height;
        const int x = int(window.x0), y = int(window.y0);
        const int w = std::min(image.GetRasterXSize(), int(std::ceil(window.x1))) - x;
        const int h = std::min(image.GetRasterYSize(), int(std::ceil(window.y1))) - y;
        if (image.GetRasterBand(b)->RasterIO(GF_Read, x, y, w, h, pixels.data(), outWidth, outHeight, GDT_Byte, 0, 0,
                                             &arg) != CE_None ||
            reduced->GetRasterBand(b)->RasterIO(GF_Write, 0, 0, outWidth, outHeight, pixels.data(), outWidth,
                                                outHeight, GDT_Byte, 0, 0, nullptr) != CE_None)
            return nullptr;
    }
    return reduced;
}

}  // namespace

bool checkDrapeImage(const std::string& path, std::string& error) {
    QuietGdal quiet;
    return openDrape(path, error) != nullptr;
}

double drapeBytes(int baseMapSize) {
    // The target (RGB and alpha), the reduced image (up to four bands) and
    // one band of it in passing.
    const double texels = double(baseMapSize) * baseMapSize;
    return texels * (4 + 5 * kReducedPixelsPerTexel) + kWarpMemoryBytes;
}

bool drapeImage(const std::string& path, const MapPlacement& map, assetgen::Image& baseMap, double& covered,
                std::string& error) {
    QuietGdal quiet;
    SmallBlockCache cache;
    covered = 0;
    if (!map.placed || map.srsWkt.empty()) {
        error = "--drape needs a map whose raster has coordinates and a reference system";
        return false;
    }
    GDALDatasetUniquePtr image = openDrape(path, error);
    if (!image) return false;

    // The base map's texel (i, j) centre lies at map point (i + 0.5) N / S,
    // which is VRT pixel (i + 0.5) N / S + 0.5: the target grid starts half
    // a sample inside the heightmap's cells. A fourth band, all 0 at first,
    // records which texels the image reached.
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDatasetUniquePtr target(
        mem ? mem->Create("", baseMap.width, baseMap.height, 4, GDT_Byte, nullptr) : nullptr);
    if (!target || !transferPixels(*target, baseMap, GF_Write) || target->GetRasterBand(4)->Fill(0) != CE_None) {
        error = "cannot make the drape's target image" + QuietGdal::cause();
        return false;
    }
    const double* g = map.geoTransform;
    const double step = double(map.mapSize) / baseMap.width;
    double targetTransform[6] = {g[0] + 0.5 * g[1] + 0.5 * g[2], g[1] * step, g[2] * step,
                                 g[3] + 0.5 * g[4] + 0.5 * g[5], g[4] * step, g[5] * step};
    target->SetGeoTransform(targetTransform);
    OGRSpatialReference mapSrs;
    mapSrs.importFromWkt(map.srsWkt.c_str());
    mapSrs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    target->SetSpatialRef(&mapSrs);

    GDALDataset* source = image.get();
    GDALDatasetUniquePtr reduced;
    {
        Transformer outline(*image, *target);
        if (!outline.handle) {
            error = path + ": cannot be placed on the map" + QuietGdal::cause();
            return false;
        }
        const PixelBox window =
            sourceWindow(outline.handle, image->GetRasterXSize(), image->GetRasterYSize(), baseMap.width);
        if (window.empty()) return true;  // it lies off the map: nothing covered
        const double pixels = (window.x1 - window.x0) * (window.y1 - window.y0);
        if (pixels > kReducedPixelsPerTexel * double(baseMap.width) * baseMap.height) {
            reduced = reducedWindow(*image, window, baseMap.width);
            if (!reduced) {
                error = path + ": could not be read" + QuietGdal::cause();
                return false;
            }
            source = reduced.get();
        }
    }

    Transformer transformer(*source, *target);
    GDALWarpOptions* options = GDALCreateWarpOptions();
    options->hSrcDS = GDALDataset::ToHandle(source);
    options->hDstDS = GDALDataset::ToHandle(target.get());
    options->nBandCount = 3;
    options->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int) * 3));
    options->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int) * 3));
    for (int b = 0; b < 3; ++b) options->panSrcBands[b] = options->panDstBands[b] = b + 1;
    if (source->GetRasterCount() == 4) options->nSrcAlphaBand = 4;
    options->nDstAlphaBand = 4;
    options->eResampleAlg = GRA_Bilinear;
    options->dfWarpMemoryLimit = kWarpMemoryBytes;
    bool ok = transformer.handle != nullptr;
    if (ok) {
        options->pTransformerArg = transformer.handle;
        options->pfnTransformer = GDALGenImgProjTransform;
        GDALWarpOperation warp;
        ok = warp.Initialize(options) == CE_None &&
             warp.ChunkAndWarpImage(0, 0, baseMap.width, baseMap.height) == CE_None;
        options->pTransformerArg = nullptr;
    }
    GDALDestroyWarpOptions(options);
    std::vector<uint8_t> reached(size_t(baseMap.width) * baseMap.height);
    if (!ok || !transferPixels(*target, baseMap, GF_Read) ||
        target->GetRasterBand(4)->RasterIO(GF_Read, 0, 0, baseMap.width, baseMap.height, reached.data(),
                                           baseMap.width, baseMap.height, GDT_Byte, 0, 0, nullptr) != CE_None) {
        error = path + ": cannot be warped onto the map" + QuietGdal::cause();
        return false;
    }
    covered = double(std::count_if(reached.begin(), reached.end(), [](uint8_t a) { return a > 0; })) /
              double(reached.size());
    return true;
}

}  // namespace vimport
