// veln-import's data mask and water: rasters written here with GDAL's own
// API go through the importer, and NAME.mask, NAME.water and the mask band
// of NAME.vrt are read back.
#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>

#include "Import.h"
#include "base/HeightTint.h"
#include "WaterBodies.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A Float32 GeoTIFF in UTM 33 N with 30 m pixels; row 0 is the north row.
void writeTiff(const std::string& path, int width, int height, const std::function<double(int col, int row)>& value,
               bool nanIsNodata = false) {
    GDALAllRegister();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDriver* tiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    ASSERT_TRUE(mem && tiff);
    GDALDatasetUniquePtr ds(mem->Create("", width, height, 1, GDT_Float32, nullptr));
    double gt[6] = {300000, 30, 0, 5001950, 0, -30};
    ds->SetGeoTransform(gt);
    OGRSpatialReference srs;
    srs.importFromEPSG(32633);
    ds->SetSpatialRef(&srs);
    std::vector<float> pixels(size_t(width) * height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) pixels[size_t(r) * width + c] = float(value(c, r));
    GDALRasterBand* band = ds->GetRasterBand(1);
    if (nanIsNodata) band->SetNoDataValue(kNaN);
    ASSERT_EQ(band->RasterIO(GF_Write, 0, 0, width, height, pixels.data(), width, height, GDT_Float32, 0, 0, nullptr),
              CE_None);
    GDALDataset* out = tiff->CreateCopy(path.c_str(), ds.get(), FALSE, nullptr, nullptr, nullptr);
    ASSERT_NE(out, nullptr);
    GDALClose(out);
}

struct Imported {
    int code = -1;
    std::string out, err;
    int side = 0;
    std::vector<uint8_t> mask;
    std::vector<vimport::WaterFileBody> bodies;
    std::vector<uint16_t> ids;
    // Sample (x, z) of the map, rows from south to north.
    uint8_t maskAt(int x, int z) const { return mask[size_t(z) * side + x]; }
    uint16_t idAt(int x, int z) const { return ids[size_t(z) * side + x]; }
    size_t lakes() const {
        size_t n = 0;
        for (const auto& b : bodies) n += b.kind == vimport::WaterKind::Lake;
        return n;
    }
    bool hasSea() const { return !bodies.empty() && bodies[0].kind == vimport::WaterKind::Sea; }
};

Imported importMap(const std::string& input, int size, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--no-progress", input, "-o", "m.raw", "--overwrite", "--size", std::to_string(size)};
    args.insert(args.end(), more.begin(), more.end());
    std::ostringstream out, err;
    Imported m;
    m.code = vimport::runImportCommand(args, out, err);
    m.out = out.str();
    m.err = err.str();
    m.side = size + 1;
    std::string error;
    EXPECT_TRUE(vimport::readMaskFile("m.mask", m.side, m.mask, error)) << error;
    EXPECT_TRUE(vimport::readWaterFile("m.water", m.side, m.bodies, m.ids, error)) << error;
    if (m.mask.size() != size_t(m.side) * m.side) m.mask.assign(size_t(m.side) * m.side, 0);
    if (m.ids.size() != size_t(m.side) * m.side) m.ids.assign(size_t(m.side) * m.side, 0);
    return m;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

uint16_t rawSample(const std::string& path, int side, int x, int z) {
    std::string bytes = test::readFile(path);
    size_t o = (size_t(z) * side + x) * 2;
    return bytes.size() >= o + 2 ? uint16_t(uint8_t(bytes[o]) | (uint8_t(bytes[o + 1]) << 8)) : 0;
}

uint8_t vrtMaskAt(GDALDataset& ds, int x, int z) {
    uint8_t v = 77;
    EXPECT_EQ(ds.GetRasterBand(1)->GetMaskBand()->RasterIO(GF_Read, x, z, 1, 1, &v, 1, 1, GDT_Byte, 0, 0, nullptr),
              CE_None);
    return v;
}

}  // namespace

