// veln-import: elevation rasters written here with GDAL's own API (and an
// SRTM tile byte by byte) go through the importer; the raw heightmaps, base
// maps and messages that come out are checked exactly.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "AssetSet.h"
#include "Import.h"
#include "MapSize.h"
#include "support/ProgramRunner.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// ---- rasters made with GDAL ----------------------------------------------

struct RasterFixture {
    int width = 0, height = 0, bands = 1;
    GDALDataType type = GDT_Float32;
    std::function<double(int col, int row)> value;  // row 0 is the raster's top row
    std::optional<std::array<double, 6>> geoTransform;
    int epsg = 0;  // 0: no reference system
    std::optional<double> nodata;
    std::string unit;  // the band's height unit, "" for none
    std::optional<double> scale;  // the band's value scale
};

void writeRaster(const std::string& driverName, const std::string& path, const RasterFixture& raster) {
    GDALAllRegister();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName.c_str());
    ASSERT_TRUE(mem && driver) << driverName;
    GDALDatasetUniquePtr ds(mem->Create("", raster.width, raster.height, raster.bands, raster.type, nullptr));
    ASSERT_TRUE(ds);
    if (raster.geoTransform) ds->SetGeoTransform(const_cast<double*>(raster.geoTransform->data()));
    if (raster.epsg) {
        OGRSpatialReference srs;
        srs.importFromEPSG(raster.epsg);
        srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        ds->SetSpatialRef(&srs);
    }
    std::vector<double> pixels(size_t(raster.width) * raster.height);
    for (int r = 0; r < raster.height; ++r)
        for (int c = 0; c < raster.width; ++c) pixels[size_t(r) * raster.width + c] = raster.value(c, r);
    for (int b = 1; b <= raster.bands; ++b) {
        GDALRasterBand* band = ds->GetRasterBand(b);
        if (raster.nodata) band->SetNoDataValue(*raster.nodata);
        if (!raster.unit.empty()) band->SetUnitType(raster.unit.c_str());
        if (raster.scale) band->SetScale(*raster.scale);
        ASSERT_EQ(band->RasterIO(GF_Write, 0, 0, raster.width, raster.height, pixels.data(), raster.width, raster.height,
                                 GDT_Float64, 0, 0, nullptr),
                  CE_None);
    }
    GDALDataset* out = driver->CreateCopy(path.c_str(), ds.get(), FALSE, nullptr, nullptr, nullptr);
    ASSERT_NE(out, nullptr) << CPLGetLastErrorMsg();
    GDALClose(out);
}

// An SRTM tile as the survey ships it: 1201 x 1201 big-endian 16-bit
// metres, north row first, -32768 for voids, named after its south-west corner.
void writeHgt(const std::string& path, const std::function<int(int col, int row)>& value) {
    std::ofstream out(path, std::ios::binary);
    for (int r = 0; r < 1201; ++r)
        for (int c = 0; c < 1201; ++c) {
            uint16_t v = uint16_t(int16_t(value(c, r)));
            out.put(char(v >> 8)).put(char(v & 0xff));
        }
}

// ---- running the importer and reading what it wrote ---------------------

struct ImportRun {
    int code = -1;
    std::string out, err;
};

