/*
 * Turns a user's water mask or polygons into bodies of water on the map. Reading lets GDAL warp or
 * rasterise the file into an in-memory band with the map's own grid, and yields one 0 or 1 per
 * sample. Adding then splits those marks into connected parts and gives each a level and an id in
 * the WaterMap. The water found in the data must already be in that map, because samples with a
 * body keep it and are left out of the new parts.
 */
#include "GivenWater.h"

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "BlockCache.h"
#include "FileChecks.h"
#include "QuietGdal.h"

namespace vimport {

namespace {

// Shared by the early check and the actual read, so both refuse the same files with the same
// messages. The path is checked before GDAL opens it, since opening comes too late to avoid a
// FIFO. A dataset that comes back has either exactly one band or no band and at least one layer;
// on failure the result is null and `error` starts with the path.
GDALDatasetUniquePtr openGiven(const std::string& path, std::string& error) {
    if (!checkBeforeOpening(path, "a water mask", error)) {
        error = path + ": " + error;
        return nullptr;
    }
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_VECTOR | GDAL_OF_READONLY));
    if (!ds) {
        error = path + ": not a raster or vector file GDAL can read" + QuietGdal::cause();
        return nullptr;
    }
    if (!checkOpenedDataset(*ds, error)) {
        error = path + ": " + error;
        return nullptr;
    }
    if (ds->GetRasterCount() > 1) {
        error = path + ": has " + std::to_string(ds->GetRasterCount()) + " bands; a water mask has one";
        return nullptr;
    }
    if (ds->GetRasterCount() < 1 && ds->GetLayerCount() < 1) {
        error = path + ": holds neither a raster band nor a layer of polygons";
        return nullptr;
    }
    return ds;
}

}  // namespace

bool checkGivenWater(const std::string& path, std::string& error) {
    QuietGdal quiet;
    return openGiven(path, error) != nullptr;
}

bool readGivenWater(const std::string& path, const ElevationGrid& grid, std::vector<uint8_t>& water,
                    std::string& error) {
    QuietGdal quiet;
    SmallBlockCache cache;
    if (!grid.placed || grid.srsWkt.empty()) {
        error = "--water needs a map whose raster has coordinates and a reference system";
        return false;
    }
    GDALDatasetUniquePtr source = openGiven(path, error);
    if (!source) return false;
    const int side = grid.size + 1;
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    // Zero is the starting value, so samples the source does not reach count as no water.
    GDALDatasetUniquePtr target(mem ? mem->Create("", side, side, 1, GDT_Byte, nullptr) : nullptr);
    if (!target || target->GetRasterBand(1)->Fill(0) != CE_None) {
        error = "cannot make the water's grid" + QuietGdal::cause();
        return false;
    }
    // Target pixel (x, z) is heightmap sample (x, z), as in the VRT.
    double transform[6];
    std::copy(grid.geoTransform, grid.geoTransform + 6, transform);
    target->SetGeoTransform(transform);
    OGRSpatialReference srs;
    srs.importFromWkt(grid.srsWkt.c_str());
    // The geotransform gives x (east) first. Without this, a reference system whose authority puts
    // latitude first would have the two coordinates swapped.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    target->SetSpatialRef(&srs);
    GDALDatasetH sourceHandle = GDALDataset::ToHandle(source.get());
    int usageError = 0;
    bool ok = false;
    if (source->GetRasterCount() > 0) {
        // Nearest: a mask's values are classes. The source's nodata stays
        // out, so the target keeps 0 there.
        const char* argv[] = {"-r", "near", "-wm", "64", nullptr};
        GDALWarpAppOptions* options = GDALWarpAppOptionsNew(const_cast<char**>(argv), nullptr);
        // The target is passed as an existing dataset, so GDAL writes into it and returns that
        // same handle; there is no second dataset to close.
        ok = options && GDALWarp(nullptr, GDALDataset::ToHandle(target.get()), 1, &sourceHandle, options, &usageError);
        GDALWarpAppOptionsFree(options);
    } else {
        // Each layer is named explicitly, so polygons from all of them are burned as 1 into the
        // same band.
        std::vector<std::string> words = {"-burn", "1"};
        for (int l = 0; l < source->GetLayerCount(); ++l) {
            words.push_back("-l");
            words.push_back(source->GetLayer(l)->GetName());
        }
        std::vector<char*> argv;
        // These pointers lead into the strings of `words`, so they are taken only once that vector
        // is complete; a later push_back could move the strings.
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        GDALRasterizeOptions* options = GDALRasterizeOptionsNew(argv.data(), nullptr);
        ok = options && GDALRasterize(nullptr, GDALDataset::ToHandle(target.get()), sourceHandle, options, &usageError);
        GDALRasterizeOptionsFree(options);
    }
    if (!ok) {
        error = path + ": cannot be placed on the map" + QuietGdal::cause();
        return false;
    }
    water.assign(size_t(side) * side, 0);
    if (target->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, side, side, water.data(), side, side, GDT_Byte, 0, 0,
                                           nullptr) != CE_None) {
        error = path + ": could not be read" + QuietGdal::cause();
        return false;
    }
    // Any value but 0 becomes 1, so a mask that uses 255 for water and one that uses 1 give the
    // same result.
    for (uint8_t& v : water) v = v != 0;
    return true;
}

