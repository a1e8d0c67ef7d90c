#include "ElevationReader.h"

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <strings.h>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <gdal_vrt.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>

#include "BlockCache.h"
#include "FileChecks.h"
#include "GroundScale.h"
#include "MapSize.h"
#include "Mosaic.h"
#include "QuietGdal.h"
#include "VoidFill.h"
#include "WaterBodies.h"

namespace vimport {

namespace {

struct Source {
    GDALRasterBand* band = nullptr;
    bool hasNodata = false;
    float nodata = 0;
    bool isVoid(float v) const { return !std::isfinite(v) || (hasNodata && v == nodata); }
};

void report(const ReadOptions& o, const char* stage, double f) {
    if (o.progress) o.progress(stage, f);
}

// The smallest whole-pixel window holding `w`, clipped to the raster.
void integerWindow(const PixelWindow& w, GDALRasterBand& band, int& x, int& y, int& width, int& height) {
    x = std::max(0, int(std::floor(w.x)));
    y = std::max(0, int(std::floor(w.y)));
    width = std::min(band.GetXSize(), int(std::ceil(w.x + w.width - 1e-9))) - x;
    height = std::min(band.GetYSize(), int(std::ceil(w.y + w.height - 1e-9))) - y;
}

bool resampledRead(GDALRasterBand& band, const PixelWindow& w, GDALRIOResampleAlg alg, float* out, int outW, int outH) {
    GDALRasterIOExtraArg arg;
    INIT_RASTERIO_EXTRA_ARG(arg);
    arg.eResampleAlg = alg;
    arg.bFloatingPointWindowValidity = TRUE;
    arg.dfXOff = w.x;
    arg.dfYOff = w.y;
    arg.dfXSize = w.width;
    arg.dfYSize = w.height;
    int x, y, width, height;
    integerWindow(w, band, x, y, width, height);
    return band.RasterIO(GF_Read, x, y, width, height, out, outW, outH, GDT_Float32, 0, 0, &arg) == CE_None;
}

// Shrinking (or copying): GDAL averages each sample's footprint, leaving out
// nodata pixels; only footprints without any valid pixel stay void.
bool readAveraged(const Source& src, const PixelWindow& w, int side, const ReadOptions& o, std::vector<float>& out,
                  std::vector<uint8_t>& valid) {
    out.assign(size_t(side) * side, 0.0f);
    const double rowStep = w.height / side;
    const int strip = std::max(1, side / 100);
    for (int r = 0; r < side; r += strip) {
        int rows = std::min(strip, side - r);
        PixelWindow part{w.x, w.y + r * rowStep, w.width, rows * rowStep};
        if (!resampledRead(*src.band, part, GRIORA_Average, out.data() + size_t(r) * side, side, rows)) return false;
        report(o, "reading", double(r + rows) / side);
    }
    valid.resize(out.size());
    for (size_t i = 0; i < out.size(); ++i) valid[i] = !src.isVoid(out[i]);
    return true;
}

// A cubic curve overshoots beside every step in the heights: a summit would
// rise above its highest measured pixel, a valley floor sink below its
// lowest. Each sample is kept within the heights of the four pixels whose
// centres surround it, so that the curve adds no height the data lacks.
void keepWithinNeighbours(const std::vector<float>& pixels, int width, int height, const PixelWindow& local,
                          int side, std::vector<float>& out) {
    for (int j = 0; j < side; ++j) {
        const double py = local.y + (j + 0.5) * local.height / side - 0.5;
        const int row = int(std::floor(py));
        const int r0 = std::clamp(row, 0, height - 1), r1 = std::clamp(row + 1, 0, height - 1);
        for (int i = 0; i < side; ++i) {
            const double px = local.x + (i + 0.5) * local.width / side - 0.5;
            const int col = int(std::floor(px));
            const int c0 = std::clamp(col, 0, width - 1), c1 = std::clamp(col + 1, 0, width - 1);
            const float a = pixels[size_t(r0) * width + c0], b = pixels[size_t(r0) * width + c1],
                        c = pixels[size_t(r1) * width + c0], d = pixels[size_t(r1) * width + c1];
            float& v = out[size_t(j) * side + i];
            v = std::clamp(v, std::min({a, b, c, d}), std::max({a, b, c, d}));
        }
    }
}

// Growing: the pixels are read as they are, their voids filled, and only
// then interpolated (cubic), so that no nodata value leaks into a curve. A
// sample counts as valid when the pixel under its centre was.
bool readInterpolated(const Source& src, const PixelWindow& w, int side, const ReadOptions& o, std::vector<float>& out,
                      std::vector<uint8_t>& valid, FlatHeights& flats) {
    int x, y, width, height;
    integerWindow(w, *src.band, x, y, width, height);
    std::vector<float> pixels(size_t(width) * height);
    if (src.band->RasterIO(GF_Read, x, y, width, height, pixels.data(), width, height, GDT_Float32, 0, 0, nullptr) !=
        CE_None)
        return false;
    report(o, "reading", 0.5);
    std::vector<uint8_t> pixelValid(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) pixelValid[i] = !src.isVoid(pixels[i]);
    if (std::find(pixelValid.begin(), pixelValid.end(), 1) == pixelValid.end()) {
        out.clear();
        return true;
    }
    fillVoids(pixels, pixelValid, width, height);

    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    if (!mem) return false;
    GDALDatasetUniquePtr patched(mem->Create("", width, height, 1, GDT_Float32, nullptr));
    if (!patched) return false;
    GDALRasterBand* band = patched->GetRasterBand(1);
    if (band->RasterIO(GF_Write, 0, 0, width, height, pixels.data(), width, height, GDT_Float32, 0, 0, nullptr) !=
        CE_None)
        return false;
    out.assign(size_t(side) * side, 0.0f);
    PixelWindow local{w.x - x, w.y - y, w.width, w.height};
    if (!resampledRead(*band, local, GRIORA_Cubic, out.data(), side, side)) return false;
    report(o, "reading", 1.0);
    keepWithinNeighbours(pixels, width, height, local, side, out);

    valid.assign(out.size(), 1);
    flats.colOf.resize(size_t(side));
    flats.rowOf.resize(size_t(side));
    for (int i = 0; i < side; ++i) flats.colOf[size_t(i)] = std::clamp(int(local.x + (i + 0.5) * w.width / side), 0, width - 1);
    for (int j = 0; j < side; ++j) flats.rowOf[size_t(j)] = std::clamp(int(local.y + (j + 0.5) * w.height / side), 0, height - 1);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            valid[size_t(j) * side + i] = pixelValid[size_t(flats.rowOf[size_t(j)]) * width + flats.colOf[size_t(i)]];
    flats.width = width;
    flats.pixels = std::move(pixels);
    return true;
}

// GDAL's ASCII grid drivers find a row by reading the rows before it. When
// a row is missing (the header promises more rows than the text holds), every
// later row asked for first starts that search again, recursively, for each
// row above it: a window in the middle of a short file of a few hundred rows
// is never read. Reading the rows in order first stops at the missing one.
bool findsRowsByReadingFromTheTop(GDALDataset& ds) {
    const char* driver = ds.GetDriver() ? ds.GetDriver()->GetDescription() : "";
    return std::strcmp(driver, "AAIGrid") == 0 || std::strcmp(driver, "GRASSASCIIGrid") == 0 ||
           std::strcmp(driver, "ISG") == 0;
}

bool readRowsInOrder(GDALRasterBand& band, int lastRow) {
    std::vector<float> row(size_t(band.GetXSize()));
    for (int r = 0; r <= lastRow; ++r)
        if (band.RasterIO(GF_Read, 0, r, band.GetXSize(), 1, row.data(), band.GetXSize(), 1, GDT_Float32, 0, 0,
                          nullptr) != CE_None)
            return false;
    return true;
}

// GDAL rows run from the raster's top; the viewer's rows run north along z.
template <typename T>
void orientNorth(std::vector<T>& grid, int side, const GroundScale& g) {
    auto row = [&](int r) { return grid.begin() + ptrdiff_t(r) * side; };
    if (!g.rowsRunNorth)
        for (int r = 0; r < side / 2; ++r) std::swap_ranges(row(r), row(r + 1), row(side - 1 - r));
    if (g.columnsRunWest)
        for (int r = 0; r < side; ++r) std::reverse(row(r), row(r + 1));
}

// The geotransform of the heightmap itself: raw sample (x, z) covers the
// cell [x, x + 1] x [z, z + 1], whatever way the source runs, because the
// rows were turned to run north and the columns east.
void mapGeoTransform(const GroundScale& g, const PixelWindow& w, int side, double out[6]) {
    const double* gt = g.geoTransform;
    const double sx = w.width / side, sy = w.height / side;
    double a0 = w.x, a1 = sx, b0 = w.y, b1 = sy;  // source pixel = (a0 + a1 u, b0 + b1 v)
    if (g.columnsRunWest) a0 = w.x + w.width, a1 = -sx;
    if (!g.rowsRunNorth) b0 = w.y + w.height, b1 = -sy;
    out[0] = gt[0] + a0 * gt[1] + b0 * gt[2];
    out[1] = a1 * gt[1];
    out[2] = b1 * gt[2];
    out[3] = gt[3] + a0 * gt[4] + b0 * gt[5];
    out[4] = a1 * gt[4];
    out[5] = b1 * gt[5];
}

// Latitude of the map's centre, through the raster's reference system.
bool centreLatitude(GDALDataset& ds, const double gt[6], int side, double& latitude) {
    const OGRSpatialReference* srs = ds.GetSpatialRef();
    if (!srs) return false;
    double x = gt[0] + side / 2.0 * gt[1] + side / 2.0 * gt[2];
    double y = gt[3] + side / 2.0 * gt[4] + side / 2.0 * gt[5];
    if (srs->IsGeographic()) {
        // A geotransform's y is the latitude whatever axis order the CRS declares.
        latitude = y * srs->GetAngularUnits(nullptr) * 180 / M_PI;
        return std::fabs(latitude) <= 90;
    }
    OGRSpatialReference source(*srs), geographic;
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (geographic.CopyGeogCSFrom(&source) != OGRERR_NONE) return false;
    geographic.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> toDegrees(OGRCreateCoordinateTransformation(&source, &geographic));
    if (!toDegrees || !toDegrees->Transform(1, &x, &y)) return false;
    latitude = y;
    return std::isfinite(latitude) && std::fabs(latitude) <= 90;
}

// The band seen with `left`, `top`, `right` and `bottom` pixels of nodata
// (NaN) around it, through a VRT in memory: a map window that reaches beyond
// the raster is then read and averaged as one inside it is, the missing
// pixels left out. The source's own nodata becomes NaN too.
GDALDatasetUniquePtr paddedView(GDALRasterBand& band, const Source& src, int left, int top, int right, int bottom) {
    const int w = band.GetXSize(), h = band.GetYSize();
    VRTDatasetH vrt = VRTCreate(w + left + right, h + top + bottom);
    if (!vrt) return nullptr;
    GDALDatasetUniquePtr view(GDALDataset::FromHandle(vrt));
    if (GDALAddBand(vrt, GDT_Float32, nullptr) != CE_None) return nullptr;
    GDALRasterBandH padded = GDALGetRasterBand(vrt, 1);
    GDALSetRasterNoDataValue(padded, std::numeric_limits<double>::quiet_NaN());
    if (VRTAddComplexSource(VRTSourcedRasterBandH(padded), GDALRasterBand::ToHandle(&band), 0, 0, w, h, left, top, w,
                            h, 0, 1, src.hasNodata ? double(src.nodata) : VRT_NODATA_UNSET) != CE_None)
        return nullptr;
    return view;
}

ElevationGrid fail(ElevationGrid g, std::string cause) {
    g.ok = false;
    g.error = std::move(cause);
    g.metres.clear();
    return g;
}

ElevationGrid unreadable(ElevationGrid g) {
    g.readFailed = true;
    return fail(std::move(g), "could not be read" + QuietGdal::cause());
}

ElevationGrid readDataset(GDALDataset& dataset, ElevationGrid result, const ReadOptions& options) {
    GDALDataset* ds = &dataset;
    std::string error;
    result.rasterWidth = ds->GetRasterXSize();
    result.rasterHeight = ds->GetRasterYSize();
    result.bandCount = ds->GetRasterCount();
    if (result.bandCount < 1) return fail(result, "has no raster band");
    if (options.band == 0 && result.bandCount > 1)
        return fail(result, "has " + std::to_string(result.bandCount) +
                                " bands; say which holds the elevation with --band 1 .. " +
                                std::to_string(result.bandCount));
    int bandIndex = options.band == 0 ? 1 : options.band;
    if (bandIndex < 1 || bandIndex > result.bandCount)
        return fail(result, "has no band " + std::to_string(options.band) + " (it has " +
                                std::to_string(result.bandCount) + ")");
    if (result.rasterWidth < 2 || result.rasterHeight < 2)
        return fail(result, "is " + std::to_string(result.rasterWidth) + " x " + std::to_string(result.rasterHeight) +
                                " pixels; a map needs at least 2 x 2");

    Source src;
    src.band = ds->GetRasterBand(bandIndex);
    int hasNodata = 0;
    double nodata = src.band->GetNoDataValue(&hasNodata);
    src.hasNodata = hasNodata != 0;
    src.nodata = float(nodata);

    GroundScale scale;
    if (!chooseWindow(*ds, options, options.pixelSizeMetres, result.window, result.dataWindow, scale, error))
        return fail(result, error);
    result.notes.insert(result.notes.end(), scale.notes.begin(), scale.notes.end());
    const PixelWindow& data = result.dataWindow;
    if (data.width < result.rasterWidth - 1e-6 || data.height < result.rasterHeight - 1e-6) {
        char buf[200];
        std::snprintf(buf, sizeof buf, "reading the pixel window %.6g,%.6g,%.6g,%.6g (x, y, width, height)", data.x,
                      data.y, data.width, data.height);
        result.notes.push_back(buf);
    }

    // Samples at least as dense as the pixels along the data's longer side
    // on the ground.
    const double pixelsAlong =
        data.height * scale.pixelHeight > data.width * scale.pixelWidth * (1 + 1e-9) ? data.height : data.width;
    result.size = chooseMapSize(pixelsAlong, options.size, error);
    if (result.size == 0) return fail(result, error);
    if (int carried = chooseMapSize(pixelsAlong, options.size, error, kMaxMapSize); carried > result.size)
        result.notes.push_back("the raster carries map size " + std::to_string(carried) + "; the default stops at " +
                               std::to_string(result.size) + ", and --size " + std::to_string(carried) +
                               " makes the larger map");
    if (options.size == 0 && options.fitsMemory) {
        const int carried = result.size;
        while (result.size > kMinMapSize && !options.fitsMemory(result.size, result.window)) result.size /= 2;
        if (result.size < carried)
            result.notes.push_back("map size " + std::to_string(carried) + " would not fit in the memory free; " +
                                   std::to_string(result.size) + " does");
    }
    const int side = result.size + 1;
    result.pixelsPerSample = result.window.width / side;
    result.metresAcross = result.window.width * scale.pixelWidth / side;
    result.metresKnown = scale.known;
    result.heightsInMetres = options.zScale > 0 || scale.hasGeoTransform;
    if (options.beforeReading && !options.beforeReading(result.size, result.window, error)) return fail(result, error);

    if (findsRowsByReadingFromTheTop(*ds)) {
        int lastRow = std::min(result.rasterHeight - 1, int(std::ceil(data.y + data.height)));
        if (!readRowsInOrder(*src.band, lastRow)) return unreadable(result);
    }
    // A map window that reaches beyond the raster is read from a view of it
    // with nodata around.
    PixelWindow readWindow = result.window;
    Source readFrom = src;
    GDALDatasetUniquePtr padded;
    {
        const PixelWindow& w = result.window;
        const int left = int(std::ceil(std::max(0.0, -w.x - 1e-9))), top = int(std::ceil(std::max(0.0, -w.y - 1e-9)));
        const int right = int(std::ceil(std::max(0.0, w.x + w.width - result.rasterWidth - 1e-9)));
        const int bottom = int(std::ceil(std::max(0.0, w.y + w.height - result.rasterHeight - 1e-9)));
        if (left || top || right || bottom) {
            padded = paddedView(*src.band, src, left, top, right, bottom);
            if (!padded) return unreadable(result);
            readFrom.band = padded->GetRasterBand(1);
            readFrom.hasNodata = false;  // NaN, a void by itself
            readWindow.x += left;
            readWindow.y += top;
        }
    }
    std::vector<uint8_t> valid;
    bool growing = result.window.width / side < 1 - 1e-9 || result.window.height / side < 1 - 1e-9;
    bool read = growing ? readInterpolated(readFrom, readWindow, side, options, result.metres, valid, result.flats)
                        : readAveraged(readFrom, readWindow, side, options, result.metres, valid);
    if (!read) return unreadable(result);

    // Samples whose centre lies beyond the data are not terrain.
    result.outside.assign(size_t(side) * side, 0);
    for (int j = 0; j < side; ++j) {
        const double py = result.window.y + (j + 0.5) * result.window.height / side;
        for (int i = 0; i < side; ++i) {
            const double px = result.window.x + (i + 0.5) * result.window.width / side;
            result.outside[size_t(j) * side + i] =
                px < data.x || px > data.x + data.width || py < data.y || py > data.y + data.height;
        }
    }
    bool anyData = false;
    for (size_t i = 0; i < valid.size() && !result.metres.empty(); ++i) anyData |= valid[i] && !result.outside[i];
    if (!anyData) return fail(result, "holds no elevation: every pixel read is nodata");

    orientNorth(result.metres, side, scale);
    orientNorth(valid, side, scale);
    orientNorth(result.outside, side, scale);
    // The flats' pixels are found through their row and column indices,
    // which turn as the rows and columns do.
    if (!scale.rowsRunNorth) std::reverse(result.flats.rowOf.begin(), result.flats.rowOf.end());
    if (scale.columnsRunWest) std::reverse(result.flats.colOf.begin(), result.flats.colOf.end());
    VerticalScale v = verticalScale(*src.band);
    if (options.zScale > 0) v = VerticalScale{options.zScale, 0, ""};
    if (!v.note.empty()) result.notes.push_back(v.note);
    if (scale.hasGeoTransform) {
        result.placed = true;
        mapGeoTransform(scale, result.window, side, result.geoTransform);
        if (const OGRSpatialReference* srs = ds->GetSpatialRef()) {
            char* wkt = nullptr;
            const char* wktOptions[] = {"FORMAT=WKT2_2018", nullptr};
            if (srs->exportToWkt(&wkt, wktOptions) == OGRERR_NONE && wkt) result.srsWkt = wkt;
            CPLFree(wkt);
            for (int axis : srs->GetDataAxisToSRSAxisMapping())
                result.srsAxisMapping += (result.srsAxisMapping.empty() ? "" : ",") + std::to_string(axis);
        }
        result.latitudeKnown = centreLatitude(*ds, result.geoTransform, side, result.latitude);
    }
    // Voids read by the growing path were filled before the interpolation.
    const bool filledAlready = growing;
    std::vector<float>& h = result.metres;
    std::vector<uint8_t>& outside = result.outside;
    double lowest = HUGE_VAL;
    for (size_t i = 0; i < h.size(); ++i) {
        if (!(valid[i] || filledAlready) || outside[i]) continue;
        double metres = h[i] * v.scale + v.offset;
        if (!(std::fabs(metres) <= std::numeric_limits<float>::max()))
            return fail(result, "has a scale and offset that put heights beyond any elevation");
        h[i] = float(metres);
        if (valid[i]) lowest = std::min(lowest, metres);
    }
    for (float& m : result.flats.pixels) m = float(m * v.scale + v.offset);

    // With heights in metres, voids joined to the data's edge and met by
    // ground near 0 m are sea (the usual nodata of a coast) and the map
    // beyond the data at 0 m (not drawn); the voids inside, and those at altitude,
    // are holes in the land, filled from around them.
    const bool sea = result.heightsInMetres && options.voids == VoidChoice::Sea;
    std::vector<uint8_t> seaVoid = sea ? seaVoids(valid, outside, h, side) : std::vector<uint8_t>(h.size(), 0);
    const float outsideHeight = result.heightsInMetres ? 0.0f : float(lowest);
    std::vector<uint8_t> source(h.size());
    for (size_t i = 0; i < h.size(); ++i) {
        if (seaVoid[i]) h[i] = 0, ++result.seaVoids;
        if (outside[i]) h[i] = outsideHeight, ++result.outsideSamples;
        if (!valid[i] && !outside[i] && !seaVoid[i]) ++result.filled;
        // The sea at 0 m borders the land it meets; without sea the part
        // outside has no say in the heights of the voids.
        source[i] = valid[i] || seaVoid[i] || (sea && outside[i]);
    }
    result.kind.resize(h.size());
    for (size_t i = 0; i < h.size(); ++i)
        result.kind[i] = outside[i]   ? SampleKind::Outside
                         : seaVoid[i] ? SampleKind::SeaVoid
                         : valid[i]   ? SampleKind::Measured
                                      : SampleKind::Filled;
    report(options, "filling voids", 0);
    if (!filledAlready) fillVoids(h, source, side, side);
    for (size_t i = 0; i < h.size(); ++i)
        if (outside[i]) h[i] = outsideHeight;
    report(options, "filling voids", 1);

    double mn = HUGE_VAL, mx = -HUGE_VAL, sum = 0;
    size_t count = 0;
    for (size_t i = 0; i < h.size(); ++i) {
        if (outside[i]) continue;
        mn = std::min(mn, double(h[i]));
        mx = std::max(mx, double(h[i]));
        sum += h[i];
        ++count;
    }
    result.minM = mn;
    result.maxM = mx;
    result.meanM = sum / double(count);
    result.ok = true;
    return result;
}

}  // namespace

ElevationGrid readElevation(const std::string& path, const ReadOptions& options) {
    ElevationGrid result;
    QuietGdal quiet;
    // Reading strips of a wide raster touches each block once or twice;
    // GDAL's default cache would keep them all (1.3 GB for a 100000 x 100000
    // GeoTIFF read at map size 1024).
    SmallBlockCache cache;
    std::string error;
    // GDAL opening a FIFO waits for a writer, so the kinds of the file and
    // of those it reads with it are checked first, and those the dataset
    // names (a VRT's sources) before a band is touched.
    if (!checkBeforeOpening(path, "a raster", error)) return fail(result, error);
    VSIStatBufL st;
    if (VSIStatL(path.c_str(), &st) != 0) return fail(result, "cannot open: no such file");
    if (VSI_ISDIR(st.st_mode)) return fail(result, "is a directory, not a raster");
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!ds) return fail(result, "not a raster GDAL can read" + QuietGdal::cause());
    if (!checkOpenedDataset(*ds, error)) return fail(result, error);
    return readDataset(*ds, result, options);
}