ImportRun import(std::vector<std::string> args) {
    args.push_back("--no-progress");
    std::ostringstream out, err;
    ImportRun r;
    r.code = vimport::runImportCommand(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// The nearest sample to an exact height: within half a sample (either way
// at a tie).
#define EXPECT_NEAREST_SAMPLE(actual, exact) \
    ASSERT_LE(std::fabs(double(actual) - (exact)), 0.5 + 1e-6) << (exact)

struct RawMap {
    int size = 0;
    std::vector<uint16_t> samples;
    int at(int x, int z) const { return samples[size_t(z) * (size + 1) + x]; }
};

RawMap readRaw(const std::string& path, int size) {
    std::string bytes = test::readFile(path);
    RawMap m;
    m.size = size;
    EXPECT_EQ(bytes.size(), size_t(size + 1) * (size + 1) * 2) << path;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        m.samples.push_back(uint16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
    return m;
}

// Texel colours of a 24-bit TGA as the viewer uploads them: the file's rows
// are bottom-up, so image row j (map z) is file row height - 1 - j.
struct Texels {
    int width = 0, height = 0;
    std::string bytes;
    int brightness(int i, int j) const {
        size_t o = 18 + (size_t(height - 1 - j) * width + i) * 3;
        return uint8_t(bytes[o]) + uint8_t(bytes[o + 1]) + uint8_t(bytes[o + 2]);
    }
    std::array<int, 3> rgb(int i, int j) const {
        size_t o = 18 + (size_t(height - 1 - j) * width + i) * 3;
        return {uint8_t(bytes[o + 2]), uint8_t(bytes[o + 1]), uint8_t(bytes[o])};
    }
};

Texels readTga(const std::string& path) {
    Texels t;
    t.bytes = test::readFile(path);
    EXPECT_GE(t.bytes.size(), 18u);
    if (t.bytes.size() < 18) return t;
    EXPECT_EQ(t.bytes[2], 2);       // uncompressed colour
    EXPECT_EQ(t.bytes[16], 24);     // bits per pixel
    EXPECT_EQ(t.bytes[17] & 0x30, 0);  // origin bottom-left, as test.tga
    t.width = uint8_t(t.bytes[12]) | (uint8_t(t.bytes[13]) << 8);
    t.height = uint8_t(t.bytes[14]) | (uint8_t(t.bytes[15]) << 8);
    EXPECT_EQ(t.bytes.size(), 18 + size_t(t.width) * t.height * 3);
    return t;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool leftoverTempFiles(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (contains(e.path().filename().string(), ".part")) return true;
    return false;
}

std::string fixed(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

// ---- a GeoTIFF in metres, 10 m pixels, with three nodata holes ------------

const int kHoles[][2] = {{10, 10}, {30, 40}, {50, 20}};  // (col, row)
double slopeMetres(int col, int row) { return 100 + col + 2 * row; }

void writeSlopeTiff(const std::string& path) {
    RasterFixture s;
    s.width = s.height = 65;
    s.geoTransform = {500000, 10, 0, 5000650, 0, -10};
    s.epsg = 32632;
    s.nodata = -9999;
    s.value = [](int c, int r) {
        for (auto& h : kHoles)
            if (h[0] == c && h[1] == r) return -9999.0;
        return slopeMetres(c, r);
    };
    writeRaster("GTiff", path, s);
}

bool isHole(int col, int row) {
    for (auto& h : kHoles)
        if (h[0] == col && h[1] == row) return true;
    return false;
}

struct ModeCase {
    const char* name;
    std::vector<std::string> args;
    std::function<double(double metres)> expected;  // unrounded sample
    const char* upLine;
};

}  // namespace

TEST(Import, GeoTiffHeightsFollowEachModeWithNorthTowardsPlusZ) {
    test::ScopedWorkDir dir("import");
    writeSlopeTiff("slope.tif");
    const double lo = 100, hi = 100 + 64 + 128;
    const ModeCase cases[] = {
        // A georeferenced raster's heights are metres: 0 m goes just under
        // the water plane (sample 4172, the plane is at 4172.8) by default.
        {"default: sea level", {}, [](double m) { return 4172 + m * 51.2; },
         "up: 1 world unit = 10.000 m (true proportions)"},
        {"lowest at zero", {"--lowest-at-zero"}, [&](double m) { return (m - lo) * 51.2; },
         "up: 1 world unit = 10.000 m (true proportions)"},
        {"exaggerated", {"--exaggerate", "2", "--lowest-at-zero"}, [&](double m) { return (m - lo) * 102.4; },
         "up: 1 world unit = 5.000 m (true proportions exaggerated 2 times)"},
        {"fit", {"--fit", "--lowest-at-zero"}, [&](double m) { return (m - lo) * 65535 / (hi - lo); },
         "(fitted to the sample range)"},
        {"sea level", {"--sea-level"}, [](double m) { return 4172 + m * 51.2; }, "(true proportions)"},
        {"sea level, flattened", {"--sea-level", "--exaggerate", "0.5"}, [](double m) { return 4172 + m * 25.6; },
         "up: 1 world unit = 20.000 m"},
        {"fit with sea level", {"--fit"}, [&](double m) { return 4172 + m * (65535 - 4172.0) / hi; },
         "(fitted to the sample range)"},
        // Decimetres stored, --z-scale 0.1: the same metres from ten times the values.
        {"z-scale", {"--z-scale", "0.1"}, [](double m) { return 4172 + m * 5.12; }, "(true proportions)"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"slope.tif", "-o", "slope.raw"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ImportRun r = import(args);
        ASSERT_EQ(r.code, 0) << r.err;
        RawMap map = readRaw("slope.raw", 64);
        for (int z = 0; z <= 64; ++z)
            for (int x = 0; x <= 64; ++x) {
                int row = 64 - z;  // the raster's top row is north, the map's last row
                if (isHole(x, row)) continue;
                EXPECT_NEAREST_SAMPLE(map.at(x, z), c.expected(slopeMetres(x, row))) << x << "," << z;
            }
        EXPECT_TRUE(contains(r.out, c.upLine)) << r.out;
        EXPECT_TRUE(contains(r.out, "across: 1 world unit = 10.000 m")) << r.out;
        EXPECT_TRUE(contains(r.out, "filled 3 void samples; clamped 0 samples")) << r.out;
        EXPECT_TRUE(contains(r.out, "\n  terloadmap slope.raw 64 16\n")) << r.out;
    }
}

// Heights that grow east and (three times faster) north come out the same
// whichever way the file stores its rows and columns.
TEST(Import, NorthIsPlusZAndEastPlusXWhateverTheFilesRowOrder) {
    test::ScopedWorkDir dir("import");
    struct Layout {
        const char* name;
        std::array<double, 6> geoTransform;
        std::function<int(int col)> east;
        std::function<int(int row)> north;
    } layouts[] = {
        {"north up", {0, 10, 0, 650, 0, -10}, [](int c) { return c; }, [](int r) { return 64 - r; }},
        {"south up", {0, 10, 0, 0, 0, 10}, [](int c) { return c; }, [](int r) { return r; }},
        {"east to west", {650, -10, 0, 650, 0, -10}, [](int c) { return 64 - c; }, [](int r) { return 64 - r; }},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        RasterFixture s;
        s.width = s.height = 65;
        s.geoTransform = l.geoTransform;
        s.epsg = 32632;
        s.value = [&](int c, int r) { return l.east(c) + 3.0 * l.north(r); };
        writeRaster("GTiff", "layout.tif", s);
        ImportRun r = import({"layout.tif", "-o", "layout.raw", "--fit", "--lowest-at-zero"});
        ASSERT_EQ(r.code, 0) << r.err;
        RawMap map = readRaw("layout.raw", 64);
        for (int z = 0; z <= 64; ++z)
            for (int x = 0; x <= 64; ++x) EXPECT_NEAREST_SAMPLE(map.at(x, z), (x + 3.0 * z) * 65535 / 256);
    }
}

TEST(Import, VoidsAreFilledFromTheirNeighboursNeverLeftAsPitsOrSpikes) {
    test::ScopedWorkDir dir("import");
    writeSlopeTiff("slope.tif");
    ImportRun r = import({"slope.tif", "-o", "slope.raw", "--sea-level"});
    ASSERT_EQ(r.code, 0) << r.err;
    RawMap map = readRaw("slope.raw", 64);
    for (auto& h : kHoles) {
        int x = h[0], z = 64 - h[1];
        int lo = 65535, hi = 0;
        for (int dz = -1; dz <= 1; ++dz)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx || dz) {
                    lo = std::min(lo, map.at(x + dx, z + dz));
                    hi = std::max(hi, map.at(x + dx, z + dz));
                }
        EXPECT_GE(map.at(x, z), lo) << x << "," << z;
        EXPECT_LE(map.at(x, z), hi) << x << "," << z;
    }
    EXPECT_TRUE(contains(r.out, "heights 100.00 .. 292.00 m")) << r.out;

    // Grown to twice the resolution, the holes are filled before the cubic
    // interpolation, so no nodata value bends the curve into a pit.
    r = import({"slope.tif", "-o", "grown.raw", "--sea-level", "--size", "128"});
    ASSERT_EQ(r.code, 0) << r.err;
    RawMap grown = readRaw("grown.raw", 128);
    const double perMetre = 512 / (650.0 / 129);  // 129 samples over 650 m
    for (uint16_t v : grown.samples) {
        ASSERT_GE(v, 4172.8 + 99 * perMetre);
        ASSERT_LE(v, 4172.8 + 293 * perMetre);
    }
    EXPECT_FALSE(contains(r.out, "filled 0 void")) << r.out;
}

TEST(Import, CropAndBoundsChooseTheSameWindow) {
    test::ScopedWorkDir dir("import");
    writeSlopeTiff("slope.tif");
    // The south-east quarter: columns and rows 32 .. 64.
    for (auto window : {std::vector<std::string>{"--crop", "32,32,33,33"},
                        std::vector<std::string>{"--bounds", "500320,5000000,500650,5000330"}}) {
        SCOPED_TRACE(window[0]);
        std::vector<std::string> args = {"slope.tif", "-o", "part.raw", "--fit", "--lowest-at-zero"};
        args.insert(args.end(), window.begin(), window.end());
        ImportRun r = import(args);
        ASSERT_EQ(r.code, 0) << r.err;
        RawMap map = readRaw("part.raw", 32);
        const double lo = slopeMetres(32, 32), hi = slopeMetres(64, 64);
        for (int z = 0; z <= 32; ++z)
            for (int x = 0; x <= 32; ++x)
                EXPECT_NEAREST_SAMPLE(map.at(x, z), (slopeMetres(32 + x, 64 - z) - lo) * 65535 / (hi - lo));
    }
}

TEST(Import, HeightsBeyondTheSampleRangeAreClampedCountedAndExplained) {
    test::ScopedWorkDir dir("import");
    RasterFixture s;
    s.width = s.height = 65;
    s.geoTransform = {0, 1, 0, 65, 0, -1};
    s.epsg = 32632;
    s.value = [](int c, int) { return 4.0 * c; };  // 256 m over 64 m: 256 world units at true proportions
    writeRaster("GTiff", "steep.tif", s);
    ImportRun r = import({"steep.tif", "-o", "steep.raw", "--lowest-at-zero"});
    ASSERT_EQ(r.code, 0) << r.err;
    RawMap map = readRaw("steep.raw", 64);
    EXPECT_EQ(map.at(31, 7), std::lround(124 * 512.0));
    EXPECT_EQ(map.at(32, 7), 65535);
    EXPECT_EQ(map.at(64, 7), 65535);
    // Columns 32 .. 64 lie above 128 world units.
    EXPECT_TRUE(contains(r.out, "clamped 2145 samples (0 below 0, 2145 above 65535)")) << r.out;
    EXPECT_TRUE(contains(r.out, "use --fit, or --exaggerate 0.499 or less")) << r.out;
}

// Headers a fuzzer wrote: a pixel size of 1e-310 m makes true proportions
// infinite (every sample was a float-to-integer conversion of a NaN), and a
// value scale of 1e300 puts heights beyond a float.
TEST(Import, AbsurdPixelSizeIsFittedAndAbsurdValueScaleRefused) {
    test::ScopedWorkDir dir("import");
    RasterFixture tiny;
    tiny.width = tiny.height = 9;
    tiny.geoTransform = {0, 1e-310, 0, 9e-310, 0, -1e-310};
    tiny.value = [](int c, int) { return 10.0 * c; };
    writeRaster("GTiff", "tiny.tif", tiny);
    ImportRun r = import({"tiny.tif", "-o", "tiny.raw", "--lowest-at-zero"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "(fitted to the sample range)")) << r.out;
    RawMap map = readRaw("tiny.raw", 8);
    EXPECT_EQ(map.at(0, 4), 0);
    EXPECT_EQ(map.at(8, 4), 65535);

    RasterFixture huge = tiny;
    huge.geoTransform = {0, 30, 0, 270, 0, -30};
    huge.epsg = 32632;
    huge.scale = 1e300;
    writeRaster("GTiff", "huge.tif", huge);
    r = import({"huge.tif", "-o", "huge.raw"});
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(contains(r.err, "huge.tif: has a scale and offset that put heights beyond any elevation")) << r.err;
    EXPECT_FALSE(fs::exists("huge.raw"));
}

TEST(Import, HeightsInFeetBecomeMetres) {
    test::ScopedWorkDir dir("import");
    RasterFixture s;
    s.width = s.height = 9;
    s.geoTransform = {0, 100, 0, 900, 0, -100};
    s.epsg = 32632;
    s.unit = "ft";
    s.value = [](int c, int) { return 1000.0 + 1000 * (c == 4); };
    writeRaster("GTiff", "feet.tif", s);
    ImportRun r = import({"feet.tif", "-o", "feet.raw"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "heights 304.80 .. 609.60 m")) << r.out;
    EXPECT_EQ(readRaw("feet.raw", 8).at(4, 0), std::lround(4172 + 609.6 * 5.12));  // 100 m per world unit
}

TEST(Import, GeographicRasterIsMeasuredAtItsMidLatitude) {
    test::ScopedWorkDir dir("import");
    // 130 x 65 pixels of 0.001 degrees centred on 60 N: twice as many columns
    // as rows make a square on the ground there.
    RasterFixture s;
    s.width = 130;
    s.height = 65;
    s.geoTransform = {10, 0.001, 0, 60.0325, 0, -0.001};
    s.epsg = 4326;
    s.value = [](int c, int r) { return 10.0 * r + c; };
    writeRaster("GTiff", "geo.tif", s);
    ImportRun r = import({"geo.tif", "-o", "geo.raw", "--fit", "--lowest-at-zero"});
    ASSERT_EQ(r.code, 0) << r.err;
    RawMap map = readRaw("geo.raw", 64);
    // Each sample averages two columns of one row; the north row is the last.
    const double lo = 0.5, hi = 640 + 128.5;
    for (int z = 0; z <= 64; ++z)
        for (int x = 0; x <= 64; ++x)
            EXPECT_NEAREST_SAMPLE(map.at(x, z), (10.0 * (64 - z) + 2 * x + 0.5 - lo) * 65535 / (hi - lo))
                << x << "," << z;
    const double degree = 6378137.0 * M_PI / 180;
    EXPECT_TRUE(contains(r.out, "across: 1 world unit = " + fixed(2 * 0.001 * degree * 0.5, 3) + " m")) << r.out;
    EXPECT_TRUE(contains(r.out, "mid latitude 60.000")) << r.out;
}

TEST(Import, SixteenBitPngWithoutCoordinatesIsFittedNorthUp) {
    test::ScopedWorkDir dir("import");
    RasterFixture s;
    s.width = s.height = 33;
    s.type = GDT_UInt16;
    s.value = [](int c, int r) { return 1000.0 + 100 * c + 7 * r; };
    writeRaster("PNG", "game.png", s);
    ImportRun r = import({"game.png", "-o", "game.raw"});
    ASSERT_EQ(r.code, 0) << r.err;
    RawMap map = readRaw("game.raw", 32);
    for (int z = 0; z <= 32; ++z)
        for (int x = 0; x <= 32; ++x)
            EXPECT_NEAREST_SAMPLE(map.at(x, z), (100.0 * x + 7 * (32 - z)) * 65535 / 3424) << x << "," << z;
    EXPECT_EQ(map.at(0, 32), 0);
    EXPECT_EQ(map.at(32, 0), 65535);
    EXPECT_TRUE(contains(r.out, "no georeferencing")) << r.out;

    // With the ground size given, true proportions: 2 m pixels.
    r = import({"game.png", "-o", "game2.raw", "--pixel-size", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    RawMap scaled = readRaw("game2.raw", 32);
    EXPECT_EQ(scaled.at(1, 32), std::lround(100 * 256.0));
}

TEST(Import, AsciiGridInMetresWithAHole) {
    test::ScopedWorkDir dir("import");
    RasterFixture s;
    s.width = s.height = 17;
    s.geoTransform = {1000, 25, 0, 2000, 0, -25};
    s.nodata = -9999;
    s.value = [](int c, int r) { return (c == 8 && r == 3) ? -9999.0 : 50 + 0.5 * c - 1.5 * r; };
    writeRaster("AAIGrid", "grid.asc", s);
    ImportRun r = import({"grid.asc", "-o", "grid.raw", "--sea-level"});
    ASSERT_EQ(r.code, 0) << r.err;
    RawMap map = readRaw("grid.raw", 16);
    // 25 m per world unit: 20.48 samples per metre above 4172.8.
    EXPECT_EQ(map.at(0, 16), std::lround(4172 + 50 * 20.48));
    EXPECT_EQ(map.at(16, 0), std::lround(4172 + (50 + 8 - 24) * 20.48));
    int hole = map.at(8, 13);
    EXPECT_GT(hole, std::min(map.at(7, 13), map.at(8, 12)));
    EXPECT_LT(hole, std::max(map.at(9, 13), map.at(8, 14)));
    EXPECT_TRUE(contains(r.out, "filled 1 void samples")) << r.out;
    EXPECT_TRUE(contains(r.out, "no reference system")) << r.out;
}

TEST(Import, SrtmTileIsSquaredOnTheGroundAndItsVoidsFilled) {
    test::ScopedWorkDir dir("import");
    // Heights fall from 3000 m in the north to 600 m in the south; a void
    // block sits in the middle.
    writeHgt("N45E006.hgt", [](int c, int r) {
        if (c >= 590 && c < 610 && r >= 590 && r < 610) return -32768;
        return 3000 - 2 * r;
    });
    ImportRun r = import({"N45E006.hgt", "--sea-level"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Pixels of 3 arc seconds are 65 m wide at 45.5 N and 93 m high: the
    // centred square keeps about 842 of the 1201 rows, which carry N = 512.
    ASSERT_TRUE(fs::exists("n45e006-512.raw"));
    RawMap map = readRaw("n45e006-512.raw", 512);
    EXPECT_TRUE(contains(r.out, "\n  terloadmap n45e006-512.raw 512 16\n")) << r.out;
    for (int x : {0, 256, 512}) {
        EXPECT_LT(map.at(x, 0), map.at(x, 256));
        EXPECT_LT(map.at(x, 256), map.at(x, 512));
    }
    for (int z = 0; z <= 512; ++z) EXPECT_EQ(map.at(0, z), map.at(512, z));
    EXPECT_TRUE(contains(r.out, "void samples")) << r.out;
    EXPECT_FALSE(contains(r.out, "filled 0 void")) << r.out;
    // About 152 m per world unit; nothing lies near -32768 m or 0 m.
    for (uint16_t v : map.samples) ASSERT_GT(v, 4172.8 + 500 * 512 / 160.0);
}

TEST(Import, DefaultOutputNameIsOneTheConsoleCanType) {
    test::ScopedWorkDir dir("import");
    writeSlopeTiff("My DEM_v2.tif");
    ImportRun r = import({"My DEM_v2.tif", "--size", "32"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists("my-dem-v2-32.raw"));
    EXPECT_TRUE(contains(r.out, "terloadmap my-dem-v2-32.raw 32 16")) << r.out;
    EXPECT_TRUE(r.out.ends_with("\nscript my-dem-v2-32\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "map size 32: 33 x 33 samples from 65 x 65 pixels")) << r.out;
}

TEST(Import, MapAndPatchSizeChoice) {
    struct {
        double pixels;
        int requested, expected;
    } sizes[] = {{1025, 0, 1024}, {1024, 0, 512}, {3601, 0, 2048}, {2, 0, 2}, {3, 0, 2}, {5, 0, 4},
                 {1e9, 0, 32768}, {100, 4096, 4096}, {100, 40000, 0}, {100, 1000, 0}, {100, 1, 0}};
    for (auto& c : sizes) {
        std::string error;
        EXPECT_EQ(vimport::chooseMapSize(c.pixels, c.requested, error), c.expected) << c.pixels << " " << c.requested;
        EXPECT_EQ(error.empty(), c.expected != 0);
    }
    std::pair<int, int> patches[] = {{2, 2}, {16, 16}, {64, 16}, {1024, 16}, {2048, 32}, {4096, 64}, {8192, 128},
                                     {32768, 128}};
    for (auto [n, p] : patches) EXPECT_EQ(vimport::suggestPatchSize(n), p) << n;
}

// A spike on flat land: the sun (from +x, +z) lights its north-east flank,
// which must land on the brightest texel, exactly over that cell of the map.
TEST(Import, BaseMapLinesUpWithTheHeightmapAndIsLitByTheSkysSun) {
    test::ScopedWorkDir dir("import");
    std::string raw(size_t(65) * 65 * 2, '\0');
    for (size_t i = 0; i < raw.size(); i += 2) raw[i + 1] = char(10240 >> 8);  // 20 world units
    size_t spike = (size_t(40) * 65 + 20) * 2;
    raw[spike + 1] = char((10240 + 5120) >> 8);
    test::writeFile("spike.raw", raw);

    for (int size : {64, 512}) {
        SCOPED_TRACE(size);
        ImportRun r = import({"--raw", "spike.raw", "--basemap", "spike.tga", "--basemap-size", std::to_string(size),
                        "--preview", "spike.png"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "tersetbasemap spike.tga")) << r.out;
        Texels t = readTga("spike.tga");
        ASSERT_EQ(t.width, size);
        ASSERT_EQ(t.height, size);
        int bi = 0, bj = 0;
        for (int j = 0; j < size; ++j)
            for (int i = 0; i < size; ++i)
                if (t.brightness(i, j) > t.brightness(bi, bj)) bi = i, bj = j;
        const double cell = 64.0 / size;
        double x = (bi + 0.5) * cell, z = (bj + 0.5) * cell;
        EXPECT_TRUE(x > 20 && x < 21 && z > 40 && z < 41) << "brightest texel over " << x << "," << z;
        // The mirrored texel on the south-west flank faces away from the sun.
        int mi = int(std::floor((40.0 - x) / cell)), mj = int(std::floor((80.0 - z) / cell));
        EXPECT_GT(t.brightness(bi, bj), 2 * t.brightness(mi, mj));
    }

    // The preview is the same picture with north at the top.
    GDALDatasetUniquePtr png(GDALDataset::Open("spike.png", GDAL_OF_RASTER));
    ASSERT_TRUE(png);
    ASSERT_EQ(png->GetRasterCount(), 3);
    Texels t = readTga("spike.tga");
    std::vector<uint8_t> red(512 * 512);
    ASSERT_EQ(png->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, 512, 512, red.data(), 512, 512, GDT_Byte, 0, 0, nullptr),
              CE_None);
    for (int row = 0; row < 512; row += 37)
        for (int i = 0; i < 512; i += 41) ASSERT_EQ(red[size_t(row) * 512 + i], t.rgb(i, 511 - row)[0]) << i << "," << row;
}

TEST(Import, BaseMapFromARawFileTakesItsSizeFromTheLength) {
    test::ScopedWorkDir dir("import");
    test::writeFile("flat.raw", std::string(size_t(17) * 17 * 2, '\x20'));
    ImportRun r = import({"--raw", "flat.raw", "--basemap", "flat.tga"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "map size 16")) << r.out;
    EXPECT_EQ(readTga("flat.tga").width, 512);
    EXPECT_TRUE(contains(r.out, "terloadmap flat.raw 16 16")) << r.out;
}

// Every bad input: a message naming the file and the cause, a non-zero exit
// code, and nothing left behind (no output, no temporary file).
TEST(Import, BadInputIsRefusedWithItsCauseAndLeavesNothingBehind) {
    test::ScopedWorkDir dir("import");
    test::writeFile("notes.txt", "these are not elevations\n");
    RasterFixture rgb;
    rgb.width = rgb.height = 9;
    rgb.bands = 3;
    rgb.type = GDT_Byte;
    rgb.value = [](int c, int r) { return c + r; };
    writeRaster("GTiff", "rgb.tif", rgb);
    RasterFixture one;
    one.width = one.height = 1;
    one.value = [](int, int) { return 5.0; };
    writeRaster("GTiff", "one.tif", one);
    RasterFixture voids;
    voids.width = voids.height = 9;
    voids.nodata = -9999;
    voids.value = [](int, int) { return -9999.0; };
    writeRaster("GTiff", "voids.tif", voids);
    writeSlopeTiff("good.tif");
    test::writeFile("short.raw", std::string(100, '\0'));
    // A header that promises 518 rows over two: the map's window lies in the
    // middle of the rows that are not there.
    test::writeFile("cut.asc", "ncols 6\nnrows 518\nxllcorner 0\nyllcorner 0\ncellsize 30\n"
                               "12 15 20 31 40 38\n10 11 12 13 14 15\n");

    struct {
        std::vector<std::string> args;
        std::string message;
        std::string output;
    } cases[] = {
        {{"notes.txt", "-o", "out.raw"}, "notes.txt: not a raster GDAL can read", "out.raw"},
        {{"missing.tif", "-o", "out.raw"}, "missing.tif: cannot open: no such file", "out.raw"},
        {{"rgb.tif", "-o", "out.raw"}, "rgb.tif: has 3 bands; say which holds the elevation with --band 1 .. 3",
         "out.raw"},
        {{"rgb.tif", "--band", "4", "-o", "out.raw"}, "rgb.tif: has no band 4", "out.raw"},
        {{"one.tif", "-o", "out.raw"}, "one.tif: is 1 x 1 pixels; a map needs at least 2 x 2", "out.raw"},
        {{"voids.tif", "-o", "out.raw"}, "voids.tif: holds no elevation: every pixel read is nodata", "out.raw"},
        {{"cut.asc", "-o", "out.raw"}, "cut.asc: could not be read (GDAL: ", "out.raw"},
        {{"good.tif", "--size", "65536", "-o", "out.raw"}, "larger than the largest map size, 32768", "out.raw"},
        {{"good.tif", "--size", "48", "-o", "out.raw"}, "size 48 is not a power of two", "out.raw"},
        {{"good.tif", "--crop", "60,0,10,10", "-o", "out.raw"}, "does not lie inside the 65 x 65 pixel raster",
         "out.raw"},
        {{"good.tif", "--bounds", "0,0,10,10", "-o", "out.raw"}, "--bounds do not lie inside the raster's extent",
         "out.raw"},
        {{"good.tif", "-o", "no-such-dir/out.raw"}, "cannot write no-such-dir/out.raw: No such file or directory",
         "no-such-dir/out.raw"},
        // The heightmap is fine but the base map cannot be written: neither stays.
        {{"good.tif", "-o", "out.raw", "--basemap", "no-such-dir/b.tga"}, "cannot write no-such-dir/b.tga", "out.raw"},
        {{"--raw", "short.raw", "--basemap", "b.tga"}, "short.raw: 100 bytes is not (N + 1)^2 16-bit samples", "b.tga"},
        {{"--raw", "short.raw", "--size", "4", "--basemap", "b.tga"}, "short.raw: holds 100 bytes; a map of size 4 has 50",
         "b.tga"},
        {{"good.tif", "--fit", "--exaggerate", "2"}, "--fit chooses the vertical scale itself", "good-64.raw"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.message);
        ImportRun r = import(c.args);
        EXPECT_NE(r.code, 0);
        EXPECT_TRUE(contains(r.err, "veln-import: ERROR: ")) << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_FALSE(fs::exists(c.output));
        EXPECT_FALSE(leftoverTempFiles(dir.path()));
    }
}

// The whole way: a GeoTIFF imported with a base map, loaded by the real
// viewer through the terloadmap line the importer suggests.
TEST(Import, ImportedMapLoadsInTheViewer) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || !test::haveCommand("xdotool")) GTEST_SKIP() << "needs a display and xdotool";
    test::ScopedWorkDir dir("import-program");
    assetgen::Options assets;
    assets.outDir = dir.path().string();
    std::ostringstream log, errors;
    ASSERT_TRUE(assetgen::generateAll(assets, log, errors)) << errors.str();
    for (const auto& e : fs::directory_iterator(test::sourceDir() / "data"))
        fs::copy_file(e.path(), dir.path() / e.path().filename(), fs::copy_options::overwrite_existing);

    RasterFixture s;
    s.width = s.height = 257;
    s.geoTransform = {400000, 20, 0, 6000000, 0, -20};
    s.epsg = 32633;
    s.value = [](int c, int r) { return 300 * std::sin(c * 0.05) * std::cos(r * 0.04) + 200; };
    writeRaster("GTiff", "coast.tif", s);
    ImportRun r = import({"coast.tif", "--sea-level", "--basemap", "coast.tga"});
    ASSERT_EQ(r.code, 0) << r.err;
    size_t at = r.out.find("terloadmap ");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_EQ(line, "terloadmap coast-256.raw 256 16");
    test::writeFile("autoexec.csf", line + "\ntersetbasemap coast.tga\ncamsetposition 0 40 0\n");

    test::ProgramRunner program(dir.path(), {{"VELN_LOG", (dir.path() / "log.txt").string()}, {"ALSOFT_DRIVERS", "null"}});
    ASSERT_FALSE(program.waitForWindow(30).empty()) << program.stdoutText();
    EXPECT_TRUE(program.waitForText(dir.path() / "log.txt", "Available Console Commands:", 30));
    program.closeWindow();
    EXPECT_EQ(program.wait(30), 0);

    std::string text = test::readFile(dir.path() / "log.txt");
    EXPECT_TRUE(contains(text, "Loading Terrain coast-256.raw...\n")) << text;
    EXPECT_TRUE(contains(text, "Terrain created\n")) << text;
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) EXPECT_NE(l.rfind("ERROR:", 0), 0u) << l;
}
