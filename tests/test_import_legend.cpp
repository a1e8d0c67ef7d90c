// What the importer keeps in the map's VRT about the base map's colours, for
// the viewer's legend: the tint's stops at the metres they fell on, a ramp's
// colours over the map's heights, the natural look and a drape by name; GDAL
// still reads the VRT as before, and the viewer reads the record back.
#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <array>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "BaseMap.h"
#include "Import.h"
#include "base/HeightTint.h"
#include "base/MapColours.h"
#include "support/TestSupport.h"
#include "terrain/Georeference.h"

namespace {

// West third sea at 0 m, middle a terrace at 300 m, east a terrace at
// 1300 m; 100 m pixels, 65 x 65, UTM 32N.
void writeTerraces(const std::string& path) {
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    ASSERT_NE(driver, nullptr);
    GDALDatasetUniquePtr ds(driver->Create(path.c_str(), 65, 65, 1, GDT_Float32, nullptr));
    ASSERT_TRUE(ds);
    double transform[6] = {400000, 100, 0, 5096300, 0, -100};
    ds->SetGeoTransform(transform);
    OGRSpatialReference srs;
    srs.importFromEPSG(32632);
    ds->SetSpatialRef(&srs);
    std::vector<float> pixels(65 * 65);
    for (int row = 0; row < 65; ++row)
        for (int c = 0; c < 65; ++c) pixels[size_t(row) * 65 + c] = c < 20 ? 0.0f : c < 42 ? 300.0f : 1300.0f;
    ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 65, 65, pixels.data(), 65, 65, GDT_Float32, 0, 0, nullptr),
              CE_None);
}

int import(std::vector<std::string> args, std::string& err) {
    args.insert(args.begin(), "--no-progress");
    std::ostringstream out, errors;
    const int code = vimport::runImportCommand(args, out, errors);
    err = errors.str();
    return code;
}

// The record as the viewer reads it, through GDAL.
MapColours::Record recordOf(const std::string& vrt, int mapSize) {
    std::string error;
    Georeference geo = loadGeoreference(vrt, mapSize, error);
    EXPECT_TRUE(geo.placed) << error;
    EXPECT_TRUE(geo.coloursProblem.empty()) << geo.coloursProblem;
    return geo.colours;
}

std::array<int, 3> bytes(const assetgen::Color& c) {
    return {assetgen::toByte(c.r), assetgen::toByte(c.g), assetgen::toByte(c.b)};
}

void expectColour(const MapColours::Stop& s, std::array<int, 3> rgb, const std::string& what) {
    EXPECT_EQ(s.r, rgb[0]) << what;
    EXPECT_EQ(s.g, rgb[1]) << what;
    EXPECT_EQ(s.b, rgb[2]) << what;
}

}  // namespace