ElevationGrid readElevation(const std::vector<std::string>& paths, const ReadOptions& options) {
    if (paths.size() == 1) return readElevation(paths.front(), options);
    InputList list;
    std::string error;
    FolderListings listings;
    if (paths.empty() || !listInputs(paths.front(), {paths.begin() + 1, paths.end()}, list, error)) {
        ElevationGrid g;
        return fail(g, paths.empty() ? "no input" : error);
    }
    return readElevation(list, options);
}

namespace {

std::string joined(const std::vector<std::string>& names, size_t most = 5) {
    std::string text;
    for (size_t i = 0; i < names.size() && i < most; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > most) text += " and " + std::to_string(names.size() - most) + " more";
    return text;
}

}  // namespace

ElevationGrid readElevation(const InputList& list, const ReadOptions& options) {
    // One input given by name is read as it is.
    if (!list.fromFolder && list.paths.size() == 1 && list.bad.empty()) return readElevation(list.paths[0], options);
    ElevationGrid result;
    result.errorNamesFile = true;
    QuietGdal quiet;
    SmallBlockCache cache;
    FolderListings listings;
    std::vector<InputProblem> bad = list.bad;
    std::vector<TileInfo> tiles;
    std::vector<std::string> notRasters;
    lookAtInputs(list, options.band, tiles, bad, notRasters);
    const size_t inputs = tiles.size() + bad.size();
    if (!list.earlierOutputs.empty())
        result.notes.push_back("left out " + std::to_string(list.earlierOutputs.size()) +
                               " files an earlier import wrote into the folder: " + joined(list.earlierOutputs));
    if (!notRasters.empty())
        result.notes.push_back("left out " + std::to_string(notRasters.size()) +
                               " files of the folder that are not rasters GDAL reads: " + joined(notRasters));
    auto refuse = [&](const std::vector<InputProblem>& problems) {
        std::string text;
        for (const InputProblem& p : problems) text += p.path + ": " + p.cause + "\n";
        text += std::to_string(problems.size()) + " of " + std::to_string(inputs) +
                " inputs cannot be put in the map; --skip-bad-inputs leaves them out and goes on";
        return fail(result, text);
    };
    if (tiles.empty() && bad.empty()) return fail(result, list.folder + ": holds no raster GDAL reads");
    if (!bad.empty() && !options.skipBadInputs) return refuse(bad);
    for (const InputProblem& p : bad) result.warnings.push_back("left out " + p.path + ": " + p.cause);
    for (;;) {
        if (tiles.empty()) return fail(result, "none of the " + std::to_string(inputs) + " inputs can be put in the map");
        if (tiles.size() == 1) {
            // One left: read as it is, its errors named after it.
            ElevationGrid one = readElevation(tiles[0].path, options);
            if (!one.ok) one.error = tiles[0].path + ": " + one.error;
            one.errorNamesFile = true;
            one.notes.insert(one.notes.begin(), result.notes.begin(), result.notes.end());
            one.warnings.insert(one.warnings.begin(), result.warnings.begin(), result.warnings.end());
            return one;
        }
        Mosaic mosaic;
        std::string error;
        int badTile = -1;
        if (!mosaic.build(tiles, options.band, options.zScale, error, badTile)) {
            if (badTile < 0 || !options.skipBadInputs)
                return badTile < 0 ? fail(result, error) : refuse({{tiles[size_t(badTile)].path, error}});
        } else {
            ElevationGrid attempt = result;
            attempt.inputCount = int(tiles.size());
            attempt.reprojected = mosaic.reprojected();
            for (const TileInfo& t : tiles)
                if (!t.unitNote.empty()) {
                    attempt.notes.push_back(t.path + ": " + t.unitNote);
                    break;
                }
            ReadOptions mosaicOptions = options;
            mosaicOptions.band = 0;  // the mosaic's one band holds the band asked for
            ElevationGrid read = readDataset(*mosaic.dataset(), attempt, mosaicOptions);
            if (read.ok || !read.readFailed) {
                const std::string name = list.fromFolder ? list.folder : tiles[0].path;
                if (!read.ok)
                    read.error = "the mosaic of " + std::to_string(tiles.size()) + " rasters from " + name + ": " +
                                 read.error;
                return read;
            }
            badTile = mosaic.findUnreadable(error);
            if (badTile < 0) return fail(result, "the mosaic of " + std::to_string(tiles.size()) + " rasters " + read.error);
            if (!options.skipBadInputs) return refuse({{tiles[size_t(badTile)].path, error}});
        }
        result.warnings.push_back("left out " + tiles[size_t(badTile)].path + ": " + error);
        tiles.erase(tiles.begin() + badTile);
    }
}

}  // namespace vimport
