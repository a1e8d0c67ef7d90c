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
#include <cstdio>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/CameraHeights.h"
#include "app/MapGeoreference.h"
#include "app/PositionLine.h"
#include "render/DepthSetup.h"
#include "render/GL.h"
#include "console/Console.h"
#include "support/TestSupport.h"
#include "base/HeightmapFormat.h"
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
    EXPECT_DOUBLE_EQ(metresOfHeight(utm, 0, 1), 256);
    // 30 m pixels on the ground, measured on the mean Earth sphere: within
    // half a percent of the ellipsoid's figure.
    EXPECT_NEAR(utm.metresAcross, 30.0, 0.15);

    Georeference geo = loadGeoreference("geo.vrt", 64, error);
    ASSERT_TRUE(geo.valid) << error;
    // One arc-second: 30.9 m north to south, 22.2 m west to east at 44 N.
    EXPECT_NEAR(geo.metresAcross, (30.87 + 22.22) / 2, 0.1);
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
    // Finite, but beyond the Earth.
    test::writeFile("far.vrt", withTransform("1e308, 1, 0, 1e308, 0, 1"));
    test::writeFile("wide.vrt", withTransform("-71, 1e306, 0, 44, 0, 1e306"));
    test::writeFile("pole.vrt", withTransform("-71, 0.0002, 0, 95, 0, 0.0002"));
    test::writeFile("across.vrt", withTransform("-71, 0.0002, 0, 89.99, 0, 0.1"));
    writeMap("utmfar", 64, 32619, utmTransform, 1, 0);
    std::string utmFar = test::readFile("utmfar.vrt");
    const size_t utmStart = utmFar.find("<GeoTransform>"), utmEnd = utmFar.find("</GeoTransform>");
    ASSERT_NE(utmStart, std::string::npos);
    test::writeFile("utmfar.vrt", utmFar.substr(0, utmStart) + "<GeoTransform>1e308, 30, 0, 1e308, 0, 30" +
                                      utmFar.substr(utmEnd));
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
        {"far.vrt", 64, "its corners do not lie at finite latitudes and longitudes"},
        {"wide.vrt", 64, "its corners do not lie at finite latitudes and longitudes"},
        {"pole.vrt", 64, "its corners do not lie at finite latitudes and longitudes"},
        {"across.vrt", 64, "its corners do not lie at finite latitudes and longitudes"},
        {"utmfar.vrt", 64, "its corners do not lie at finite latitudes and longitudes"},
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

    // camgoto: above the ground there at the same height above it, but at
    // most 300 m (here 300 / 256 world units).
    double lat = 0, lon = 0;
    ASSERT_TRUE(worldToLatLon(*currentGeoreference(), 20, -10, lat, lon));
    char typed[80];
    std::snprintf(typed, sizeof typed, "camgoto %.9f %.9f", lat, lon);
    EXPECT_EQ(run(typed).size(), 2u);  // the echo and the empty line
    EXPECT_NEAR(camera.position.x, 20, 1e-3);
    EXPECT_NEAR(camera.position.z, -10, 1e-3);
    EXPECT_NEAR(camera.position.y, 2 + 300.0 / 256, 1e-3);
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

