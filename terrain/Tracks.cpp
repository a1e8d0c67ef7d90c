/*
 * Reads tracks and places into a map's world coordinates and measures them against its heights.
 * readTrackFile takes each GDAL feature through longitude and latitude to world x and z, and hands
 * its lines to the caller only once the whole file has passed. trackStatistics then walks one such
 * line, asking groundMetresAt for the height at each crossing of the sample grid, and trackReport
 * puts the result into words. Between calls nothing is kept here but the fact that GDAL's drivers
 * are registered.
 */
#include "terrain/Tracks.h"

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/RegularFile.h"
#include "terrain/Georeference.h"
#include "terrain/LoadedMap.h"

namespace {

struct Named {
    const char* name;
    unsigned char r, g, b;
};
// The names stay in lower case: parseTrackColour lowers the user's text before comparing, so a
// capital here would never match.
constexpr Named kColours[] = {{"red", 255, 0, 0},      {"green", 0, 200, 0},     {"blue", 0, 64, 255},
                              {"yellow", 255, 230, 0}, {"white", 255, 255, 255}, {"black", 0, 0, 0},
                              {"orange", 255, 128, 0}, {"magenta", 255, 0, 255}, {"cyan", 0, 230, 230}};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // tolower is undefined for negative values other than EOF, and a plain char above 127 may be
    // negative, hence the cast.
    c = char(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Swallows GDAL's messages while readTrackFile has it pushed; failures are noticed through return
// values instead.
void quietGdal(CPLErr, CPLErrorNum, const char*) {}

// Closes the file on whichever return readTrackFile takes. Layers belong to the dataset, so none
// may be used after it is gone.
struct Dataset {
    GDALDatasetH handle = nullptr;
    ~Dataset() {
        if (handle) GDALClose(handle);
    }
};
// One lives for each layer read, and the destructor also covers the break out of the layer loop.
// Either handle may still be null.
struct Transform {
    OGRSpatialReferenceH wgs84 = nullptr;
    OGRCoordinateTransformationH toLatLon = nullptr;
    ~Transform() {
        if (toLatLon) OCTDestroyCoordinateTransformation(toLatLon);
        if (wgs84) OSRDestroySpatialReference(wgs84);
    }
};
// Frees the feature if the loop is left early. The loop reuses one object, so it must destroy and
// null the handle itself before fetching the next feature, or the old one would leak.
struct Feature {
    OGRFeatureH handle = nullptr;
    ~Feature() {
        if (handle) OGR_F_Destroy(handle);
    }
};

// A track file of a million points is some hundred megabytes of GPX; past
// this GDAL's parse would hold the viewer for minutes.
constexpr unsigned long long kMostTrackFileBytes = 512ull << 20;

// A missing, null or empty name field gives the layer's name and the position counted from one:
// index 0 in layer "tracks" becomes "tracks 1".
std::string featureName(OGRFeatureH feature, OGRLayerH layer, long long index) {
    const int field = OGR_F_GetFieldIndex(feature, "name");
    if (field >= 0 && OGR_F_IsFieldSetAndNotNull(feature, field)) {
        const char* text = OGR_F_GetFieldAsString(feature, field);
        if (text && *text) return text;
    }
    return std::string(OGR_L_GetName(layer)) + " " + std::to_string(index + 1);
}

}  // namespace

bool parseTrackColour(const std::string& text, TrackStyle& style) {
    // The console takes no "^" (nor capitals) from a script or the keyboard:
    // the six digits alone are the same code.
    const size_t at = text.size() == 7 && text[0] == '^' ? 1 : 0;
    int v[6] = {};
    bool hex = text.size() == 6 + at;
    // Stops at the first character that is no hex digit. The style is written only after all six
    // have passed: "ff8000" gives 15, 15, 8, 0, 0, 0 and so red 255, green 128, blue 0.
    for (int i = 0; hex && i < 6; ++i) hex = (v[i] = hexDigit(text[i + at])) >= 0;
    if (hex) {
        style.red = static_cast<unsigned char>(v[0] * 16 + v[1]);
        style.green = static_cast<unsigned char>(v[2] * 16 + v[3]);
        style.blue = static_cast<unsigned char>(v[4] * 16 + v[5]);
        return true;
    }
    if (at) return false;
    std::string lower = text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const Named& n : kColours)
        if (lower == n.name) {
            style.red = n.r, style.green = n.g, style.blue = n.b;
            return true;
        }
    return false;
}

