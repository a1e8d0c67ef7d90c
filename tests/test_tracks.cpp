// Tracks and places on the ground: a GPX track across a ridge of a small
// georeferenced map made here, its length, ascent and descent against the
// map's own heights, the files that must be refused, and the line on the
// real rasteriser at a low pose and from above.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <gdal.h>
#include <cpl_conv.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "camera/Pose.h"
#include "render/DepthSetup.h"
#include "render/GL.h"
#include "support/TestSupport.h"
#include "terrain/LoadedMap.h"
#include "terrain/Terrain.h"
#include "terrain/TrackDraw.h"
#include "terrain/Tracks.h"

namespace {

using Lines = std::vector<std::string>;

constexpr int kMapSize = 64;
// UTM 19N, 30 m pixels, world (0, 0) on the zone's central meridian.
const double kUtm[6] = {500000 - 32.5 * 30, 30, 0, -32.5 * 30, 0, 30};
constexpr double kScale = 0.05, kOffset = 0;

// A ridge along z at column 32, with a gentle tilt along z.
int ridgeSample(int x, int z) {
    const double d = (x - 32) / 7.0;
    return int(9000 + 5000 * std::exp(-d * d) + 20 * z);
}

void writeRidge(const std::string& stem, bool georeferenced = true) {
    const int side = kMapSize + 1;
    std::string samples;
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) {
            const int s = ridgeSample(x, z);
            samples += char(s & 0xff);
            samples += char(s >> 8);
        }
    test::writeFile(stem + ".raw", samples);
    if (!georeferenced) return;
    GDALAllRegister();
    GDALDatasetH vrt = GDALCreate(GDALGetDriverByName("VRT"), (stem + ".vrt").c_str(), side, side, 0, GDT_UInt16, nullptr);
    ASSERT_NE(vrt, nullptr);
    const std::string source = "SourceFilename=" + stem + ".raw";
    const std::string lineOffset = "LineOffset=" + std::to_string(side * 2);
    const char* options[] = {"subclass=VRTRawRasterBand", source.c_str(), "relativeToVRT=1", "ImageOffset=0",
                             "PixelOffset=2", lineOffset.c_str(), "ByteOrder=LSB", nullptr};
    ASSERT_EQ(GDALAddBand(vrt, GDT_UInt16, const_cast<char**>(options)), CE_None);
    GDALSetGeoTransform(vrt, const_cast<double*>(kUtm));
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 32619);
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    GDALSetProjection(vrt, wkt);
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    GDALSetRasterScale(GDALGetRasterBand(vrt, 1), kScale);
    GDALSetRasterOffset(GDALGetRasterBand(vrt, 1), kOffset);
    GDALClose(vrt);
}

// The map as the terrain would hold it, without a window.
void loadRidge(LoadedMap& map, const std::string& stem) {
    ASSERT_TRUE(map.allocate(kMapSize));
    for (int z = 0; z <= kMapSize; ++z)
        for (int x = 0; x <= kMapSize; ++x) map.heights[size_t(z) * (kMapSize + 1) + x] = uint16_t(ridgeSample(x, z));
    std::string error;
    map.georeference = loadGeoreference(stem + ".vrt", kMapSize, error);
    ASSERT_TRUE(map.georeference.placed) << error;
}

struct LatLon {
    double lat, lon;
};

// World points as the GPX holds them: latitude and longitude of each.
std::vector<LatLon> toLatLon(const Georeference& geo, const std::vector<std::pair<double, double>>& world) {
    std::vector<LatLon> out;
    for (auto [x, z] : world) {
        LatLon p{};
        EXPECT_TRUE(worldToLatLon(geo, x, z, p.lat, p.lon));
        out.push_back(p);
    }
    return out;
}

