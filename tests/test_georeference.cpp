// Real coordinates from the VRT beside a heightmap: VRTs made here with GDAL
// (one in UTM, one in latitude and longitude), broken ones, and the map
// commands, the position line and camgoto on top of them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <gdal.h>
#include <cpl_conv.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/MapGeoreference.h"
#include "app/PositionLine.h"
#include "console/Console.h"
#include "support/TestSupport.h"
#include "terrain/Georeference.h"
#include "terrain/Terrain.h"

namespace {

using Lines = std::vector<std::string>;

Lines run(const std::string& line) { return test::runLine(line); }

bool has(const Lines& lines, const std::string& line) { return test::hasLine(lines, line); }

// Writes `stem`.raw (a flat map at sample 1024, world height 2) and, through
// GDAL's VRT driver, `stem`.vrt over it as the importer describes it. Without
// a transform the VRT has neither geotransform nor coordinate system, as for
// a raster without coordinates; `unit` is the band's unit.
void writeMap(const std::string& stem, int mapSize, int epsg, const double transform[6], double scale, double offset,
              const char* unit = "") {
    const int side = mapSize + 1;
    std::string samples(size_t(side) * side * 2, '\0');
    for (size_t i = 1; i < samples.size(); i += 2) samples[i] = 4;  // 1024
    test::writeFile(stem + ".raw", samples);

    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("VRT");
    ASSERT_NE(driver, nullptr);
    GDALDatasetH vrt = GDALCreate(driver, (stem + ".vrt").c_str(), side, side, 0, GDT_UInt16, nullptr);
    ASSERT_NE(vrt, nullptr);
    const std::string source = "SourceFilename=" + stem + ".raw";
    const std::string lineOffset = "LineOffset=" + std::to_string(side * 2);
    const char* options[] = {"subclass=VRTRawRasterBand", source.c_str(), "relativeToVRT=1", "ImageOffset=0",
                             "PixelOffset=2", lineOffset.c_str(), "ByteOrder=LSB", nullptr};
    ASSERT_EQ(GDALAddBand(vrt, GDT_UInt16, const_cast<char**>(options)), CE_None);
    if (transform) {
        GDALSetGeoTransform(vrt, const_cast<double*>(transform));
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, epsg);
        char* wkt = nullptr;
        OSRExportToWkt(srs, &wkt);
        GDALSetProjection(vrt, wkt);
        CPLFree(wkt);
        OSRDestroySpatialReference(srs);
    }
    GDALRasterBandH band = GDALGetRasterBand(vrt, 1);
    GDALSetRasterScale(band, scale);
    GDALSetRasterOffset(band, offset);
    if (*unit) GDALSetRasterUnitType(band, unit);
    GDALClose(vrt);
}

// UTM zone 19N: the pixel centre of sample (32, 32) of a 64 map, world (0, 0),
// lies on the zone's central meridian (69 W) at the equator.
const double utmTransform[6] = {500000 - 32.5 * 30, 30, 0, -32.5 * 30, 0, 30};
// One arc-second pixels from 71 W, 44 N; rows run north.
const double geographicTransform[6] = {-71, 1.0 / 3600, 0, 44, 0, 1.0 / 3600};

}  // namespace

TEST(Georeference, LatitudeAndLongitudeOfWorldPositions) {
    test::ScopedWorkDir dir("georef");
    writeMap("utm", 64, 32619, utmTransform, 0.5, -100);
    writeMap("geo", 64, 4326, geographicTransform, 1, 0);
    std::string error;

    Georeference utm = loadGeoreference("utm.vrt", 64, error);
    ASSERT_TRUE(utm.valid) << error;
    double lat = 0, lon = 0;
    ASSERT_TRUE(worldToLatLon(utm, 0, 0, lat, lon));
    EXPECT_NEAR(lat, 0, 1e-9);
    EXPECT_NEAR(lon, -69, 1e-9);
    // North is +z, east is +x; 30 m pixels near the equator.
    double latNorth = 0, lonEast = 0, dummy = 0;
    ASSERT_TRUE(worldToLatLon(utm, 0, 10, latNorth, dummy));
    ASSERT_TRUE(worldToLatLon(utm, 10, 0, dummy, lonEast));
    EXPECT_NEAR(latNorth, 300 / 110574.0, 1e-5);
    EXPECT_NEAR(lonEast, -69 + 300 / 111320.0, 1e-5);
    // And back.
    for (double x : {-32.0, -7.25, 0.0, 19.5, 32.0})
        for (double z : {-32.0, 3.75, 32.0}) {
            ASSERT_TRUE(worldToLatLon(utm, x, z, lat, lon));
            double wx = 0, wz = 0;
            ASSERT_TRUE(latLonToWorld(utm, lat, lon, wx, wz));
            EXPECT_NEAR(wx, x, 1e-6);
            EXPECT_NEAR(wz, z, 1e-6);
        }
    // metres = sample * scale + offset; world y = sample / 512.
    EXPECT_DOUBLE_EQ(metresAboveSea(utm, 2), 1024 * 0.5 - 100);
    EXPECT_DOUBLE_EQ(metresOfHeight(utm, 1), 256);

    Georeference geo = loadGeoreference("geo.vrt", 64, error);
    ASSERT_TRUE(geo.valid) << error;
    // Sample (x + 32, z + 32) at its centre: linear in degrees.
    struct Case {
        double x, z;
    } cases[] = {{-32, -32}, {0, 0}, {31.5, -12}, {32, 32}};
    for (const Case& c : cases) {
        ASSERT_TRUE(worldToLatLon(geo, c.x, c.z, lat, lon));
        EXPECT_NEAR(lon, -71 + (c.x + 32.5) / 3600, 1e-9);
        EXPECT_NEAR(lat, 44 + (c.z + 32.5) / 3600, 1e-9);
    }
}