// An inland raster wider than it is tall, lowest point 120 m: no water
// anywhere, and only the square map's apron beyond the raster is not data,
// for the viewer (NAME.mask) and for GIS tools (the VRT's mask band, which
// gdal_translate carries into its copy).
TEST(ImportWater, InlandRasterHasNoWaterAndOnlyItsApronIsNotData) {
    test::ScopedWorkDir dir("import-water");
    writeTiff("inland.tif", 65, 33, [](int c, int r) { return 120.0 + c + 2 * r; });
    Imported m = importMap("inland.tif", 64);
    ASSERT_EQ(m.code, 0) << m.err;
    EXPECT_TRUE(m.bodies.empty());
    EXPECT_TRUE(contains(m.out, "water m.water: no sea, no lake")) << m.out;
    size_t apron = 0;
    for (int z = 0; z < m.side; ++z)
        for (int x = 0; x < m.side; ++x) {
            // The raster's 33 rows of 30 m lie in the middle of 65 samples of 30 m.
            const bool inside = z >= 16 && z <= 48;
            ASSERT_EQ(m.maskAt(x, z), inside ? 255 : 0) << x << "," << z;
            ASSERT_EQ(m.idAt(x, z), 0);
            apron += !inside;
        }
    EXPECT_TRUE(contains(m.out, "data mask m.mask: " + std::to_string(65 * 65 - apron) + " samples of data, " +
                                    std::to_string(apron) + " not data"))
        << m.out;

    GDALDatasetUniquePtr vrt(GDALDataset::Open("m.vrt", GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_TRUE(vrt);
    EXPECT_EQ(vrt->GetRasterBand(1)->GetMaskFlags(), GMF_PER_DATASET);
    EXPECT_EQ(vrtMaskAt(*vrt, 10, 2), 0);     // apron
    EXPECT_EQ(vrtMaskAt(*vrt, 10, 60), 0);    // apron
    EXPECT_EQ(vrtMaskAt(*vrt, 10, 32), 255);  // data
    // What a GIS user does with it: the copy's mask keeps the apron out.
    const char* argv[] = {"-of", "GTiff", nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(argv), nullptr);
    GDALDatasetH copy = GDALTranslate("copy.tif", GDALDataset::ToHandle(vrt.get()), options, nullptr);
    GDALTranslateOptionsFree(options);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(vrtMaskAt(*GDALDataset::FromHandle(copy), 10, 2), 0);
    EXPECT_EQ(vrtMaskAt(*GDALDataset::FromHandle(copy), 10, 32), 255);
    GDALClose(copy);
}

// The sea at 0 m and the sea as nodata are one water body at 0 m over the
// same samples; nodata sea is not data, ground at 0 m is.
TEST(ImportWater, SeaAtZeroAndNodataSeaAreWaterAtSeaLevel) {
    test::ScopedWorkDir dir("import-water");
    auto land = [](int c) { return 1.0 + 10 * (c - 32); };
    writeTiff("zero.tif", 65, 65, [&](int c, int) { return c < 32 ? 0.0 : land(c); });
    writeTiff("nodata.tif", 65, 65, [&](int c, int) { return c < 32 ? kNaN : land(c); }, true);
    for (const char* input : {"zero.tif", "nodata.tif"}) {
        SCOPED_TRACE(input);
        const bool nodata = std::string(input) == "nodata.tif";
        Imported m = importMap(input, 64);
        ASSERT_EQ(m.code, 0) << m.err;
        ASSERT_EQ(m.bodies.size(), 1u);
        EXPECT_EQ(m.bodies[0].kind, vimport::WaterKind::Sea);
        EXPECT_EQ(m.bodies[0].metres, 0);
        EXPECT_EQ(m.bodies[0].samples, 32u * 65);
        EXPECT_TRUE(contains(m.out, "water m.water: the sea at 0 m (2080 samples), no lake")) << m.out;
        for (int z = 0; z < m.side; ++z)
            for (int x = 0; x < m.side; ++x) {
                ASSERT_EQ(m.idAt(x, z), x < 32 ? 1 : 0) << x << "," << z;
                ASSERT_EQ(m.maskAt(x, z), nodata && x < 32 ? 0 : 255) << x << "," << z;
            }
        // The level in samples is the one the VRT gives 0 m.
        GDALDatasetUniquePtr vrt(GDALDataset::Open("m.vrt", GDAL_OF_RASTER | GDAL_OF_READONLY));
        ASSERT_TRUE(vrt);
        GDALRasterBand* band = vrt->GetRasterBand(1);
        EXPECT_NEAR(m.bodies[0].sample * band->GetScale() + band->GetOffset(), 0.0, 1e-9);
    }
}

// Voids at altitude on the raster's edge are holes in the land, filled as
// land and data, never sea pits; a void of the same shape met by a cliff
// coast is sea.
TEST(ImportWater, VoidsAtAltitudeOnTheEdgeAreFilledNotSea) {
    test::ScopedWorkDir dir("import-water");
    auto hole = [](int c, int r) { return c < 10 && r >= 20 && r <= 40; };
    writeTiff("high.tif", 65, 65, [&](int c, int r) { return hole(c, r) ? kNaN : 2000.0 + 5 * c + 3 * r; }, true);
    Imported m = importMap("high.tif", 64);
    ASSERT_EQ(m.code, 0) << m.err;
    EXPECT_TRUE(contains(m.out, "filled 210 void samples")) << m.out;
    EXPECT_FALSE(contains(m.out, "void samples sea")) << m.out;
    EXPECT_TRUE(m.bodies.empty());
    for (int z = 0; z < m.side; ++z)
        for (int x = 0; x < m.side; ++x) {
            ASSERT_EQ(m.maskAt(x, z), 255) << x << "," << z;
            // Far above the water plane (sample 4172.8): about 2000 m.
            ASSERT_GT(rawSample("m.raw", m.side, x, z), 4173 + 1900 * 1) << x << "," << z;
        }
    // The same void met by a cliff coast 50 m high is nodata sea.
    writeTiff("cliff.tif", 65, 65, [&](int c, int r) { return hole(c, r) ? kNaN : 50.0 + 5 * c; }, true);
    Imported cliff = importMap("cliff.tif", 64);
    ASSERT_EQ(cliff.code, 0) << cliff.err;
    EXPECT_TRUE(contains(cliff.out, "made 210 void samples sea")) << cliff.out;
    ASSERT_TRUE(cliff.hasSea());
    EXPECT_EQ(cliff.bodies[0].samples, 210u);
    for (int z = 0; z < cliff.side; ++z)
        for (int x = 0; x < cliff.side; ++x) {
            const bool sea = hole(x, 64 - z);
            ASSERT_EQ(cliff.maskAt(x, z), sea ? 0 : 255) << x << "," << z;
            ASSERT_EQ(cliff.idAt(x, z), sea ? 1 : 0) << x << "," << z;
        }
    // Met by a beach at 5 m but closed in by it, off the edge: a hole in
    // the land, filled, not sea.
    auto inside = [](int c, int r) { return c >= 20 && c < 30 && r >= 20 && r <= 40; };
    writeTiff("pond.tif", 65, 65, [&](int c, int r) { return inside(c, r) ? kNaN : 5.0 + 0.1 * c; }, true);
    Imported pond = importMap("pond.tif", 64);
    ASSERT_EQ(pond.code, 0) << pond.err;
    EXPECT_TRUE(contains(pond.out, "filled 210 void samples")) << pond.out;
    EXPECT_FALSE(contains(pond.out, "void samples sea")) << pond.out;
    EXPECT_FALSE(pond.hasSea());
    for (int z = 0; z < pond.side; ++z)
        for (int x = 0; x < pond.side; ++x) ASSERT_EQ(pond.maskAt(x, z), 255) << x << "," << z;
}

// A depression flattened at 250 m is one lake at 250 m over the flat, at
// the raster's own density and on a map of four times its pixels (where
// interpolation rounds the flat's edge off); a flat valley floor the valley
// leaves downhill across its whole width is no lake.
TEST(ImportWater, AFlatHollowIsALakeAtItsLevelAFlatValleyFloorIsNot) {
    test::ScopedWorkDir dir("import-water");
    auto distance = [](int c, int r) { return std::hypot(c - 32.0, r - 32.0); };
    writeTiff("hollow.tif", 65, 65, [&](int c, int r) {
        const double d = distance(c, r);
        return d < 10 ? 250.0 : 251.0 + 3 * (d - 10);
    });
    size_t flat = 0;
    for (int r = 0; r < 65; ++r)
        for (int c = 0; c < 65; ++c) flat += distance(c, r) < 10;
    {
        Imported m = importMap("hollow.tif", 64);
        ASSERT_EQ(m.code, 0) << m.err;
        ASSERT_EQ(m.bodies.size(), 1u);
        EXPECT_EQ(m.bodies[0].kind, vimport::WaterKind::Lake);
        EXPECT_EQ(m.bodies[0].metres, 250);
        EXPECT_EQ(m.bodies[0].samples, flat);
        EXPECT_TRUE(contains(m.out, "no sea, 1 lake at 250 m (" + std::to_string(flat) + " samples)")) << m.out;
        for (int z = 0; z < m.side; ++z)
            for (int x = 0; x < m.side; ++x)
                ASSERT_EQ(m.idAt(x, z), distance(x, 64 - z) < 10 ? 1 : 0) << x << "," << z;
        // The data look paints the lake in the water's colour, as the sea,
        // and the ground around it by its height and light.
        const std::string tga = test::readFile("m.tga");
        ASSERT_GT(tga.size(), 18u);
        const int width = uint8_t(tga[12]) | (uint8_t(tga[13]) << 8);
        const int height = uint8_t(tga[14]) | (uint8_t(tga[15]) << 8);
        ASSERT_GE(tga.size(), 18 + size_t(width) * height * 3) << "a 24-bit TGA of ours";
        auto texel = [&](double mapX, double mapZ) {
            const int i = std::clamp(int(mapX / 64 * width), 0, width - 1);
            const int j = std::clamp(int(mapZ / 64 * height), 0, height - 1);
            const size_t o = 18 + (size_t(height - 1 - j) * width + i) * 3;
            return std::array<int, 3>{uint8_t(tga[o + 2]), uint8_t(tga[o + 1]), uint8_t(tga[o])};
        };
        const std::array<int, 3> water = {int(std::lround(HeightTint::kWater[0] * 255)),
                                          int(std::lround(HeightTint::kWater[1] * 255)),
                                          int(std::lround(HeightTint::kWater[2] * 255))};
        for (const auto& [x, z] : {std::pair{32.0, 32.0}, std::pair{28.0, 35.0}, std::pair{36.5, 30.0}})
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(texel(x, z)[k], water[k], 1) << "lake at " << x << "," << z;
        const std::array<int, 3> land = texel(5, 5);
        EXPECT_GT(std::abs(land[0] - water[0]) + std::abs(land[1] - water[1]) + std::abs(land[2] - water[2]), 30)
            << "land painted as water";
        EXPECT_TRUE(contains(test::readFile("m.vrt"), "<MDI key=\"water\">")) << "the legend's water row";
    }
    {
        Imported m = importMap("hollow.tif", 256);
        ASSERT_EQ(m.code, 0) << m.err;
        ASSERT_EQ(m.lakes(), 1u) << m.out;
        EXPECT_EQ(m.bodies[0].metres, 250);
        // About four samples a pixel each way: the whole flat, to within a sample.
        EXPECT_NEAR(double(m.bodies[0].samples), double(flat) * 257 * 257 / (65.0 * 65), 2 * 2 * 3.14 * 10 * 4);
    }
    // Floor 9 pixels wide at 300 m for 55 rows, rising to the north, falling
    // to the south across its width; the sides rise from it.
    auto floorAt = [](int r) { return r < 5 ? 300.0 + 2 * (5 - r) : r > 59 ? 300.0 - 2 * (r - 59) : 300.0; };
    writeTiff("valley.tif", 65, 65, [&](int c, int r) {
        const int off = std::abs(c - 32);
        return floorAt(r) + (off > 4 ? 5.0 * (off - 4) : 0.0);
    });
    Imported v = importMap("valley.tif", 64);
    ASSERT_EQ(v.code, 0) << v.err;
    EXPECT_EQ(v.lakes(), 0u) << v.out;
    EXPECT_TRUE(contains(v.out, "no sea, no lake")) << v.out;
}

// The readers take only files of ours for the map at hand: a short or long
// file, a lying body count, another map's size, an id beyond the bodies or
// a level that is no number is refused with its cause, a FIFO without
// waiting on it.
TEST(ImportWater, SideFileReadersRefuseWhatIsNotOurs) {
    test::ScopedWorkDir dir("import-water");
    writeTiff("coast.tif", 17, 17, [](int c, int) { return c < 8 ? 0.0 : 10.0 * (c - 7); });
    Imported m = importMap("coast.tif", 16);
    ASSERT_EQ(m.code, 0) << m.err;
    const std::string water = test::readFile("m.water"), mask = test::readFile("m.mask");
    ASSERT_EQ(water.size(), 24 + 24 * 1 + 2 * 17 * 17u);
    ASSERT_EQ(mask.size(), 17 * 17u);
    auto withByte = [](std::string s, size_t at, char v) {
        s[at] = v;
        return s;
    };
    std::string nanLevel = water;
    const double nan = kNaN;
    std::memcpy(nanLevel.data() + 24, &nan, 8);
    struct {
        const char* name;
        std::string bytes;
        const char* error;
    } waters[] = {
        {"truncated", water.substr(0, water.size() - 1), "its body count 1 does not match its length"},
        {"shorter than its samples", water.substr(0, water.size() - 30), "bytes, not what a map of this size needs"},
        {"one byte more", water + "x", "does not match its length"},
        {"empty", "", "bytes, not what a map of this size needs"},
        {"not ours", withByte(water, 0, 'X'), "not a water file of ours"},
        {"a lying count", withByte(water, 16, 2), "does not match its length"},
        {"a huge count", withByte(water, 19, char(0x7f)), "does not match its length"},
        {"another map's size", withByte(water, 12, 33), "made for a map of 33 samples a row, not 17"},
        {"an id beyond the bodies", withByte(water, 48 + 2 * 5, 7), "a sample names body 7 of 1"},
        {"a level that is no number", nanLevel, "body 1 has a level that is no number"},
    };
    for (auto& c : waters) {
        SCOPED_TRACE(c.name);
        test::writeFile("bad.water", c.bytes);
        std::vector<vimport::WaterFileBody> bodies;
        std::vector<uint16_t> ids;
        std::string error;
        EXPECT_FALSE(vimport::readWaterFile("bad.water", 17, bodies, ids, error));
        EXPECT_TRUE(contains(error, "bad.water: ") && contains(error, c.error)) << error;
    }
    struct {
        const char* name;
        std::string bytes;
        const char* error;
    } masks[] = {
        {"truncated", mask.substr(1), "bytes, not what a map of this size needs"},
        {"too long", mask + mask, "bytes, not what a map of this size needs"},
        {"not a mask", withByte(mask, 3, 7), "holds a byte other than 0 and 255"},
    };
    for (auto& c : masks) {
        SCOPED_TRACE(c.name);
        test::writeFile("bad.mask", c.bytes);
        std::vector<uint8_t> read;
        std::string error;
        EXPECT_FALSE(vimport::readMaskFile("bad.mask", 17, read, error));
        EXPECT_TRUE(contains(error, "bad.mask: ") && contains(error, c.error)) << error;
    }
    ASSERT_EQ(mkfifo("pipe.mask", 0600), 0);
    std::vector<uint8_t> read;
    std::string error;
    EXPECT_FALSE(vimport::readMaskFile("pipe.mask", 17, read, error));
    EXPECT_EQ(error, "pipe.mask: is not a regular file");
}

// --water: a mask raster or polygons mark water the data does not show as
// a flat; each part is a body at its lowest shore. A file that is neither
// stops the run before anything is written.
TEST(ImportWater, GivenWaterFromAMaskOrPolygonsStandsAtItsLowestShore) {
    test::ScopedWorkDir dir("import-water");
    writeTiff("slope.tif", 65, 65, [](int c, int r) { return 300.0 + c + 2 * r; });
    auto inRect = [](int c, int r) { return c >= 20 && c <= 30 && r >= 20 && r <= 30; };
    {
        GDALDriver* tiff = GetGDALDriverManager()->GetDriverByName("GTiff");
        GDALDatasetUniquePtr ds(tiff->Create("mask.tif", 65, 65, 1, GDT_Byte, nullptr));
        ASSERT_TRUE(ds);
        double gt[6] = {300000, 30, 0, 5001950, 0, -30};
        ds->SetGeoTransform(gt);
        OGRSpatialReference srs;
        srs.importFromEPSG(32633);
        ds->SetSpatialRef(&srs);
        std::vector<uint8_t> pixels(65 * 65);
        for (int r = 0; r < 65; ++r)
            for (int c = 0; c < 65; ++c) pixels[size_t(r) * 65 + c] = inRect(c, r) ? 1 : (c == 0 ? 255 : 0);
        ds->GetRasterBand(1)->SetNoDataValue(255);  // nodata is not water
        ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 65, 65, pixels.data(), 65, 65, GDT_Byte, 0, 0, nullptr),
                  CE_None);
    }
    // The same square as a polygon along the pixels' edges.
    test::writeFile("lake.geojson",
                    "{\"type\": \"FeatureCollection\", \"crs\": {\"type\": \"name\", \"properties\": {\"name\": "
                    "\"urn:ogc:def:crs:EPSG::32633\"}}, \"features\": [{\"type\": \"Feature\", \"properties\": {}, "
                    "\"geometry\": {\"type\": \"Polygon\", \"coordinates\": [[[300600, 5001350], [300930, 5001350], "
                    "[300930, 5001020], [300600, 5001020], [300600, 5001350]]]}}]}\n");
    for (const char* given : {"mask.tif", "lake.geojson"}) {
        SCOPED_TRACE(given);
        Imported m = importMap("slope.tif", 64, {"--water", given});
        ASSERT_EQ(m.code, 0) << m.err;
        ASSERT_EQ(m.bodies.size(), 1u) << m.out;
        EXPECT_EQ(m.bodies[0].kind, vimport::WaterKind::Given);
        // The lowest shore: row 19 above the square's west end, 300 + 20 + 38.
        EXPECT_EQ(m.bodies[0].metres, 358);
        EXPECT_EQ(m.bodies[0].samples, 121u);
        for (int z = 0; z < m.side; ++z)
            for (int x = 0; x < m.side; ++x) ASSERT_EQ(m.idAt(x, z), inRect(x, 64 - z) ? 1 : 0) << x << "," << z;
        EXPECT_TRUE(contains(m.out, std::string("; ") + given + " gives 1 more body at 358 m (each at its lowest shore)"))
            << m.out;
    }
    test::writeFile("notes.txt", "not water\n");
    std::ostringstream out, err;
    const int code = vimport::runImportCommand(
        {"--no-progress", "slope.tif", "-o", "n.raw", "--water", "notes.txt"}, out, err);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(contains(err.str(), "veln-import: ERROR: notes.txt: not a raster or vector file GDAL can read"))
        << err.str();
    EXPECT_FALSE(fs::exists("n.raw") || fs::exists("n.water") || fs::exists("n.mask"));
}
