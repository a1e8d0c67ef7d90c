/*
 * Turns a GDAL VRT into a link between world positions, latitude and longitude, and between world
 * heights and metres. Loading checks the file before GDAL opens it, then its size, band scale,
 * geotransform and coordinate system, and gives back an empty result with an error line at the
 * first failure. The conversions run world position, pixel centre, geotransform, then coordinate
 * transform, and the reverse for the way back; both directions refuse to work until a load has set
 * the placed flag. The transform handles belong to one object at a time and move with it. Height
 * conversions need no handles, just the band's scale and offset.
 */
#include "terrain/Georeference.h"

#include <gdal.h>
#include <gdal_frmts.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

#include "base/RegularFile.h"


// Members may be null, since a load can fail after creating just some of them; the destructor
// skips those, so a half-built set can be deleted as it is.
struct GeoreferenceHandles {
    OGRSpatialReferenceH map = nullptr;
    OGRSpatialReferenceH wgs84 = nullptr;
    OGRCoordinateTransformationH toLatLon = nullptr;
    OGRCoordinateTransformationH fromLatLon = nullptr;

    ~GeoreferenceHandles() {
        if (toLatLon) OCTDestroyCoordinateTransformation(toLatLon);
        if (fromLatLon) OCTDestroyCoordinateTransformation(fromLatLon);
        if (map) OSRDestroySpatialReference(map);
        if (wgs84) OSRDestroySpatialReference(wgs84);
    }
};

Georeference::~Georeference() { delete handles; }

// The default member initialisers run first, so handles is null by the time the assignment deletes
// it.
Georeference::Georeference(Georeference&& other) noexcept { *this = std::move(other); }

// The old handles are freed before the new ones are taken, hence the self-assignment check. The
// source gives up its handles and both flags together: a moved-from object that still said placed
// would send worldToLatLon through a null pointer.
Georeference& Georeference::operator=(Georeference&& other) noexcept {
    if (this == &other) return *this;
    delete handles;
    valid = other.valid;
    placed = other.placed;
    mapSize = other.mapSize;
    for (int i = 0; i < 6; ++i) geoTransform[i] = other.geoTransform[i], inverseTransform[i] = other.inverseTransform[i];
    scale = other.scale;
    metresAcross = other.metresAcross;
    offset = other.offset;
    fileName = std::move(other.fileName);
    colours = std::move(other.colours);
    coloursProblem = std::move(other.coloursProblem);
    handles = std::exchange(other.handles, nullptr);
    other.valid = false;
    other.placed = false;
    return *this;
}

std::string georeferenceFileFor(const std::string& heightmapPath) {
    const size_t slash = heightmapPath.rfind('/');
    const size_t dot = heightmapPath.rfind('.');
    // A dot counts only inside the file name and not as its first character after a slash:
    // "maps/alps.raw" gives "maps/alps.vrt", but "maps.d/alps" has its dot at 4 and its slash at
    // 6, so it becomes "maps.d/alps.vrt" rather than "maps.vrt".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (hasExtension ? heightmapPath.substr(0, dot) : heightmapPath) + ".vrt";
}