std::string trackColourCode(const TrackStyle& style) {
    // Exactly the caret, six digits and the closing zero; an unsigned char never needs more than
    // two hex digits.
    char text[8];
    std::snprintf(text, sizeof text, "^%02x%02x%02x", style.red, style.green, style.blue);
    return text;
}

bool groundMetresAt(const LoadedMap& map, double x, double z, double& metres) {
    if (!map.heights || map.size < 1) return false;
    const int n = map.size, side = map.side();
    // World zero lies at sample n / 2, so with n = 1024 an x of -512 is column 0 and 512 is column
    // 1024.
    const double fx = x + n / 2, fz = z + n / 2;
    // Written as a negated "inside" test so that NaN is refused too, before the conversion to int.
    if (!(fx >= 0 && fz >= 0 && fx <= n && fz <= n)) return false;
    // On the far edge the cell is held at n - 1 and the fraction becomes 1: fx = 1024 gives ix =
    // 1023, ax = 1. The read of ix + 1 therefore never goes past sample n.
    const int ix = std::min(int(fx), n - 1), iz = std::min(int(fz), n - 1);
    const double ax = fx - ix, az = fz - iz;
    auto h = [&](int i, int j) { return double(map.heights[size_t(j) * side + i]); };
    const double sample = (h(ix, iz) * (1 - ax) + h(ix + 1, iz) * ax) * (1 - az) +
                          (h(ix, iz + 1) * (1 - ax) + h(ix + 1, iz + 1) * ax) * az;
    metres = sample * map.georeference.scale + map.georeference.offset;
    return true;
}