TEST(Georeference, BrokenFilesAreRefusedWithTheirName) {
    test::ScopedWorkDir dir("georef-broken");
    writeMap("good", 64, 4326, geographicTransform, 1, 0);
    const std::string good = test::readFile("good.vrt");
    test::writeFile("junk.vrt", "not a VRT at all");
    test::writeFile("cut.vrt", good.substr(0, good.size() / 2));
    std::string noSrs = good;
    const size_t srsStart = noSrs.find("<SRS"), srsEnd = noSrs.find("</SRS>");
    ASSERT_NE(srsStart, std::string::npos);
    noSrs.erase(srsStart, srsEnd + 6 - srsStart);
    test::writeFile("nosrs.vrt", noSrs);
    // Numbers GDAL reads but no position can be computed from.
    const size_t gtStart = good.find("<GeoTransform>"), gtEnd = good.find("</GeoTransform>");
    ASSERT_NE(gtStart, std::string::npos);
    auto withTransform = [&](const std::string& numbers) {
        return good.substr(0, gtStart) + "<GeoTransform>" + numbers + good.substr(gtEnd);
    };
    test::writeFile("nan.vrt", withTransform("nan, 0.0002, 0, 44, 0, 0.0002"));
    test::writeFile("inf.vrt", withTransform("-71, inf, 0, 44, 0, 0.0002"));
    writeMap("scaled", 64, 4326, geographicTransform, 0.5, -100);
    std::string nanScale = test::readFile("scaled.vrt");
    const size_t scaleStart = nanScale.find("<Scale>"), scaleEnd = nanScale.find("</Scale>");
    ASSERT_NE(scaleStart, std::string::npos);
    nanScale.replace(scaleStart, scaleEnd - scaleStart, "<Scale>nan");
    test::writeFile("nanscale.vrt", nanScale);
    // A valid VRT followed by two megabytes of blank lines: GDAL would read
    // it all on every load.
    test::writeFile("huge.vrt", good + std::string(2 << 20, '\n'));
    std::filesystem::create_directory("folder.vrt");
    ASSERT_EQ(mkfifo("pipe.vrt", 0600), 0);  // GDAL's open would wait for a writer
    struct Case {
        const char* file;
        int mapSize;
        std::string reason;
    } cases[] = {
        {"junk.vrt", 64, "GDAL cannot read it as a VRT"},
        {"cut.vrt", 64, "GDAL cannot read it as a VRT"},
        {"good.vrt", 128, "its raster size is not the map's"},
        {"nosrs.vrt", 64, "it names no coordinate system"},
        {"folder.vrt", 64, "not a regular file"},
        {"pipe.vrt", 64, "not a regular file"},
        {"missing.vrt", 64, "not a regular file"},
        {"nan.vrt", 64, "its geotransform holds a number that is not finite"},
        {"inf.vrt", 64, "its geotransform holds a number that is not finite"},
        {"nanscale.vrt", 64, "its band's scale or offset is not a finite number"},
        {"huge.vrt", 64, "it holds " + std::to_string(good.size() + (2 << 20)) +
                             " bytes; a georeferencing file is a few kilobytes (at most 1048576)"},
    };
    for (const Case& c : cases) {
        std::string error;
        Georeference geo = loadGeoreference(c.file, c.mapSize, error);
        EXPECT_FALSE(geo.valid) << c.file;
        EXPECT_EQ(error, "ERROR: Georeference " + std::string(c.file) + " not used: " + c.reason + "\n");
    }
    EXPECT_EQ(georeferenceFileFor("maps/N44W072-512.raw"), "maps/N44W072-512.vrt");
    EXPECT_EQ(georeferenceFileFor("a.b/map"), "a.b/map.vrt");
}