namespace {

// GDAL's own messages would go to standard error, out of the user's sight;
// what went wrong is said in the one ERROR line instead.
void quietGdal(CPLErr, CPLErrorNum, const char*) {}

// Closes the dataset on whichever return the loader takes. Strings GDAL hands out from the
// dataset, such as metadata and projection text, live no longer than this.
struct OpenDataset {
    GDALDatasetH handle = nullptr;
    ~OpenDataset() {
        if (handle) GDALClose(handle);
    }
};

// Returns a fresh Georeference rather than the one being filled, so flags, colours or handles
// already set in the loader's copy never reach the caller.
Georeference refuse(const std::string& vrtPath, const std::string& reason, std::string& error) {
    error = "ERROR: Georeference " + vrtPath + " not used: " + reason + "\n";
    return {};
}

// The importer's VRT is a few kilobytes (most of it the coordinate
// system's text); GDAL parses a file of hundreds of megabytes for seconds
// and holds several times its size, on every map load.
constexpr long long kMostGeoreferenceBytes = 1 << 20;

bool allFinite(const double* values, int count) {
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// The comparison is exact and case-sensitive; a missing unit or one such as "ft" does not count as
// metres.
bool namesMetres(const char* unit) {
    if (!unit) return false;
    const std::string u = unit;
    return u == "m" || u == "metre" || u == "metres" || u == "meter" || u == "meters";
}

}  // namespace

namespace {


// Steps one world unit from the centre along x and along z and averages the two ground distances:
// 20 m and 30 m give 25. It goes through worldToLatLon, so placed must already be set.
double metresAcrossUnit(const Georeference& geo) {
    double lat0, lon0, latX, lonX, latZ, lonZ;
    if (!worldToLatLon(geo, 0, 0, lat0, lon0) || !worldToLatLon(geo, 1, 0, latX, lonX) ||
        !worldToLatLon(geo, 0, 1, latZ, lonZ))
        return 0;
    const double across = (greatCircleMetres(lat0, lon0, latX, lonX) + greatCircleMetres(lat0, lon0, latZ, lonZ)) / 2;
    return std::isfinite(across) && across > 0 ? across : 0;
}

// Finite numbers in the geotransform can still put the map beyond the
// Earth (an origin of 1e308 gives "Lat inf Lon inf" on the position line):
// each corner must transform to a latitude within the poles and a finite
// longitude.
bool cornersHaveLatLon(const Georeference& geo) {
    // For a map of 1024 these are world -512 and 512, which are pixel positions 0.5 and 1024.5:
    // the centres of the outermost samples, not the raster's outer edge.
    const double half = geo.mapSize / 2;
    for (const double x : {-half, half})
        for (const double z : {-half, half}) {
            double lat = 0, lon = 0;
            if (!worldToLatLon(geo, x, z, lat, lon) || !std::isfinite(lat) || !std::isfinite(lon) ||
                !(std::fabs(lat) <= 90))
                return false;
        }
    return true;
}

}  // namespace

namespace {
unsigned readCount = 0;

// The record a few dozen items long; a domain of thousands was not written
// by the importer and is not read item by item.
constexpr int kMostColourItems = 4 * MapColours::kMostStops;

// A record that is too long or does not read leaves its cause in coloursProblem and does not fail
// the load; the map only goes without its recorded colours.
void readColours(GDALDatasetH dataset, Georeference& geo) {
    char** list = GDALGetMetadata(dataset, MapColours::kDomain);
    if (!list) return;
    MapColours::Items items;
    for (char** item = list; *item; ++item) {
        // Tested before an item is added, so exactly the limit is accepted and one more entry
        // drops the whole record. Entries without an equals sign are skipped and do not count.
        if (int(items.size()) == kMostColourItems) {
            geo.coloursProblem = "it holds more than " + std::to_string(kMostColourItems) + " items";
            return;
        }
        const std::string text = *item;
        // Splits at the first equals sign, so a value may contain others: "a=b=c" is key "a" with
        // value "b=c".
        const size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        items.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
    MapColours::readRecord(items, geo.colours, geo.coloursProblem);
}
}  // namespace

unsigned georeferenceReads() { return readCount; }

Georeference loadGeoreference(const std::string& vrtPath, int mapSize, std::string& error) {
    // Counted before any check, so refused files count as well.
    ++readCount;
    error.clear();
    // Only a regular file: a FIFO would hold the program in GDAL's open.
    if (!namesRegularFile(vrtPath))
        return refuse(vrtPath, "not a regular file", error);
    std::error_code sizeError;
    // If the size cannot be read, the load goes on and leaves the verdict to GDAL's open.
    if (const auto bytes = std::filesystem::file_size(vrtPath, sizeError);
        !sizeError && bytes > (unsigned long long)kMostGeoreferenceBytes)
        return refuse(vrtPath,
                      "it holds " + std::to_string(bytes) + " bytes; a georeferencing file is a few kilobytes "
                      "(at most " + std::to_string(kMostGeoreferenceBytes) + ")",
                      error);

    // A static initialiser runs once, so later loads do not register the driver again.
    static const bool registered = [] {
        GDALRegister_VRT();
        return true;
    }();
    (void)registered;
    CPLPushErrorHandler(quietGdal);
    OpenDataset dataset;
    GDALDriverH vrtDriver = GDALGetDriverByName("VRT");
    // Restricts the open to the VRT driver, so a file of another format under this name is refused
    // even if its driver is registered elsewhere.
    const char* const drivers[] = {"VRT", nullptr};
    if (vrtDriver) dataset.handle = GDALOpenEx(vrtPath.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    CPLPopErrorHandler();
    if (!dataset.handle) return refuse(vrtPath, "GDAL cannot read it as a VRT", error);

    const int width = GDALGetRasterXSize(dataset.handle), height = GDALGetRasterYSize(dataset.handle);
    // A map of N units has N + 1 samples a side: 1024 needs a raster of 1025 by 1025.
    if (width != mapSize + 1 || height != mapSize + 1)
        return refuse(vrtPath, "its raster size is not the map's", error);

    Georeference geo;
    geo.mapSize = mapSize;
    geo.fileName = vrtPath;
    // Read ahead of the geotransform so that a map with heights but no place keeps its colours
    // too.
    readColours(dataset.handle, geo);
    GDALRasterBandH band = GDALGetRasterCount(dataset.handle) > 0 ? GDALGetRasterBand(dataset.handle, 1) : nullptr;
    if (!band) return refuse(vrtPath, "it has no band", error);
    int hasScale = 0, hasOffset = 0;
    geo.scale = GDALGetRasterScale(band, &hasScale);
    geo.offset = GDALGetRasterOffset(band, &hasOffset);
    if (!hasScale) geo.scale = 1;
    if (!hasOffset) geo.offset = 0;
    if (!std::isfinite(geo.scale) || !std::isfinite(geo.offset))
        return refuse(vrtPath, "its band's scale or offset is not a finite number", error);
    // Made from a raster without coordinates: nothing is wrong, the map just
    // has no place. Its heights count when they are metres.
    if (GDALGetGeoTransform(dataset.handle, geo.geoTransform) != CE_None) {
        // Returns not valid with the error still empty, which tells the caller that nothing went
        // wrong.
        if (!namesMetres(GDALGetRasterUnitType(band))) return {};
        geo.valid = true;
        return geo;
    }
    // A NaN or an infinity would reach every position shown ("Lon nan").
    if (!allFinite(geo.geoTransform, 6))
        return refuse(vrtPath, "its geotransform holds a number that is not finite", error);
    // The inverse is checked by itself because finite input can overflow when inverted, as with an
    // extremely small pixel size.
    if (!GDALInvGeoTransform(geo.geoTransform, geo.inverseTransform) || !allFinite(geo.inverseTransform, 6))
        return refuse(vrtPath, "its geotransform cannot be inverted", error);

    const char* wkt = GDALGetProjectionRef(dataset.handle);
    if (!wkt || !*wkt) return refuse(vrtPath, "it names no coordinate system", error);
    // Stored in geo at once, so each refusal below frees whatever has been created by then.
    geo.handles = new GeoreferenceHandles;
    GeoreferenceHandles& h = *geo.handles;
    h.map = OSRNewSpatialReference(wkt);
    h.wgs84 = OSRNewSpatialReference(nullptr);
    if (!h.map || !h.wgs84 || OSRImportFromEPSG(h.wgs84, 4326) != OGRERR_NONE)
        return refuse(vrtPath, "its coordinate system is not understood", error);
    // Latitude and longitude in that order on our side, whatever the axis
    // order the EPSG definitions carry.
    OSRSetAxisMappingStrategy(h.map, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(h.wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    CPLPushErrorHandler(quietGdal);
    h.toLatLon = OCTNewCoordinateTransformation(h.map, h.wgs84);
    h.fromLatLon = OCTNewCoordinateTransformation(h.wgs84, h.map);
    CPLPopErrorHandler();
    if (!h.toLatLon || !h.fromLatLon)
        return refuse(vrtPath, "no transform to latitude and longitude exists for its coordinate system", error);
    // Both flags must be set before the corner check and metresAcrossUnit, because worldToLatLon
    // returns false for a map that is not placed.
    geo.valid = true;
    geo.placed = true;
    if (!cornersHaveLatLon(geo))
        return refuse(vrtPath, "its corners do not lie at finite latitudes and longitudes", error);
    geo.metresAcross = metresAcrossUnit(geo);
    return geo;
}

// With a map size of 1024, world x 0 is pixel 512.5; an origin of 500000 and a pixel width of 30
// without rotation put it at 515375. On failure lat and lon are left untouched.
bool worldToLatLon(const Georeference& geo, double worldX, double worldZ, double& lat, double& lon) {
    if (!geo.placed) return false;
    // Sample column and row, then the pixel's centre.
    const double pixel = worldX + geo.mapSize / 2 + 0.5, line = worldZ + geo.mapSize / 2 + 0.5;
    const double* t = geo.geoTransform;
    double x = t[0] + pixel * t[1] + line * t[2];
    double y = t[3] + pixel * t[4] + line * t[5];
    // Called every frame: no error handler pushed here (that allocates).
    int ok = 0;
    // The call's result and the point's own flag must both hold before the coordinates are used.
    const bool transformed = OCTTransformEx(geo.handles->toLatLon, 1, &x, &y, nullptr, &ok) && ok;
    if (!transformed) return false;
    // The traditional axis order set at load makes x the longitude and y the latitude;
    // latLonToWorld fills them the same way round.
    lon = x;
    lat = y;
    return true;
}

// Undoes worldToLatLon step by step: 515375 goes back to pixel 512.5, then to world 0. The result
// is not clamped, so a place off the map gives a position beyond its edges.
bool latLonToWorld(const Georeference& geo, double lat, double lon, double& worldX, double& worldZ) {
    if (!geo.placed) return false;
    double x = lon, y = lat;
    int ok = 0;
    const bool transformed = OCTTransformEx(geo.handles->fromLatLon, 1, &x, &y, nullptr, &ok) && ok;
    if (!transformed) return false;
    const double* t = geo.inverseTransform;
    const double pixel = t[0] + x * t[1] + y * t[2];
    const double line = t[3] + x * t[4] + y * t[5];
    worldX = pixel - 0.5 - geo.mapSize / 2;
    worldZ = line - 0.5 - geo.mapSize / 2;
    return true;
}

// The output arrays double as the transform's working buffers, longitudes in worldX and latitudes
// in worldZ. Sharing arrays works only in that pairing: with worldX the same as lat, the first
// copy would overwrite the latitudes. The count must fit in an int.
bool latLonToWorld(const Georeference& geo, size_t count, const double* lat, const double* lon, double* worldX,
                   double* worldZ) {
    if (!geo.placed) return false;
    if (count == 0) return true;
    if (worldX != lon) std::copy(lon, lon + count, worldX);
    if (worldZ != lat) std::copy(lat, lat + count, worldZ);
    std::vector<int> ok(count, 0);
    if (!OCTTransformEx(geo.handles->fromLatLon, int(count), worldX, worldZ, nullptr, ok.data())) return false;
    const double* t = geo.inverseTransform;
    for (size_t i = 0; i < count; ++i) {
        if (!ok[i]) return false;
        // Both coordinates are copied out first, since each output depends on both and overwrites
        // one of them.
        const double x = worldX[i], y = worldZ[i];
        worldX[i] = t[0] + x * t[1] + y * t[2] - 0.5 - geo.mapSize / 2;
        worldZ[i] = t[3] + x * t[4] + y * t[5] - 0.5 - geo.mapSize / 2;
    }
    return true;
}

double metresAboveSea(const Georeference& geo, double worldY, const HeightScale& heights) {
    return SampleMetres{geo.scale, geo.offset}.metresOf(heights.sampleOf(worldY));
}

double metresOfHeight(const Georeference& geo, double lowerY, double upperY, const HeightScale& heights) {
    return SampleMetres{geo.scale, geo.offset}.metresBetween(heights.sampleOf(lowerY), heights.sampleOf(upperY));
}

// Inverse of metresAboveSea, except at scale 0, where no sample can be worked out from metres;
// sample 0 then stands for any height asked for.
double worldOfMetres(const Georeference& geo, double metres, const HeightScale& heights) {
    // A georeference whose scale is 0 holds every height at its offset.
    if (geo.scale == 0) return heights.worldOfSample(0.0);
    return heights.worldOfSample(SampleMetres{geo.scale, geo.offset}.sampleOf(metres));
}

// Haversine formula: one degree of latitude comes to about 111195 m. Longitudes need no wrapping,
// as the squared sine of half the difference is the same for 358 degrees as for 2.
double greatCircleMetres(double lat0, double lon0, double lat1, double lon1) {
    constexpr double kRadians = 3.14159265358979323846 / 180, kEarthRadius = 6371008.8;
    const double dLat = (lat1 - lat0) * kRadians, dLon = (lon1 - lon0) * kRadians;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat0 * kRadians) * std::cos(lat1 * kRadians) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can lift the root just above 1 for places on opposite sides of the Earth, where
    // asin would return NaN.
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}