// The data look: seven stops from the lowest land (the 300 m terrace; the
// sea is not land) to the highest, each the tint's colour, and the water.
TEST(ImportLegend, TheTintsStopsAreRecordedAtTheMetresTheyFellOn) {
    test::ScopedWorkDir dir("import-legend");
    writeTerraces("t.tif");
    std::string err;
    ASSERT_EQ(import({"t.tif", "-o", "t.raw", "--size", "64"}, err), 0) << err;
    const MapColours::Record r = recordOf("t.vrt", 64);
    ASSERT_EQ(r.look, MapColours::Look::Tint);
    ASSERT_EQ(r.stops.size(), size_t(HeightTint::kStopCount));
    std::string error;
    const Georeference geo = loadGeoreference("t.vrt", 64, error);
    const double step = geo.scale;  // a sample's step in metres
    for (int i = 0; i < HeightTint::kStopCount; ++i) {
        const double at = HeightTint::kStops[i].at;
        EXPECT_NEAR(r.stops[size_t(i)].metres, 300 + at * 1000, step + 1e-6) << i;
        expectColour(r.stops[size_t(i)], bytes(vimport::hypsometricTint(at)), "stop " + std::to_string(i));
    }
    ASSERT_TRUE(r.hasWater);
    expectColour(r.water, bytes(vimport::kWaterColour), "water");

    // GDAL reads the VRT as it did: the heights in metres where they were.
    GDALDatasetUniquePtr ds(GDALDataset::Open("t.vrt", GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_TRUE(ds);
    double value = 0;
    GDALRasterBand* band = ds->GetRasterBand(1);
    ASSERT_EQ(band->RasterIO(GF_Read, 60, 32, 1, 1, &value, 1, 1, GDT_Float64, 0, 0, nullptr), CE_None);
    EXPECT_NEAR(value * band->GetScale() + band->GetOffset(), 1300, step + 1e-6);
    EXPECT_STREQ(band->GetUnitType(), "m");
}

// A ramp: its colours at the map's lowest and highest height, and every
// entry between, as the ramp gives them.
TEST(ImportLegend, ARampsEntriesOverTheMapsHeightsAreRecorded) {
    test::ScopedWorkDir dir("import-legend-ramp");
    writeTerraces("t.tif");
    test::writeFile("ramp.txt", "-500 9 9 9\n0 0 0 0\n500 255 0 0\n1000 0 0 255\n2000 255 255 255\n3000 1 1 1\n");
    std::string err;
    ASSERT_EQ(import({"t.tif", "-o", "r.raw", "--size", "64", "--colors", "ramp.txt"}, err), 0) << err;
    MapColours::Record r = recordOf("r.vrt", 64);
    ASSERT_EQ(r.look, MapColours::Look::Ramp);
    ASSERT_EQ(r.stops.size(), 4u);
    const double metres[] = {0, 500, 1000, 1300};
    const std::array<int, 3> colours[] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {77, 77, 255}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(r.stops[size_t(i)].metres, metres[i], 1e-6) << i;
        expectColour(r.stops[size_t(i)], colours[i], "stop " + std::to_string(i));
    }
    EXPECT_FALSE(r.hasWater);  // the ramp colours the sea too

    // Percentages of the height range are recorded as metres.
    test::writeFile("percent.txt", "0% 0 0 0\n50% 255 0 0\n100% 255 255 255\n");
    ASSERT_EQ(import({"t.tif", "-o", "p.raw", "--size", "64", "--colors", "percent.txt"}, err), 0) << err;
    r = recordOf("p.vrt", 64);
    ASSERT_EQ(r.stops.size(), 3u);
    EXPECT_NEAR(r.stops[1].metres, 650, 1e-6);

    // A ramp of thousands of entries is sampled evenly, the count kept.
    std::string many;
    for (int i = 0; i < 5000; ++i) many += std::to_string(i * 0.3) + " " + std::to_string(i % 256) + " 0 0\n";
    test::writeFile("many.txt", many);
    ASSERT_EQ(import({"t.tif", "-o", "m.raw", "--size", "64", "--colors", "many.txt"}, err), 0) << err;
    r = recordOf("m.vrt", 64);
    ASSERT_EQ(r.stops.size(), size_t(MapColours::kMostStops));
    EXPECT_EQ(r.entries, 5000);
    EXPECT_NEAR(r.stops.front().metres, 0, 1e-6);
    EXPECT_NEAR(r.stops.back().metres, 1300, 1e-6);
}

// An image over the map (the terraces' own window, in RGB): a drape, no
// heights to name.
TEST(ImportLegend, ADrapeIsRecordedWithoutStops) {
    test::ScopedWorkDir dir("import-legend-drape");
    writeTerraces("t.tif");
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDatasetUniquePtr photo(driver->Create("photo.tif", 65, 65, 3, GDT_Byte, nullptr));
    ASSERT_TRUE(photo);
    double transform[6] = {400000, 100, 0, 5096300, 0, -100};
    photo->SetGeoTransform(transform);
    OGRSpatialReference srs;
    srs.importFromEPSG(32632);
    photo->SetSpatialRef(&srs);
    std::vector<uint8_t> band(65 * 65, 120);
    for (int b = 1; b <= 3; ++b)
        ASSERT_EQ(photo->GetRasterBand(b)->RasterIO(GF_Write, 0, 0, 65, 65, band.data(), 65, 65, GDT_Byte, 0, 0, nullptr),
                  CE_None);
    photo.reset();
    std::string err;
    ASSERT_EQ(import({"t.tif", "-o", "d.raw", "--size", "64", "--drape", "photo.tif"}, err), 0) << err;
    const MapColours::Record r = recordOf("d.vrt", 64);
    EXPECT_EQ(r.look, MapColours::Look::Drape);
    EXPECT_TRUE(r.stops.empty());
}

TEST(ImportLegend, TheNaturalLookIsRecordedWithoutStops) {
    test::ScopedWorkDir dir("import-legend-natural");
    writeTerraces("t.tif");
    std::string err;
    ASSERT_EQ(import({"t.tif", "-o", "n.raw", "--size", "64", "--look", "natural"}, err), 0) << err;
    const MapColours::Record r = recordOf("n.vrt", 64);
    EXPECT_EQ(r.look, MapColours::Look::Natural);
    EXPECT_TRUE(r.stops.empty());
}