// The georeference is the loaded map's own: its source reads the VRT once
// per load, while the map is loaded, and nothing reads it again afterwards
// (the position line, camgoto and the height figures ask the map). A map
// without a VRT, a generated one, and a load that builds nothing read none.
TEST(Georeference, ReadOncePerMapLoad) {
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("georef-once");
    AppState.terrain.reset();
    writeMap("Valley-64", 64, 32619, utmTransform, 0.5, -100);
    test::writeFile("plain-64.raw", test::readFile("Valley-64.raw"));

    const unsigned before = georeferenceReads();
    run("terloadmap valley-64.raw 64 16");
    EXPECT_EQ(georeferenceReads(), before + 1);
    ASSERT_NE(currentGeoreference(), nullptr);
    EXPECT_EQ(&AppState.terrain->Map().georeference, currentGeoreference());
    EXPECT_NEAR(AppState.terrain->Map().groundSize(), 64 * currentGeoreference()->metresAcross, 1e-9);
    AppState.camera.position = {0, 12, 0};
    for (int i = 0; i < 3; ++i) (void)readPosition();
    run("campos");
    EXPECT_EQ(georeferenceReads(), before + 1) << "asked again, not read again";

    run("terloadmap valley-64.raw 64 16");
    EXPECT_EQ(georeferenceReads(), before + 2) << "a second load is a second map";

    // Without a VRT: nothing read, no georeference.
    run("terloadmap plain-64.raw 64 16");
    EXPECT_EQ(georeferenceReads(), before + 2);
    EXPECT_EQ(currentGeoreference(), nullptr);
    EXPECT_FALSE(AppState.terrain->Map().georeference.valid);
    EXPECT_EQ(AppState.terrain->Map().groundSize(), 0);

    // A size the terrain refuses builds nothing and reads nothing.
    run("terloadmap valley-64.raw 63 16");
    EXPECT_EQ(georeferenceReads(), before + 2);
    EXPECT_EQ(currentGeoreference(), nullptr);

    // A generated map has none either.
    run("terloadmap valley-64.raw 64 16");
    ASSERT_NE(currentGeoreference(), nullptr);
    run("tercreatemap 64 16");
    EXPECT_EQ(georeferenceReads(), before + 3);
    EXPECT_EQ(currentGeoreference(), nullptr);

    // The same through the terrain's own load, with the source in hand.
    RawFileSource source("valley-64.raw");
    ASSERT_TRUE(AppState.terrain->Load(source, 64, 16));
    EXPECT_EQ(georeferenceReads(), before + 4);
    EXPECT_TRUE(AppState.terrain->Map().georeference.placed);
    EXPECT_EQ(AppState.terrain->Map().name, "valley-64.raw");
    AppState.terrain.reset();
    AppState.camera.position = {0, 0, 0};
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

// The metres of a sample do not depend on how its world height was stood
// up: every vertical scale and exaggeration gives back the sample's own
// metres, and the world height of those metres is the sample's again.
TEST(Georeference, MetresStayTrueAtEveryVerticalScaleAndExaggeration) {
    Georeference geo;
    geo.valid = true;
    geo.scale = 0.05;
    geo.offset = -4172 * 0.05;
    const float scales[] = {0.03f, 1, 2.5f};
    const float exaggerations[] = {0.1f, 0.5f, 1, 2, 10};
    const double samples[] = {0, 1000, 4172, 4172.8, 4173, 20000, 65535};
    for (float f : scales)
        for (float e : exaggerations) {
            const HeightScale heights{f, e};
            for (double s : samples) {
                SCOPED_TRACE(testing::Message() << "F " << f << " E " << e << " sample " << s);
                const double y = heights.worldOfSample(s);
                EXPECT_NEAR(metresAboveSea(geo, y, heights), s * geo.scale + geo.offset, 1e-6 * 65535 * geo.scale);
                EXPECT_NEAR(worldOfMetres(geo, s * geo.scale + geo.offset, heights), y, 1e-9 * 128 * f * e + 1e-9);
                // From the sea floor up to the sample: the metres between.
                EXPECT_NEAR(metresOfHeight(geo, heights.worldOfSample(0.0), y, heights), s * geo.scale,
                            1e-6 * 65535 * geo.scale);
            }
        }
}

// Exaggeration on a georeferenced map: the camera keeps its metres and stays
// above the ground, every height above (and, at E > 1, below) the water
// plane stretches by E, the map's own vertical scale goes back to 1 with a
// new map while the exaggeration stays, and values out of range change
// nothing. Poses give heights as at E = 1, so a saved pose is the same place
// at any exaggeration; camgoto arrives at a person's height; the movement
// speed is metres over the ground.
TEST(Georeference, ExaggerationKeepsMetresPosesAndGround) {
    VELN_REQUIRE_GL();
    test::ScopedWorkDir dir("georef-exaggeration");
    AppState.terrain.reset();
    writeMap("hills", 64, 32619, utmTransform, 0.5, -2086);  // sample 4172 is 0 m
    std::string samples;
    for (int z = 0; z <= 64; ++z)
        for (int x = 0; x <= 64; ++x) {
            const unsigned s = x < 16 ? 2000 : 4172 + 150 * x + 60 * z;
            samples += char(s & 0xff);
            samples += char(s >> 8);
        }
    test::writeFile("hills.raw", samples);
    ASSERT_TRUE(has(run("terloadmap hills.raw 64 16"), "Georeference hills.vrt loaded"));
    Terrain& terrain = *AppState.terrain;
    Camera& camera = AppState.camera;
    const float places[][2] = {{-25.5f, 3.25f}, {7.5f, -11}, {20.25f, 30}};
    float before[3];
    for (int i = 0; i < 3; ++i) before[i] = terrain.HeightAt(places[i][0], places[i][1], 0);
    camera.position = {7.5f, terrain.HeightAt(7.5f, -11, 0) + 0.75f, -11};
    const PositionReadout first = readPosition();
    ASSERT_TRUE(first.georeferenced);

    for (const char* e : {"2", "0.5", "10", "0.1", "1", "2"}) {
        SCOPED_TRACE(e);
        EXPECT_EQ(run(std::string("tersetexaggeration ") + e)[1], std::string("Exaggeration set to ") + e);
        const PositionReadout r = readPosition();
        // The camera's height is a float: its step is a millimetre here.
        EXPECT_NEAR(r.altitude, first.altitude, 1e-2);
        EXPECT_NEAR(r.groundMetres, first.groundMetres, 1e-2);
        EXPECT_NEAR(r.waterMetres, first.waterMetres, 1e-2);
        EXPECT_GT(camera.position.y, terrain.HeightAt(camera.position.x, camera.position.z, 1));
        char line[128], real[128], firstLine[128], firstReal[128];
        formatPositionLines(r, line, sizeof line, real, sizeof real);
        formatPositionLines(first, firstLine, sizeof firstLine, firstReal, sizeof firstReal);
        EXPECT_STREQ(real, firstReal);
    }
    // At E = 2 every height stands twice as far from the water plane.
    const float water = HeightmapFormat::WaterHeight;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(terrain.HeightAt(places[i][0], places[i][1], 0) - water, 2 * (before[i] - water), 1e-4) << i;

    // Out of range: an ERROR line, nothing changes.
    const Vector3 kept = camera.position;
    const struct {
        const char* typed;
        const char* error;
    } refused[] = {
        {"tersetexaggeration 0.05", "ERROR: Exaggeration must be from 0.1 to 10!"},
        {"tersetexaggeration 10.5", "ERROR: Exaggeration must be from 0.1 to 10!"},
        {"tersetexaggeration 0", "ERROR: Exaggeration must be from 0.1 to 10!"},
        {"tersetverticalscale 0", "ERROR: Vertical scale must be above 0 and at most 10000!"},
        {"tersetverticalscale 20000", "ERROR: Vertical scale must be above 0 and at most 10000!"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(run(c.typed), (Lines{" : " + std::string(c.typed) + " ", c.error, ""}));
        EXPECT_EQ(terrain.Heights(), (HeightScale{1, 2})) << c.typed;
        EXPECT_EQ(camera.position.y, kept.y) << c.typed;
    }
    terrain.SetExaggeration(std::nanf(""));
    terrain.SetVerticalScale(HUGE_VALF);
    EXPECT_EQ(terrain.Heights(), (HeightScale{1, 2}));

    // A pose printed at E = 2 gives the height as at E = 1; typed back at
    // E = 2 it is the same place, and at E = 0.5 the same metres.
    const std::string pose = test::runLine("campos")[1];
    ASSERT_EQ(pose.rfind("camsetposition ", 0), 0u);
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(pose.c_str(), "camsetposition %f %f %f", &x, &y, &z), 3);
    EXPECT_NEAR(y, convertHeight(camera.position.y, {1, 2}, {1, 1}), 1e-4);
    const PositionReadout atTwo = readPosition();
    camera.position.y += 20;
    run(pose);
    EXPECT_NEAR(camera.position.y, kept.y, 1e-4);
    run("tersetexaggeration 0.5");
    camera.position.y += 20;
    run(pose);
    EXPECT_NEAR(readPosition().altitude, atTwo.altitude, 1e-2);

    // The vertical scale: 1 again with a new map, the exaggeration kept.
    EXPECT_EQ(run("tersetverticalscale 0.25")[1], "Vertical scale set to 0.25");
    EXPECT_EQ(terrain.Heights(), (HeightScale{0.25f, 0.5f}));
    EXPECT_NEAR(readPosition().altitude, atTwo.altitude, 1e-2);
    run("terloadmap hills.raw 64 16");
    EXPECT_EQ(terrain.Heights(), (HeightScale{1, 0.5f}));
    run("tersetexaggeration 1");

    // camgoto from 1 km above the ground arrives 300 m above the ground
    // there; from 40 m it stays at 40 m.
    const Georeference& geo = *currentGeoreference();
    double lat = 0, lon = 0;
    ASSERT_TRUE(worldToLatLon(geo, 20, -10, lat, lon));
    char typed[80];
    std::snprintf(typed, sizeof typed, "camgoto %.9f %.9f", lat, lon);
    for (double from : {1000.0, 40.0}) {
        camera.position = {-5, 0, 5};
        const float ground = terrain.HeightAt(-5, 5, 1);
        camera.position.y = float(worldOfMetres(geo, metresAboveSea(geo, ground) + from));
        run(typed);
        const double above = metresOfHeight(geo, terrain.HeightAt(20, -10, 1), camera.position.y);
        EXPECT_NEAR(above, std::min(from, 300.0), 1e-2) << from;
    }

    // The least height above the ground: 1 m where the near plane allows it,
    // else twice the near distance; on a map without metres, one unit.
    {
        const float ground = terrain.HeightAt(20, -10, 1);
        camera.setup(640, 480, 45, 0.5f, 5000);
        EXPECT_FLOAT_EQ(lowestCameraHeight(terrain, camera, 20, -10), ground + 1);  // near 0.5: 1 unit = 256 m
        camera.setup(640, 480, 45, 0.001f, 5000);
        EXPECT_NEAR(metresOfHeight(geo, ground, lowestCameraHeight(terrain, camera, 20, -10)), 1.0, 1e-3);
        // With reversed depth the near plane follows the eye down, so the
        // start scripts' near distance of 0.5 still lets it down to 1 m.
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        ASSERT_EQ(DepthSetup::Init(viewport[2], viewport[3], true), DepthSetup::Mode::Reversed);
        camera.setup(640, 480, 45, 0.5f, 5000);
        EXPECT_NEAR(metresOfHeight(geo, ground, lowestCameraHeight(terrain, camera, 20, -10)), 1.0, 1e-3);
        DepthSetup::Shutdown();
        camera.setup(640, 480, 45, 0.5f, 5000);
    }

    // Movement speed in metres over the ground: 30 m a world unit.
    EXPECT_EQ(run("setmovementspeed 36 kmh")[1],
              "Movement speed set to 10.00mps = 36.00kmh = 22.37mph over the ground (0.33 units/s)");
    EXPECT_NEAR(AppState.moveSpeed, 9.999972 / geo.metresAcross, 1e-6);
    run("tercreatemap 64 16");  // no georeference
    EXPECT_FLOAT_EQ(lowestCameraHeight(terrain, camera, 3, 4), terrain.HeightAt(3, 4, 1) + 1);
    AppState.terrain.reset();
    EXPECT_EQ(run("setmovementspeed 36 kmh")[1], "Movement speed set to 10.00mps = 36.00kmh = 22.37mph");
    run("setmovementspeed 100 mps");
    camera.position = {0, 0, 0};
}