std::string gpx(const std::vector<LatLon>& track, const char* name, const LatLon* place = nullptr) {
    std::string text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                       "xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    char line[160];
    if (place) {
        std::snprintf(line, sizeof line, "<wpt lat=\"%.10f\" lon=\"%.10f\"><name>Summit</name></wpt>\n", place->lat,
                      place->lon);
        text += line;
    }
    text += std::string("<trk><name>") + name + "</name><trkseg>\n";
    for (const LatLon& p : track) {
        std::snprintf(line, sizeof line, "<trkpt lat=\"%.10f\" lon=\"%.10f\"></trkpt>\n", p.lat, p.lon);
        text += line;
    }
    return text + "</trkseg></trk>\n</gpx>\n";
}

// The map's metres at a world point, bilinear, computed here from the
// sample function itself.
double metresAt(double x, double z) {
    const double fx = x + kMapSize / 2, fz = z + kMapSize / 2;
    const int ix = std::min(int(fx), kMapSize - 1), iz = std::min(int(fz), kMapSize - 1);
    const double ax = fx - ix, az = fz - iz;
    const double s = (ridgeSample(ix, iz) * (1 - ax) + ridgeSample(ix + 1, iz) * ax) * (1 - az) +
                     (ridgeSample(ix, iz + 1) * (1 - ax) + ridgeSample(ix + 1, iz + 1) * ax) * az;
    return s * kScale + kOffset;
}

struct Expected {
    double km = 0, ascent = 0, descent = 0, lowest = 1e300, highest = -1e300;
};

// Along the ground in fine steps: the ellipsoid's length of each step (the
// sphere's, within a few parts in a thousand) with the height change.
Expected expectedFor(const std::vector<std::pair<double, double>>& world, const std::vector<LatLon>& ll) {
    Expected e;
    for (size_t i = 1; i < world.size(); ++i) {
        const int n = 400;
        const double ground = greatCircleMetres(ll[i - 1].lat, ll[i - 1].lon, ll[i].lat, ll[i].lon) / n;
        double previous = metresAt(world[i - 1].first, world[i - 1].second);
        for (int k = 1; k <= n; ++k) {
            const double t = double(k) / n;
            const double h = metresAt(world[i - 1].first + (world[i].first - world[i - 1].first) * t,
                                      world[i - 1].second + (world[i].second - world[i - 1].second) * t);
            const double rise = h - previous;
            (rise > 0 ? e.ascent : e.descent) += std::fabs(rise);
            e.km += std::sqrt(ground * ground + rise * rise) / 1000;
            e.lowest = std::min(e.lowest, h), e.highest = std::max(e.highest, h);
            previous = h;
        }
    }
    return e;
}

const std::vector<std::pair<double, double>> kAcross = {{-28, 4}, {-15, 2.5}, {-3, 0.5}, {0.4, 0}, {6, -1}, {18, -2.5}, {28, -4}};

}  // namespace