TEST(Georeference, MapCommandsPositionLineAndCamgoto) {
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("georef-map");
    AppState.terrain.reset();
    writeMap("Valley-64", 64, 32619, utmTransform, 0.5, -100);
    Lines lines = run("terloadmap valley-64.raw 64 16");
    EXPECT_TRUE(has(lines, "Georeference Valley-64.vrt loaded"));
    ASSERT_NE(currentGeoreference(), nullptr);

    Camera& camera = AppState.camera;
    camera.position = {0, 12, 0};
    PositionReadout r = readPosition();
    EXPECT_TRUE(r.georeferenced);
    EXPECT_NEAR(r.latitude, 0, 1e-9);
    EXPECT_NEAR(r.longitude, -69, 1e-9);
    EXPECT_NEAR(r.altitude, 12 * 512 * 0.5 - 100, 1e-9);
    EXPECT_NEAR(r.groundMetres, (12 - 2) * 256, 1e-3);

    // camgoto: above the ground there at the same height above it.
    double lat = 0, lon = 0;
    ASSERT_TRUE(worldToLatLon(*currentGeoreference(), 20, -10, lat, lon));
    char typed[80];
    std::snprintf(typed, sizeof typed, "camgoto %.9f %.9f", lat, lon);
    EXPECT_EQ(run(typed).size(), 2u);  // the echo and the empty line
    EXPECT_NEAR(camera.position.x, 20, 1e-3);
    EXPECT_NEAR(camera.position.z, -10, 1e-3);
    EXPECT_NEAR(camera.position.y, 12, 1e-3);
    EXPECT_EQ(run("camgoto 10 -69")[1], "ERROR: 10.000000 -69.000000 lies outside the map");
    EXPECT_EQ(run("camgoto 0 -60")[1], "ERROR: 0.000000 -60.000000 lies outside the map");

    // A broken VRT: its error, world units only.
    test::writeFile("Other-64.raw", test::readFile("Valley-64.raw"));
    test::writeFile("other-64.vrt", "<VRTDataset");
    lines = run("terloadmap other-64.raw 64 16");
    EXPECT_TRUE(has(lines, "ERROR: Georeference other-64.vrt not used: GDAL cannot read it as a VRT"));
    EXPECT_EQ(currentGeoreference(), nullptr);
    EXPECT_FALSE(readPosition().georeferenced);

    // A failed load keeps the map and its georeference; a new map drops it.
    run("terloadmap valley-64.raw 64 16");
    ASSERT_NE(currentGeoreference(), nullptr);
    run("terloadmap nothere.raw 64 16");
    EXPECT_NE(currentGeoreference(), nullptr);
    run("tercreatemap 64 16");
    EXPECT_EQ(currentGeoreference(), nullptr);
    EXPECT_EQ(run("camgoto 0 -69")[1], "ERROR: camgoto needs a map with georeference (NAME.vrt beside NAME.raw)");
    AppState.terrain.reset();
    camera.position = {0, 0, 0};
}

// A map made from a raster without coordinates (a PNG given --pixel-size) has
// a VRT with no geotransform: nothing is wrong with it. With metres as the
// band's unit the position line shows heights in metres and no latitude or
// longitude; without a unit, world units only. Neither logs an ERROR line.
TEST(Georeference, MapWithoutCoordinatesGivesHeightsOnly) {
    test::ScopedWorkDir dir("georef-heights");
    writeMap("puget", 64, 0, nullptr, 0.5, -100, "m");
    writeMap("game", 64, 0, nullptr, 1, 0);
    std::string error;
    Georeference heights = loadGeoreference("puget.vrt", 64, error);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(heights.valid);
    EXPECT_FALSE(heights.placed);
    EXPECT_DOUBLE_EQ(metresAboveSea(heights, 2), 1024 * 0.5 - 100);
    double lat = 0, lon = 0;
    EXPECT_FALSE(worldToLatLon(heights, 0, 0, lat, lon));
    EXPECT_FALSE(latLonToWorld(heights, 0, 0, lat, lon));
    Georeference none = loadGeoreference("game.vrt", 64, error);
    EXPECT_EQ(error, "");
    EXPECT_FALSE(none.valid);

    VELN_REQUIRE_GL();
    AppState.terrain.reset();
    Lines lines = run("terloadmap puget.raw 64 16");
    EXPECT_TRUE(has(lines, "Georeference puget.vrt loaded: heights in metres, no coordinates")) << lines.size();
    for (const std::string& line : lines) EXPECT_NE(line.rfind("ERROR: Georeference", 0), 0u) << line;
    ASSERT_NE(currentGeoreference(), nullptr);
    AppState.camera.position = {0, 12, 0};
    PositionReadout r = readPosition();
    EXPECT_TRUE(r.metres);
    EXPECT_FALSE(r.georeferenced);
    EXPECT_NEAR(r.altitude, 12 * 512 * 0.5 - 100, 1e-9);
    EXPECT_NEAR(r.groundMetres, (12 - 2) * 256, 1e-3);
    EXPECT_EQ(run("camgoto 0 0")[1], "ERROR: camgoto needs a map with georeference (NAME.vrt beside NAME.raw)");

    lines = run("terloadmap game.raw 64 16");
    EXPECT_TRUE(has(lines, "Georeference game.vrt has no coordinates and no height unit: world units only"));
    for (const std::string& line : lines) EXPECT_NE(line.rfind("ERROR: Georeference", 0), 0u) << line;
    EXPECT_EQ(currentGeoreference(), nullptr);
    EXPECT_FALSE(readPosition().metres);
    AppState.terrain.reset();
    AppState.camera.position = {0, 0, 0};
}
