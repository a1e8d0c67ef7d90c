#include "Drape.h"
#include "QuietGdal.h"

#include <cpl_error.h>
#include <gdal_priv.h>
#include <gdalwarper.h>
#include <ogr_spatialref.h>

#include <mutex>

namespace vimport {

namespace {

bool transferPixels(GDALDataset& ds, assetgen::Image& image, GDALRWFlag direction) {
    for (int b = 0; b < 3; ++b)
        if (ds.GetRasterBand(b + 1)->RasterIO(direction, 0, 0, image.width, image.height, image.pixels.data() + b,
                                              image.width, image.height, GDT_Byte, image.channels,
                                              GSpacing(image.width) * image.channels, nullptr) != CE_None)
            return false;
    return true;
}

}  // namespace

bool drapeImage(const std::string& path, const MapPlacement& map, assetgen::Image& baseMap, std::string& error) {
    QuietGdal quiet;
    if (!map.placed || map.srsWkt.empty()) {
        error = "--drape needs a map whose raster has coordinates and a reference system";
        return false;
    }
    GDALDatasetUniquePtr image(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!image) {
        error = path + ": not an image GDAL can read" + QuietGdal::cause();
        return false;
    }
    const int bands = image->GetRasterCount();
    if (bands != 3 && bands != 4) {
        error = path + ": has " + std::to_string(bands) + " bands; a drape is an RGB (or RGBA) image";
        return false;
    }
    double imageTransform[6];
    if (image->GetGeoTransform(imageTransform) != CE_None || !image->GetSpatialRef()) {
        error = path + ": has no coordinates or no reference system, so it cannot be placed on the map";
        return false;
    }

    // The base map's texel (i, j) centre lies at map point (i + 0.5) N / S,
    // which is VRT pixel (i + 0.5) N / S + 0.5: the target grid starts half
    // a sample inside the heightmap's cells.
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDatasetUniquePtr target(
        mem ? mem->Create("", baseMap.width, baseMap.height, 3, GDT_Byte, nullptr) : nullptr);
    if (!target || !transferPixels(*target, baseMap, GF_Write)) {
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

    GDALWarpOptions* options = GDALCreateWarpOptions();
    options->hSrcDS = GDALDataset::ToHandle(image.get());
    options->hDstDS = GDALDataset::ToHandle(target.get());
    options->nBandCount = 3;
    options->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int) * 3));
    options->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int) * 3));
    for (int b = 0; b < 3; ++b) options->panSrcBands[b] = options->panDstBands[b] = b + 1;
    if (bands == 4) options->nSrcAlphaBand = 4;
    options->eResampleAlg = GRA_Bilinear;
    options->pTransformerArg = GDALCreateGenImgProjTransformer2(options->hSrcDS, options->hDstDS, nullptr);
    bool ok = options->pTransformerArg != nullptr;
    if (ok) {
        options->pfnTransformer = GDALGenImgProjTransform;
        GDALWarpOperation warp;
        ok = warp.Initialize(options) == CE_None &&
             warp.ChunkAndWarpImage(0, 0, baseMap.width, baseMap.height) == CE_None;
        GDALDestroyGenImgProjTransformer(options->pTransformerArg);
        options->pTransformerArg = nullptr;
    }
    GDALDestroyWarpOptions(options);
    if (!ok || !transferPixels(*target, baseMap, GF_Read)) {
        error = path + ": cannot be warped onto the map" + QuietGdal::cause();
        return false;
    }
    return true;
}

}  // namespace vimport