TEST(Tracks, LengthAscentAndDescentFollowTheMapsHeights) {
    test::ScopedWorkDir dir("tracks-stats");
    writeRidge("ridge");
    LoadedMap map;
    loadRidge(map, "ridge");
    const std::vector<LatLon> ll = toLatLon(map.georeference, kAcross);
    const LatLon summit = toLatLon(map.georeference, {{0, 0}})[0];
    test::writeFile("ridge.gpx", gpx(ll, "Over the ridge", &summit));

    std::vector<TrackLine> lines;
    std::string error;
    ASSERT_TRUE(readTrackFile("ridge.gpx", map, TrackStyle{}, lines, error)) << error;
    ASSERT_EQ(lines.size(), 2u);  // the waypoint and the track, no track_points copies
    const TrackLine& place = lines[0].place ? lines[0] : lines[1];
    const TrackLine& track = lines[0].place ? lines[1] : lines[0];
    EXPECT_EQ(place.name, "Summit");
    EXPECT_NEAR(place.x[0], 0, 1e-4);
    EXPECT_NEAR(place.z[0], 0, 1e-4);
    ASSERT_EQ(track.x.size(), kAcross.size());
    for (size_t i = 0; i < kAcross.size(); ++i) {
        EXPECT_NEAR(track.x[i], kAcross[i].first, 1e-4);
        EXPECT_NEAR(track.z[i], kAcross[i].second, 1e-4);
    }

    const TrackStatistics s = trackStatistics(track, map);
    const Expected e = expectedFor(kAcross, ll);
    // A real climb: some 250 m up and down, 1.7 km along.
    ASSERT_GT(e.ascent, 200);
    ASSERT_GT(e.descent, 200);
    EXPECT_NEAR(s.lengthKm, e.km, e.km * 0.01);
    EXPECT_NEAR(s.ascentM, e.ascent, e.ascent * 0.01);
    EXPECT_NEAR(s.descentM, e.descent, e.descent * 0.01);
    EXPECT_NEAR(s.lowestM, e.lowest, 1);
    EXPECT_NEAR(s.highestM, e.highest, 1);
    EXPECT_EQ(s.outside, 0u);

    // The printed line carries the same figures.
    const std::string report = trackReport(track, s);
    double km = 0, up = 0, down = 0, low = 0, high = 0;
    unsigned outside = 9, points = 0;
    ASSERT_EQ(std::sscanf(report.c_str(),
                          "Track Over the ridge: %lf km, ascent %lf m, descent %lf m, lowest %lf m, highest %lf m, %u "
                          "of %u points outside the map",
                          &km, &up, &down, &low, &high, &outside, &points),
              7)
        << report;
    EXPECT_NEAR(km, e.km, e.km * 0.01);
    EXPECT_NEAR(up, e.ascent, e.ascent * 0.01);
    EXPECT_NEAR(down, e.descent, e.descent * 0.01);
    EXPECT_EQ(outside, 0u);
    EXPECT_EQ(points, kAcross.size());
}

TEST(Tracks, PointsOffTheMapAreCountedAndAddNoHeight) {
    test::ScopedWorkDir dir("tracks-off");
    writeRidge("ridge");
    LoadedMap map;
    loadRidge(map, "ridge");
    // Starts 20 units west of the map, crosses onto it, ends on it; and a
    // track entirely off the map.
    const std::vector<std::pair<double, double>> partly = {{-52, 0}, {-40, 0}, {-20, 0}, {-10, 0}};
    const std::vector<std::pair<double, double>> away = {{100, 100}, {120, 100}};
    test::writeFile("partly.gpx", gpx(toLatLon(map.georeference, partly), "Partly"));
    test::writeFile("away.gpx", gpx(toLatLon(map.georeference, away), "Away"));
    std::vector<TrackLine> lines;
    std::string error;
    ASSERT_TRUE(readTrackFile("partly.gpx", map, TrackStyle{}, lines, error)) << error;
    ASSERT_TRUE(readTrackFile("away.gpx", map, TrackStyle{}, lines, error)) << error;
    ASSERT_EQ(lines.size(), 2u);
    const TrackStatistics p = trackStatistics(lines[0], map);
    EXPECT_EQ(p.outside, 2u);
    EXPECT_EQ(p.points, 4u);
    // Only the part from x = -32 on climbs: the flank of the ridge up to x = -10.
    EXPECT_NEAR(p.ascentM, metresAt(-10, 0) - metresAt(-32, 0), 1);
    EXPECT_NEAR(p.lowestM, metresAt(-32, 0), 0.5);
    const TrackStatistics a = trackStatistics(lines[1], map);
    EXPECT_EQ(a.outside, 2u);
    EXPECT_EQ(a.ascentM + a.descentM, 0);
    EXPECT_GT(a.lengthKm, 0.5);  // 20 units of 30 m
    EXPECT_NE(trackReport(lines[1], a).find("2 of 2 points outside the map"), std::string::npos);
}