bool readTrackFile(const std::string& path, const LoadedMap& map, const TrackStyle& style,
                   std::vector<TrackLine>& out, std::string& error) {
    auto refuse = [&](const std::string& reason) {
        error = "ERROR: Track file " + path + " not loaded: " + reason + "\n";
        return false;
    };
    const Georeference& geo = map.georeference;
    if (!map.heights) return refuse("no map is loaded");
    if (!geo.placed) return refuse("the map has no georeference (no .vrt with coordinates beside it)");
    // Only a regular file: GDAL's open of a FIFO would wait for a writer.
    if (!namesRegularFile(path)) return refuse("not a regular file");
    // The error_code form does not throw. If the size cannot be found the limit is passed over and
    // GDAL's open decides.
    std::error_code sizeError;
    const auto bytes = std::filesystem::file_size(path, sizeError);
    if (!sizeError && bytes > kMostTrackFileBytes)
        return refuse("it holds " + std::to_string(bytes) + " bytes, more than the " +
                      std::to_string(kMostTrackFileBytes >> 20) + " MB a track file may");

    // The initialiser of a local static runs once, on the first call that gets this far.
    static const bool registered = [] {
        GDALAllRegister();
        return true;
    }();
    (void)registered;
    // Limits GDAL to these formats, so a raster or a database is refused even if GDAL could open
    // it. The null ends the list.
    const char* const drivers[] = {"GPX", "KML", "LIBKML", "GeoJSON", "GeoJSONSeq", nullptr};
    CPLPushErrorHandler(quietGdal);
    Dataset dataset;
    dataset.handle = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    CPLPopErrorHandler();
    if (!dataset.handle) return refuse("GDAL reads it as none of GPX, KML, KMZ or GeoJSON");
    const std::string driver = GDALGetDriverShortName(GDALGetDatasetDriver(dataset.handle));

    std::vector<TrackLine> lines;
    std::string problem;
    // From here to the matching pop the loops leave by break, never by return; a return would
    // leave the quiet handler installed for the rest of the program.
    CPLPushErrorHandler(quietGdal);
    const int layers = GDALDatasetGetLayerCount(dataset.handle);
    for (int l = 0; l < layers && problem.empty(); ++l) {
        OGRLayerH layer = GDALDatasetGetLayer(dataset.handle, l);
        const std::string layerName = OGR_L_GetName(layer);
        // GPX repeats every track and route point in layers of single points.
        if (driver == "GPX" && (layerName == "track_points" || layerName == "route_points")) continue;
        Transform transform;
        transform.wgs84 = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(transform.wgs84, 4326);
        // EPSG:4326 is defined latitude first, and GDAL 3 follows that. The traditional order
        // keeps x as longitude and y as latitude, as the arrays below are passed.
        OSRSetAxisMappingStrategy(transform.wgs84, OAMS_TRADITIONAL_GIS_ORDER);
        // A layer without a spatial reference gets no transformation, and its coordinates are
        // taken as longitude and latitude in degrees.
        if (OGRSpatialReferenceH source = OGR_L_GetSpatialRef(layer)) {
            // The reference belongs to the layer, so the axis order is set on a copy. The
            // transformation keeps its own copy, which lets this one be destroyed at once.
            OGRSpatialReferenceH clone = OSRClone(source);
            OSRSetAxisMappingStrategy(clone, OAMS_TRADITIONAL_GIS_ORDER);
            transform.toLatLon = OCTNewCoordinateTransformation(clone, transform.wgs84);
            OSRDestroySpatialReference(clone);
            if (!transform.toLatLon) {
                problem = "GDAL cannot transform the coordinate system of its layer " + layerName;
                break;
            }
        }
        OGR_L_ResetReading(layer);
        long long index = 0;
        // The index also advances past features without geometry, so a fallback name gives the
        // feature's position in the layer.
        for (Feature feature; (feature.handle = OGR_L_GetNextFeature(layer)) != nullptr; ++index) {
            // The geometry and the parts taken from it belong to the feature, which must stay
            // alive until the loop over the parts ends.
            OGRGeometryH geometry = OGR_F_GetGeometryRef(feature.handle);
            if (!geometry) {
                OGR_F_Destroy(feature.handle);
                feature.handle = nullptr;
                continue;
            }
            const std::string name = featureName(feature.handle, layer, index);
            // Lines and points, each part of a collection on its own.
            std::vector<OGRGeometryH> parts;
            const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geometry));
            if (type == wkbMultiLineString || type == wkbMultiPoint || type == wkbGeometryCollection) {
                for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i) parts.push_back(OGR_G_GetGeometryRef(geometry, i));
            } else {
                parts.push_back(geometry);
            }
            int partNumber = 0;
            for (OGRGeometryH part : parts) {
                const OGRwkbGeometryType partType = wkbFlatten(OGR_G_GetGeometryType(part));
                // Other shapes, such as polygons or a collection within a collection, are passed
                // over without an error.
                if (partType != wkbLineString && partType != wkbPoint) continue;
                const int count = OGR_G_GetPointCount(part);
                if (count < 1 || (partType == wkbLineString && count < 2)) continue;
                TrackLine line;
                line.place = partType == wkbPoint;
                line.style = style;
                line.name = name;
                // Only the lines kept are counted, so a skipped part leaves no gap in the numbers.
                // A geometry with a single part keeps the plain name.
                if (parts.size() > 1 && !line.place) line.name += " part " + std::to_string(++partNumber);
                // All the points at once: a track of a million points is a
                // million transforms, each a call into PROJ on its own.
                line.x.resize(count), line.z.resize(count), line.lat.resize(count), line.lon.resize(count);
                // Longitude and latitude go to separate arrays, so each stride is one double.
                // Heights in the file are not read.
                OGR_G_GetPoints(part, line.lon.data(), sizeof(double), line.lat.data(), sizeof(double), nullptr, 0);
                if (transform.toLatLon) {
                    // One flag for each point: a single failure refuses the whole file rather than
                    // leaving a hole in the track.
                    std::vector<int> ok(size_t(count), 0);
                    if (!OCTTransformEx(transform.toLatLon, count, line.lon.data(), line.lat.data(), nullptr, ok.data()) ||
                        std::find(ok.begin(), ok.end(), 0) != ok.end())
                        problem = "a point of " + line.name + " cannot be transformed to the map's coordinates";
                }
                // Only the latitude has a range here: 91 degrees is refused, while a longitude of
                // 190 goes on to latLonToWorld.
                for (int i = 0; i < count && problem.empty(); ++i)
                    if (!std::isfinite(line.lon[i]) || !std::isfinite(line.lat[i]) || std::fabs(line.lat[i]) > 90)
                        problem = "a point of " + line.name + " lies at no place on the Earth";
                if (problem.empty() &&
                    (!latLonToWorld(geo, size_t(count), line.lat.data(), line.lon.data(), line.x.data(), line.z.data()) ||
                     !std::all_of(line.x.begin(), line.x.end(), [](double v) { return std::isfinite(v); }) ||
                     !std::all_of(line.z.begin(), line.z.end(), [](double v) { return std::isfinite(v); })))
                    problem = "a point of " + line.name + " cannot be transformed to the map's coordinates";
                if (!problem.empty()) break;
                lines.push_back(std::move(line));
            }
            OGR_F_Destroy(feature.handle);
            feature.handle = nullptr;
            if (!problem.empty()) break;
        }
    }
    CPLPopErrorHandler();
    if (!problem.empty()) return refuse(problem);
    if (lines.empty()) return refuse("it holds no lines or points");
    // Appends to what the caller already holds. Reaching this point means no line failed, which
    // keeps `out` untouched on every refusal.
    for (TrackLine& line : lines) out.push_back(std::move(line));
    return true;
}