// `given`, `kind` and `water.body` must have the same length, otherwise nothing is added; `metres`
// is indexed alike and must be as long. Each part is walked twice: its level and size have to be
// known before the body is stored, and its id exists only afterwards.
void addGivenWater(WaterMap& water, const std::vector<uint8_t>& given, const std::vector<float>& metres,
                   const std::vector<SampleKind>& kind, int side) {
    const size_t n = kind.size();
    if (given.size() != n || water.body.size() != n) return;
    auto isData = [&](size_t i) { return kind[i] == SampleKind::Measured || kind[i] == SampleKind::Filled; };
    // Reads `water.body`, which the second walk writes, so a sample stops belonging to the part as
    // soon as it has its id.
    auto inPart = [&](size_t i) { return given[i] && isData(i) && !water.body[i]; };
    std::vector<uint8_t> seen(n, 0);
    Queue todo;
    // A second pass over a part marks it anew with the other mark.
    auto flood = [&](size_t start, auto each) {
        component(start, side, seen, todo, inPart, each, uint8_t(seen[start] == 1 ? 2 : 1));
    };
    for (size_t start = 0; start < n; ++start) {
        if (seen[start] || !inPart(start)) continue;
        // The largest id is 65535 and 0 means no body. Once that many bodies exist, the remaining
        // parts stay without one.
        if (water.bodies.size() >= std::numeric_limits<uint16_t>::max()) return;  // ids are 16-bit
        double shore = HUGE_VAL, under = HUGE_VAL;
        size_t count = 0;
        flood(start, [&](size_t i) {
            ++count;
            under = std::min(under, double(metres[i]));
            const int x = int(i % size_t(side)), z = int(i / size_t(side));
            const int nx[4] = {x - 1, x + 1, x, x}, nz[4] = {z, z, z - 1, z + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || nz[k] < 0 || nx[k] >= side || nz[k] >= side) continue;
                const size_t j = size_t(nz[k]) * size_t(side) + size_t(nx[k]);
                // Only dry data counts as shore; a neighbour marked as water is skipped even if
                // another body holds it. With 12 and 11 under the part and 10.5 and 13 beside it,
                // the level is 10.5; with no shore it would be 11.
                if (!given[j] && isData(j)) shore = std::min(shore, double(metres[j]));
            }
        });
        water.bodies.push_back({WaterKind::Given, std::isfinite(shore) ? shore : under, count});
        // Taken after the push, so ids start at 1 and body `id` is bodies[id - 1]: with three
        // bodies present, the next gets id 4.
        const uint16_t id = uint16_t(water.bodies.size());
        flood(start, [&](size_t i) { water.body[i] = id; });
    }
}

}  // namespace vimport