TEST(Tracks, FilesWithoutUsableLinesAreRefusedAndNothingIsAdded) {
    test::ScopedWorkDir dir("tracks-bad");
    writeRidge("ridge");
    LoadedMap map;
    loadRidge(map, "ridge");
    const std::vector<LatLon> ll = toLatLon(map.georeference, kAcross);
    const std::string good = gpx(ll, "Good");
    test::writeFile("truncated.gpx", good.substr(0, good.size() / 2));
    test::writeFile("empty.gpx", "");
    test::writeFile("text.gpx", "these are not the coordinates you are looking for\n");
    test::writeFile("nothing.gpx", "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"t\" "
                                   "xmlns=\"http://www.topografix.com/GPX/1/1\"></gpx>\n");
    test::writeFile("polygon.geojson",
                    "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
                    "\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[-69,0],[-68.9,0],[-68.9,0.1],[-69,0]]]}}]}");
    test::writeFile("broken.geojson", "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",");
    test::writeFile("beyond.geojson",
                    "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
                    "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[-69,0],[-69,95]]}}]}");
    test::writeFile("broken.kml", "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
                                  "<Placemark><LineString><coordinates>-69,0 -68.99");
    std::filesystem::create_directory("folder.gpx");
    ASSERT_EQ(mkfifo("pipe.gpx", 0600), 0);
    struct Case {
        const char* file;
        const char* reason;
    } cases[] = {
        {"truncated.gpx", "GDAL reads it as none of GPX, KML, KMZ or GeoJSON"},
        {"empty.gpx", "GDAL reads it as none of GPX, KML, KMZ or GeoJSON"},
        {"text.gpx", "GDAL reads it as none of GPX, KML, KMZ or GeoJSON"},
        {"nothing.gpx", "it holds no lines or points"},
        {"polygon.geojson", "it holds no lines or points"},
        {"broken.geojson", "GDAL reads it as none of GPX, KML, KMZ or GeoJSON"},
        {"beyond.geojson", ""},
        {"broken.kml", ""},
        {"folder.gpx", "not a regular file"},
        {"pipe.gpx", "not a regular file"},
        {"missing.gpx", "not a regular file"},
    };
    for (const Case& c : cases) {
        std::vector<TrackLine> lines(1);
        lines[0].name = "kept";
        std::string error;
        EXPECT_FALSE(readTrackFile(c.file, map, TrackStyle{}, lines, error)) << c.file;
        const std::string head = "ERROR: Track file " + std::string(c.file) + " not loaded: ";
        EXPECT_EQ(error.rfind(head, 0), 0u) << c.file << ": " << error;
        if (*c.reason) {
            EXPECT_EQ(error, head + c.reason + "\n");
        }
        ASSERT_EQ(lines.size(), 1u) << c.file;
        EXPECT_EQ(lines[0].name, "kept");
    }

    // A map without coordinates has no place to put a track.
    LoadedMap plain;
    ASSERT_TRUE(plain.allocate(kMapSize));
    test::writeFile("good.gpx", good);
    std::vector<TrackLine> lines;
    std::string error;
    EXPECT_FALSE(readTrackFile("good.gpx", plain, TrackStyle{}, lines, error));
    EXPECT_EQ(error, "ERROR: Track file good.gpx not loaded: the map has no georeference (no .vrt with coordinates "
                     "beside it)\n");
    EXPECT_TRUE(lines.empty());
}

TEST(Tracks, ColoursByCodeAndName) {
    struct Case {
        const char* text;
        bool ok;
        int r, g, b;
    } cases[] = {{"^ff00ff", true, 255, 0, 255}, {"^0A1b2C", true, 10, 27, 44}, {"Cyan", true, 0, 230, 230},
                 {"orange", true, 255, 128, 0},  {"^ff00f", false, 1, 2, 3},    {"^gg0000", false, 1, 2, 3},
                 {"purple", false, 1, 2, 3},     {"", false, 1, 2, 3},          {"ff00ff", false, 1, 2, 3}};
    for (const Case& c : cases) {
        TrackStyle style;
        style.red = 1, style.green = 2, style.blue = 3;
        EXPECT_EQ(parseTrackColour(c.text, style), c.ok) << c.text;
        EXPECT_EQ(int(style.red), c.r) << c.text;
        EXPECT_EQ(int(style.green), c.g) << c.text;
        EXPECT_EQ(int(style.blue), c.b) << c.text;
    }
    TrackStyle style;
    ASSERT_TRUE(parseTrackColour("^0a1b2c", style));
    EXPECT_EQ(trackColourCode(style), "^0a1b2c");
}