TrackStatistics trackStatistics(const TrackLine& line, const LoadedMap& map) {
    TrackStatistics s;
    s.points = line.x.size();
    const double half = map.size / 2.0;
    for (size_t i = 0; i < s.points; ++i)
        if (!(std::fabs(line.x[i]) <= half && std::fabs(line.z[i]) <= half)) ++s.outside;
    // `any` marks that the lowest and highest have been seeded with a real height; `havePrevious`
    // that the last spot visited was on the map, so no rise is taken across a gap.
    bool any = false, havePrevious = false;
    double previous = 0, metres = 0;
    auto visit = [&](double x, double z) {
        if (!groundMetresAt(map, x, z, metres)) {
            havePrevious = false;
            return;
        }
        if (!any) s.lowestM = s.highestM = metres, any = true;
        s.lowestM = std::min(s.lowestM, metres);
        s.highestM = std::max(s.highestM, metres);
        havePrevious = true;
        previous = metres;
    };
    if (s.points == 0) return s;
    // The first point is visited ahead of the loop, to seed the extremes and give the first step a
    // height to rise from.
    visit(line.x[0], line.z[0]);
    double length = 0;
    std::vector<double> steps;
    for (size_t i = 1; i < s.points; ++i) {
        const double x0 = line.x[i - 1], z0 = line.z[i - 1];
        const double dx = line.x[i] - x0, dz = line.z[i] - z0;
        // The length comes from latitude and longitude, not from world units, and is shared among
        // the pieces of the step by their part of t.
        const double ground = greatCircleMetres(line.lat[i - 1], line.lon[i - 1], line.lat[i], line.lon[i]);
        // Where the step crosses a column or a row of samples: between two
        // crossings the bilinear heights change smoothly, and a ridge or a
        // hollow along a column is met at its sample. Only crossings on the
        // map count, so a point far off the map adds no work.
        steps.clear();
        // Whole world coordinates are sample columns or rows. From 2.5 with a delta of 2 the
        // crossings are 3 and 4, at t = 0.25 and 0.75. The ends are left out, since the start is
        // already visited and 1 is added below.
        auto crossings = [&](double from, double delta) {
            if (delta == 0) return;
            const double lo = std::max(std::min(from, from + delta), -half), hi = std::min(std::max(from, from + delta), half);
            for (double c = std::ceil(lo); c <= hi; c += 1) {
                const double t = (c - from) / delta;
                if (t > 0 && t < 1) steps.push_back(t);
            }
        };
        crossings(x0, dx);
        crossings(z0, dz);
        steps.push_back(1);
        // Column and row crossings were gathered one after the other and must be walked in order
        // along the step.
        std::sort(steps.begin(), steps.end());
        double t0 = 0;
        for (const double t : steps) {
            // A step through a sample itself crosses its column and row at the same t, which is
            // visited only once.
            if (t <= t0) continue;
            // Both must be saved first, because visit overwrites them.
            const bool had = havePrevious;
            const double before = previous;
            visit(x0 + dx * t, z0 + dz * t);
            double rise = 0;
            if (had && havePrevious) {
                rise = previous - before;
                if (rise > 0) s.ascentM += rise;
                else s.descentM -= rise;
            }
            const double across = ground * (t - t0);
            // The slope length: 30 m across with a rise of 40 m counts 50 m. Where either end is
            // off the map the rise is 0 and only the ground length counts.
            length += std::sqrt(across * across + rise * rise);
            t0 = t;
        }
    }
    s.lengthKm = length / 1000;
    return s;
}

// A place has one point, so an outside count other than zero means that point is off the map.
std::string trackReport(const TrackLine& line, const TrackStatistics& s) {
    char text[256];
    if (line.place) {
        std::snprintf(text, sizeof text, "Place %s%s\n", line.name.c_str(),
                      s.outside ? " (outside the map)" : "");
        return text;
    }
    std::snprintf(text, sizeof text,
                  "Track %s: %.2f km, ascent %.0f m, descent %.0f m, lowest %.0f m, highest %.0f m, %zu of %zu "
                  "points outside the map\n",
                  line.name.c_str(), s.lengthKm, s.ascentM, s.descentM, s.lowestM, s.highestM, s.outside, s.points);
    return text;
}
