// veln-import: elevation rasters written here with GDAL's own API (and an
// SRTM tile byte by byte) go through the importer; the raw heightmaps, base
// maps and messages that come out are checked exactly.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "AssetSet.h"
#include "BaseMap.h"
#include "app/AppState.h"
#include "base/AvailableMemory.h"
#include "base/MapSideFiles.h"
#include "console/Console.h"
#include "render/MaterialManager.h"
#include "HeightMapping.h"
#include "Import.h"
#include "MapSize.h"
#include "MemoryEstimate.h"
#include "OutputFiles.h"
#include "support/MemoryGroup.h"
#include "support/ProgramRunner.h"
#include "support/TestSupport.h"
#include "terrain/HeightScale.h"
#include "terrain/Terrain.h"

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
    // First, so that it stays an option when the arguments end with "-- INPUT".
    args.insert(args.begin(), "--no-progress");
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

// The temporary a run of process `pid` writes `target` under.
std::string tempOf(const std::string& target, const std::string& pid) {
    return target + ".veln-import-" + pid + ".part";
}

// A temporary as the importer leaves it when it is killed: its name and its
// mark (an extended attribute).
void writeMarkedTemp(const std::string& path, const std::string& contents) {
    test::writeFile(path, contents);
    ASSERT_EQ(setxattr(path.c_str(), "user.veln-import", "temporary", 9, 0), 0) << std::strerror(errno);
}

// Every file under `dir` (in its folders too), by its path relative to it.
std::set<std::string> filesUnder(const fs::path& dir) {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory()) files.insert(fs::relative(e.path(), dir).string());
    return files;
}

std::string fixed(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

struct ScriptLines {
    std::string text;
    std::map<std::string, std::vector<std::string>> commands;
    std::vector<double> numbers(const std::string& name) const {
        std::vector<double> v;
        auto it = commands.find(name);
        if (it != commands.end())
            for (const std::string& w : it->second) v.push_back(std::strtod(w.c_str(), nullptr));
        return v;
    }
    bool has(const std::string& name) const { return commands.count(name) != 0; }
};

ScriptLines readScript(const std::string& path) {
    ScriptLines s;
    s.text = test::readFile(path);
    std::istringstream lines(s.text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, w;
        words >> name;
        std::vector<std::string>& args = s.commands[name];
        while (words >> w) args.push_back(w);
    }
    return s;
}

struct OpenedVrt {
    GDALDatasetUniquePtr ds;
    double gt[6] = {};
    // Ground position of a VRT pixel coordinate (col, row), as gdalinfo computes corners.
    std::pair<double, double> ground(double col, double row) const {
        return {gt[0] + col * gt[1] + row * gt[2], gt[3] + col * gt[4] + row * gt[5]};
    }
    // Metres at raw sample (x, z), as gdallocationinfo -valonly with the band's scale and offset.
    double metres(int x, int z) const {
        uint16_t v = 0;
        GDALRasterBand* band = ds->GetRasterBand(1);
        EXPECT_EQ(band->RasterIO(GF_Read, x, z, 1, 1, &v, 1, 1, GDT_UInt16, 0, 0, nullptr), CE_None);
        return v * band->GetScale() + band->GetOffset();
    }
};

OpenedVrt openVrt(const std::string& path) {
    OpenedVrt v;
    v.ds.reset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    EXPECT_TRUE(v.ds) << path << ": " << CPLGetLastErrorMsg();
    if (v.ds) {
        EXPECT_EQ(v.ds->GetGeoTransform(v.gt), CE_None);
    }
    return v;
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
    // With sea level the samples per metre are the most that hold the
    // highest point above sample 4172; true proportions come from the
    // viewer's vertical scale.
    const double seaK = (65535 - 4172.0) / hi;
    const ModeCase cases[] = {
        // A georeferenced raster's heights are metres: 0 m goes just under
        // the water plane (sample 4172, the plane is at 4172.8) by default.
        {"default: sea level", {}, [&](double m) { return 4172 + m * seaK; },
         "up: 1 world unit = 10.000 m (true proportions)"},
        {"lowest at zero", {"--lowest-at-zero"}, [&](double m) { return (m - lo) * 51.2; },
         "up: 1 world unit = 10.000 m (true proportions)"},
        {"exaggerated", {"--exaggerate", "2", "--lowest-at-zero"}, [&](double m) { return (m - lo) * 102.4; },
         "up: 1 world unit = 5.000 m (true proportions exaggerated 2 times)"},
        {"fit", {"--fit", "--lowest-at-zero"}, [&](double m) { return (m - lo) * 65535 / (hi - lo); },
         "(fitted to the sample range)"},
        {"sea level", {"--sea-level"}, [&](double m) { return 4172 + m * seaK; }, "(true proportions)"},
        {"sea level, flattened", {"--sea-level", "--exaggerate", "0.5"}, [&](double m) { return 4172 + m * seaK; },
         "up: 1 world unit = 20.000 m"},
        {"fit with sea level", {"--fit"}, [&](double m) { return 4172 + m * (65535 - 4172.0) / hi; },
         "(fitted to the sample range)"},
        // Decimetres stored, --z-scale 0.1: the same metres from ten times the values.
        // Up to 29.2 m: a millimetre a step, the finest the importer gives.
        {"z-scale", {"--z-scale", "0.1"}, [](double m) { return 4172 + m * 0.1 * 1000; }, "(true proportions)"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"slope.tif", "-o", "slope.raw", "--overwrite"};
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
        ImportRun r = import({"layout.tif", "-o", "layout.raw", "--fit", "--lowest-at-zero", "--overwrite"});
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
    OpenedVrt grown = openVrt("grown.vrt");
    for (int z = 0; z <= 128; ++z)
        for (int x = 0; x <= 128; ++x) {
            ASSERT_GE(grown.metres(x, z), 99) << x << "," << z;
            ASSERT_LE(grown.metres(x, z), 293) << x << "," << z;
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
        std::vector<std::string> args = {"slope.tif", "-o", "part.raw", "--fit", "--lowest-at-zero", "--overwrite"};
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

// 256 m over 64 m stand 256 world units high at true proportions, twice what
// a fixed step of 1/512 unit holds: the samples per metre halve and the
// vertical scale doubles, and nothing is clamped.
TEST(Import, HeightsBeyondTheOldSampleRangeAreScaledNotClamped) {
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
    const double k = 65535 / 256.0;  // samples per metre
    EXPECT_EQ(map.at(31, 7), std::lround(124 * k));
    EXPECT_EQ(map.at(32, 7), std::lround(128 * k));
    EXPECT_EQ(map.at(64, 7), 65535);
    EXPECT_TRUE(contains(r.out, "clamped 0 samples (0 below 0, 0 above 65535)")) << r.out;
    EXPECT_FALSE(contains(r.out, "warning: the terrain spans")) << r.out;
    EXPECT_NEAR(readScript("steep.csf").numbers("tersetverticalscale").at(0), 512 / k, 1e-5);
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
    // The highest point on the highest sample, read back in metres.
    EXPECT_EQ(readRaw("feet.raw", 8).at(4, 0), 65535);
    EXPECT_NEAR(openVrt("feet.vrt").metres(4, 0), 609.6, 0.01);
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
    ImportRun r = import({"geo.tif", "-o", "geo.raw", "--fit", "--lowest-at-zero", "--size", "64"});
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
    // 3424 units of relief over 2 m pixels do not fit at 256 samples a
    // unit: the relief fills the samples and the vertical scale makes up.
    RawMap scaled = readRaw("game2.raw", 32);
    const double k = 65535 / 3424.0;
    EXPECT_EQ(scaled.at(1, 32), std::lround(100 * k));
    EXPECT_NEAR(readScript("game2.csf").numbers("tersetverticalscale").at(0), 256 / k, 1e-5);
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
    // 26 .. 58 m: as many samples per metre as hold 58 m above sample
    // 4172, but no finer than a millimetre.
    const double k = std::min(1000.0, (65535 - 4172.0) / 58);
    EXPECT_EQ(map.at(0, 16), std::lround(4172 + 50 * k));
    EXPECT_EQ(map.at(16, 0), std::lround(4172 + (50 + 8 - 24) * k));
    int hole = map.at(8, 13);
    EXPECT_GT(hole, std::min(map.at(7, 13), map.at(8, 12)));
    EXPECT_LT(hole, std::max(map.at(9, 13), map.at(8, 14)));
    EXPECT_TRUE(contains(r.out, "filled 1 void samples")) << r.out;
    EXPECT_TRUE(contains(r.out, "no reference system")) << r.out;
}

TEST(Import, SrtmTileLandsWholeOnTheGroundAndItsVoidsFilled) {
    test::ScopedWorkDir dir("import");
    // Heights fall from 3000 m in the north to 600 m in the south; a void
    // block sits in the middle.
    writeHgt("N45E006.hgt", [](int c, int r) {
        if (c >= 590 && c < 610 && r >= 590 && r < 610) return -32768;
        return 3000 - 2 * r;
    });
    // Pixels of 3 arc seconds are 65 m wide at 45.5 N and 93 m high: the
    // 1201 rows need 2048 samples to keep one each.
    ImportRun names = import({"N45E006.hgt", "--print-names"});
    ASSERT_EQ(names.code, 0) << names.err;
    EXPECT_EQ(names.out.substr(0, names.out.find('\0')), "n45e006-2048.raw");
    ImportRun r = import({"N45E006.hgt", "--sea-level", "--size", "512"});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(fs::exists("n45e006-512.raw"));
    RawMap map = readRaw("n45e006-512.raw", 512);
    EXPECT_TRUE(contains(r.out, "\n  terloadmap n45e006-512.raw 512 16\n")) << r.out;
    // Every row is there, south to north; the columns fill the middle 70 %
    // of the map's width, and beyond them the part outside the data.
    EXPECT_TRUE(contains(r.out, "from 1201 x 1201 pixels")) << r.out;
    for (int x : {90, 256, 422}) {
        EXPECT_LT(map.at(x, 0), map.at(x, 256));
        EXPECT_LT(map.at(x, 256), map.at(x, 512));
    }
    for (int z = 0; z <= 512; ++z) {
        EXPECT_EQ(map.at(0, z), map.at(512, z));
        EXPECT_LT(map.at(0, z), 4172.8);
    }
    EXPECT_TRUE(contains(r.out, "outside the data: ")) << r.out;
    // The void block inside the land is filled as land, not made sea.
    EXPECT_FALSE(contains(r.out, "filled 0 void")) << r.out;
    EXPECT_FALSE(contains(r.out, "void samples sea")) << r.out;
    OpenedVrt vrt = openVrt("n45e006-512.vrt");
    for (int z = 0; z <= 512; z += 8)
        for (int x = 100; x <= 412; x += 8) ASSERT_GT(vrt.metres(x, z), 590) << x << "," << z;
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

// --print-names lists what the run would write, found the way the run finds
// it, and writes nothing: the same arguments without it write exactly those
// files. Names not in ASCII, with spaces or starting with "-" included.
TEST(Import, PrintNamesListsExactlyTheFilesTheRunWrites) {
    test::ScopedWorkDir dir("import");
    writeSlopeTiff("B\xc3\xa4r H\xc3\xb6he.tif");
    writeSlopeTiff("-x.tif");
    writeSlopeTiff("slope.tif");
    fs::create_directory("sub");
    test::writeFile("flat.raw", std::string(size_t(17) * 17 * 2, '\x20'));
    struct {
        std::vector<std::string> args;
        std::vector<std::string> names;
    } cases[] = {
        {{"B\xc3\xa4r H\xc3\xb6he.tif"}, {"b--r-h--he-64.raw", "b--r-h--he-64.vrt", "b--r-h--he-64.csf",
                                           "b--r-h--he-64.tga", "b--r-h--he-64.mask", "b--r-h--he-64.water"}},
        {{"B\xc3\xa4r H\xc3\xb6he.tif", "--size", "16", "--preview", "p.png"},
         {"b--r-h--he-16.raw", "b--r-h--he-16.vrt", "b--r-h--he-16.csf", "b--r-h--he-16.tga", "p.png",
          "b--r-h--he-16.mask", "b--r-h--he-16.water"}},
        {{"slope.tif", "-o", "sub/x.raw", "--basemap", "b.tga"},
         {"sub/x.raw", "sub/x.vrt", "sub/x.csf", "b.tga", "sub/x.mask", "sub/x.water"}},
        {{"--raw", "flat.raw", "--basemap", "flat.tga"}, {"flat.csf", "flat.tga"}},
        {{"--", "-x.tif"}, {"-x-64.raw", "-x-64.vrt", "-x-64.csf", "-x-64.tga", "-x-64.mask", "-x-64.water"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const std::set<std::string> before = filesUnder(dir.path());
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--print-names");
        ImportRun printed = import(args);
        ASSERT_EQ(printed.code, 0) << printed.err;
        std::vector<std::string> names;
        std::istringstream list(printed.out);
        for (std::string name; std::getline(list, name, '\0');) names.push_back(name);
        EXPECT_EQ(names, c.names) << printed.out;
        EXPECT_TRUE(printed.out.ends_with(std::string(1, '\0')));
        EXPECT_EQ(filesUnder(dir.path()), before) << "--print-names wrote a file";

        ImportRun run = import(c.args);
        ASSERT_EQ(run.code, 0) << run.err;
        std::set<std::string> made;
        for (const std::string& f : filesUnder(dir.path()))
            if (!before.count(f)) made.insert(f);
        EXPECT_EQ(made, std::set<std::string>(names.begin(), names.end()));
        for (const std::string& f : made) fs::remove(f);
    }
    // A raster it cannot read: the same ERROR line as the run's, no names.
    ImportRun bad = import({"--print-names", "missing.tif"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_TRUE(contains(bad.err, "veln-import: ERROR: missing.tif: cannot open: no such file")) << bad.err;
}

// ---- files that are not the run's own are never destroyed -----------------

// What a directory holds: name -> contents ("<fifo>", "<dir>", "<device>",
// "<link to NAME>" for the others) and permission bits.
struct DirEntry {
    std::string contents;
    fs::perms perms;
    bool operator==(const DirEntry&) const = default;
};
std::map<std::string, DirEntry> snapshot(const fs::path& dir) {
    std::map<std::string, DirEntry> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        auto st = fs::symlink_status(e.path());
        std::string what = fs::is_symlink(st)          ? "<link to " + fs::read_symlink(e.path()).string() + ">"
                           : fs::is_fifo(st)           ? "<fifo>"
                           : fs::is_directory(st)      ? "<dir>"
                           : fs::is_character_file(st) ? "<device>"
                                                       : test::readFile(e.path());
        files[e.path().filename().string()] = {what, st.permissions()};
    }
    return files;
}

std::string deadPid() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return std::to_string(child);
}

// Each case: the directory as the user left it, a run, and what the
// directory holds afterwards. Refused runs must leave it exactly as it was.
TEST(Import, NeverDestroysAFileItDidNotMake) {
    test::ScopedWorkDir dir("import");
    writeSlopeTiff("slope.tif");
    test::writeFile("flat.raw", std::string(size_t(17) * 17 * 2, '\x20'));
    test::writeFile("old.raw", "the user's heightmap");
    test::writeFile("old.tga", "the user's base map");
    fs::permissions("old.raw", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(mkfifo("pipe.raw", 0644), 0);
    fs::create_directory("folder.raw");
    fs::create_hard_link("slope.tif", "alias.tif");
    fs::create_symlink("old.raw", "link.raw");
    const std::string pid = std::to_string(getpid()), ppid = std::to_string(getppid()), dead = deadPid();
    // A device node of the test's own (the null device's numbers), so that a
    // fault here cannot replace the machine's /dev/null; only root makes one,
    // and for anyone else /dev/null cannot be replaced anyway.
    std::string device = "/dev/null";
    if (mknod("null", S_IFCHR | 0666, makedev(1, 3)) == 0) device = "null";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string error;                       // "" = the run succeeds
        std::vector<std::string> madeOrReplaced;  // files the run may change (when it succeeds)
        std::vector<std::string> gone = {};       // files that must be gone afterwards
    } cases[] = {
        {"output is the input", {"slope.tif", "-o", "slope.tif"}, "cannot write slope.tif: it is the input slope.tif", {}},
        {"output is the input by another name", {"slope.tif", "-o", "./folder.raw/../alias.tif", "--overwrite"},
         "it is the input slope.tif", {}},
        {"base map onto the raw input", {"--raw", "flat.raw", "--basemap", "flat.raw"},
         "cannot write flat.raw: it is the input flat.raw", {}},
        {"heightmap and base map one file", {"slope.tif", "-o", "old.raw", "--basemap", "./old.raw", "--overwrite"},
         "cannot write ./old.raw: --out and --basemap name the same file", {}},
        {"base map and preview one new file", {"slope.tif", "-o", "new.raw", "--basemap", "pic.tga", "--preview",
                                               "pic.tga"},
         "cannot write pic.tga: --basemap and --preview name the same file", {}},
        {"existing heightmap", {"slope.tif", "-o", "old.raw"}, "cannot write old.raw: it exists; give --overwrite", {}},
        {"existing base map", {"--raw", "flat.raw", "--basemap", "old.tga"}, "cannot write old.tga: it exists", {}},
        {"FIFO output", {"slope.tif", "-o", "pipe.raw", "--overwrite"},
         "cannot write pipe.raw: it is a FIFO, not a regular file", {}},
        {"directory output", {"slope.tif", "-o", "folder.raw", "--overwrite"},
         "cannot write folder.raw: it is a directory, not a regular file", {}},
        {"device output", {"slope.tif", "-o", device, "--overwrite"},
         "cannot write " + device + ": it is a character device, not a regular file", {}},
        {"FIFO as raw input", {"--raw", "pipe.raw", "--basemap", "new.tga"}, "pipe.raw: is a FIFO, not a heightmap", {}},
        // A heightmap comes with its georeferencing, start script and base map.
        {"--overwrite replaces, keeping the mode", {"slope.tif", "-o", "old.raw", "--size", "16", "--overwrite"}, "",
         {"old.raw", "old.vrt", "old.csf", "old.tga", "old.mask", "old.water"}},
        {"a link is written through", {"slope.tif", "-o", "link.raw", "--size", "8", "--overwrite"}, "",
         {"old.raw", "link.vrt", "link.csf", "link.tga", "link.mask", "link.water"}},
        // Only temporaries with the importer's mark go: the user's own
        // files of a temporary's name (the old ".partPID" one, or the new
        // one without the mark) stay, whatever process their digits name.
        {"stale temporaries of dead runs go", {"slope.tif", "-o", "new.raw", "--size", "8"}, "",
         {"new.raw", "new.vrt", "new.csf", "new.tga", "new.mask", "new.water"},
         {tempOf("new.raw", dead), tempOf("new.raw", pid)}},
    };
    writeMarkedTemp(tempOf("new.raw", dead), "left by a killed run");
    writeMarkedTemp(tempOf("new.raw", pid), "left by a killed run with this PID");
    writeMarkedTemp(tempOf("new.raw", ppid), "a running import's");
    test::writeFile("new.raw.part" + dead, "the user's download");
    test::writeFile(tempOf("new.vrt", dead), "the user's file of a temporary's name, unmarked");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = snapshot(dir.path());
        ImportRun r = import(c.args);
        auto after = snapshot(dir.path());
        if (c.error.empty()) {
            ASSERT_EQ(r.code, 0) << r.err;
        } else {
            EXPECT_EQ(r.code, 1);
            EXPECT_TRUE(contains(r.err, "veln-import: ERROR: ") &&
                        contains(r.err, c.error))
                << r.err;
        }
        for (const auto& [name, entry] : before) {
            bool gone = std::find(c.gone.begin(), c.gone.end(), name) != c.gone.end();
            bool changed = std::find(c.madeOrReplaced.begin(), c.madeOrReplaced.end(), name) != c.madeOrReplaced.end();
            if (gone) {
                EXPECT_FALSE(after.count(name)) << name;
            } else if (changed) {
                ASSERT_TRUE(after.count(name)) << name;
                EXPECT_NE(after[name].contents, entry.contents) << name;
                EXPECT_EQ(after[name].perms, entry.perms) << name << ": the mode is kept";
            } else {
                EXPECT_TRUE(after.count(name) && after[name] == entry) << name << " changed";
            }
        }
        for (const auto& [name, entry] : after) {
            bool made = std::find(c.madeOrReplaced.begin(), c.madeOrReplaced.end(), name) != c.madeOrReplaced.end();
            EXPECT_TRUE(before.count(name) || made) << name << " was left behind";
        }
    }
    EXPECT_TRUE(fs::is_symlink("link.raw"));
    EXPECT_EQ(test::readFile(tempOf("new.raw", ppid)), "a running import's");
    EXPECT_TRUE(fs::is_character_file(device));

    // The default name of a second import is the first one's: refused.
    ASSERT_EQ(import({"slope.tif", "--size", "16"}).code, 0);
    std::string first = test::readFile("slope-16.raw");
    ImportRun again = import({"slope.tif", "--size", "16", "--sea-level"});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(contains(again.err, "cannot write slope-16.raw: it exists; give --overwrite")) << again.err;
    EXPECT_EQ(test::readFile("slope-16.raw"), first);
}

// The plan is checked before the run writes anything; a file that takes an
// output's name while the run works is caught when the output is renamed
// into place, in the same words, and is left as it was.
TEST(Import, AFileThatAppearsDuringTheRunIsCaughtAtTheRename) {
    test::ScopedWorkDir dir("import_commit");
    struct Case {
        const char* name;
        bool overwrite;
        std::function<void()> meanwhile;  // what appears at "out.csf" (or goes) before the rename
        std::string error;                // "" = the file is placed
    } cases[] = {
        {"nothing in the way", false, [] {}, ""},
        {"a file appears", false, [] { test::writeFile("out.csf", "another program's"); },
         "cannot write out.csf: it exists; give --overwrite to replace it"},
        {"a FIFO appears", false, [] { ASSERT_EQ(mkfifo("out.csf", 0644), 0); },
         "cannot write out.csf: it exists; give --overwrite to replace it"},
        {"a FIFO appears, --overwrite", true, [] { ASSERT_EQ(mkfifo("out.csf", 0644), 0); },
         "cannot write out.csf: it is a FIFO, not a regular file"},
        {"a directory appears, --overwrite", true, [] { fs::create_directory("out.csf"); },
         "cannot write out.csf: it is a directory, not a regular file"},
        {"a file appears, --overwrite", true, [] { test::writeFile("out.csf", "another program's"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("out.csf");
        vimport::OutputPlan plan;
        plan.outputs.push_back({"--out", "out.csf"});
        plan.overwrite = c.overwrite;
        std::string error;
        {
            vimport::PendingFile file(plan, "out.csf");
            ASSERT_TRUE(vimport::writeTextFile(file, "camsetposition 0 40 0\n", error)) << error;
            c.meanwhile();
            const auto before = snapshot(dir.path());
            const bool placed = file.commit(error);
            if (c.error.empty()) {
                EXPECT_TRUE(placed) << error;
                EXPECT_EQ(test::readFile("out.csf"), "camsetposition 0 40 0\n");
            } else {
                EXPECT_FALSE(placed);
                EXPECT_EQ(error, c.error);
                auto after = snapshot(dir.path());
                EXPECT_TRUE(after.count("out.csf") && after["out.csf"] == before.at("out.csf")) << "out.csf changed";
            }
        }
        EXPECT_FALSE(leftoverTempFiles(dir.path()));
    }

    // The folder went away: the system's own cause.
    fs::create_directory("gone");
    vimport::OutputPlan plan;
    plan.outputs.push_back({"--out", "gone/out.csf"});
    vimport::PendingFile file(plan, "gone/out.csf");
    std::string error;
    ASSERT_TRUE(vimport::writeTextFile(file, "x", error)) << error;
    fs::remove_all("gone");
    EXPECT_FALSE(file.commit(error));
    EXPECT_EQ(error, "cannot write gone/out.csf: No such file or directory");
}

// The preview keeps the picture's channels and every byte of its pixels.
TEST(Import, PreviewPngHoldsThePicturesChannelsExactly) {
    test::ScopedWorkDir dir("import_png");
    GDALAllRegister();
    for (int channels = 1; channels <= 4; ++channels) {
        SCOPED_TRACE(channels);
        assetgen::Image image(37, 23, channels);
        for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i * 31 + i / 7);
        const std::string path = "preview" + std::to_string(channels) + ".png";
        vimport::OutputPlan plan;
        plan.outputs.push_back({"--preview", path});
        vimport::PendingFile file(plan, path);
        std::string error;
        ASSERT_TRUE(vimport::writePngFile(file, image, error)) << error;
        ASSERT_TRUE(file.commit(error)) << error;
        GDALDatasetUniquePtr png(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER));
        ASSERT_TRUE(png);
        ASSERT_EQ(png->GetRasterCount(), channels);
        std::vector<uint8_t> back(image.pixels.size());
        ASSERT_EQ(png->RasterIO(GF_Read, 0, 0, image.width, image.height, back.data(), image.width, image.height,
                                GDT_Byte, channels, nullptr, channels, GSpacing(image.width) * channels, 1, nullptr),
                  CE_None);
        EXPECT_TRUE(back == image.pixels);
    }
}

// A GeoTIFF that declares 20000 x 20000 pixels and holds none: no block is
// written, so it takes a few hundred kilobytes.
void writeSparseTiff(const std::string& path) {
    GDALAllRegister();
    const char* options[] = {"SPARSE_OK=TRUE", nullptr};
    GDALDatasetUniquePtr ds(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
        path.c_str(), 20000, 20000, 1, GDT_Float32, const_cast<char**>(options)));
    ASSERT_TRUE(ds);
    double transform[6] = {500000, 10, 0, 5200000, 0, -10};
    ds->SetGeoTransform(transform);
}

// Before reading, the peak is worked out and a run that cannot fit refused
// with the size that does; here the machine has 1 GB free.
TEST(Import, RunThatCannotFitInMemoryIsRefusedBeforeReading) {
    test::ScopedWorkDir dir("import");
    writeSlopeTiff("slope.tif");
    writeSparseTiff("sparse.tif");
    test::writeFile("flat.raw", std::string(size_t(17) * 17 * 2, '\x20'));
    RasterFixture photo;  // an RGB image over the map
    photo.width = photo.height = 65;
    photo.bands = 3;
    photo.type = GDT_Byte;
    photo.geoTransform = {500000, 10, 0, 5000650, 0, -10};
    photo.epsg = 32632;
    photo.value = [](int c, int r) { return c + r; };
    writeRaster("GTiff", "photo.tif", photo);
    test::writeFile("meminfo", "MemTotal: 24000000 kB\nMemAvailable: 1048576 kB\n");
    test::writeFile("cgroup", "");
    MemoryFiles saved = memoryFiles();
    memoryFiles().meminfo = dir.path() / "meminfo";
    memoryFiles().ownCgroups = dir.path() / "cgroup";
    struct {
        std::vector<std::string> args;
        std::string error;  // "" = it fits
    } cases[] = {
        // Shrinking 20000 pixels to 8192: voids may need filling.
        {{"sparse.tif", "-o", "a.raw", "--size", "8192"},
         "not enough memory: map size 8192 needs about 1.1 GB, 1.0 GB are free; give --size 4096 or less"},
        {{"sparse.tif", "-o", "a.raw", "--size", "4096"}, ""},
        // Growing 65 pixels: no voids are filled at the map's size.
        {{"slope.tif", "-o", "a.raw", "--size", "16384"}, "map size 16384 needs about 2.5 GB, 1.0 GB are free; give --size 8192 or less"},
        {{"slope.tif", "-o", "a.raw", "--size", "8192", "--basemap", "a.tga", "--basemap-size", "16384"},
         "map size 8192 needs about 1.8 GB, 1.0 GB are free; give a smaller --basemap-size"},
        {{"--raw", "flat.raw", "--basemap", "a.tga", "--basemap-size", "16384"},
         "a base map of 16384 x 16384 texels needs about 1.5 GB, 1.0 GB are free; give a smaller --basemap-size"},
        {{"slope.tif", "-o", "a.raw", "--size", "8192"}, ""},
        // A drape's own buffers count: without it this base map fits.
        {{"slope.tif", "-o", "a.raw", "--size", "4096", "--basemap-size", "8192", "--drape", "photo.tif"},
         "map size 4096 needs about 1.2 GB, 1.0 GB are free; give a smaller --basemap-size"},
    };
    // The default size is the largest that fits: 4096, not the 8192 the
    // pixels would carry.
    ImportRun names = import({"sparse.tif", "--print-names"});
    EXPECT_EQ(names.code, 0) << names.err;
    EXPECT_EQ(names.out.substr(0, names.out.find('\0')), "sparse-4096.raw");
    for (auto& c : cases) {
        SCOPED_TRACE(c.error);
        ImportRun r = import(c.args);
        if (c.error.empty()) {
            EXPECT_EQ(r.code, 0) << r.err;
            for (const char* f : {"a.raw", "a.vrt", "a.csf", "a.tga", "a.mask", "a.water"}) fs::remove(f);
            continue;
        }
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(contains(r.err, "veln-import: ERROR: ") && contains(r.err, c.error)) << r.err;
        EXPECT_FALSE(fs::exists("a.raw") || fs::exists("a.tga") || fs::exists("a.vrt") || fs::exists("a.csf") ||
                     fs::exists("a.mask") || fs::exists("a.water"));
    }
    memoryFiles() = saved;
}

// ---- the real program: signals, memory limits, FIFOs ---------------------

struct ProgramRun {
    int status = -1;  // as waitpid gives it
    bool timedOut = false;
    std::string err;
    long peakKb = 0;  // largest resident set
};

struct ProgramSetup {
    std::vector<std::string> env;      // "NAME=value" added
    rlim_t addressSpace = RLIM_INFINITY;
    rlim_t fileSize = RLIM_INFINITY;   // bytes, as "ulimit -f" sets it (in kilobytes)
    const test::MemoryGroup* group = nullptr;  // runs inside it
    std::function<void(pid_t)> whileRunning;
    int seconds = 120;
};

// Runs the built veln-import in the current directory with the signals a
// shell gives a foreground job (default SIGINT and SIGTERM).
ProgramRun runImporter(std::vector<std::string> args, const ProgramSetup& setup = {}) {
    std::string program = (test::binaryDir() / "tools/import/veln-import").string();
    args.insert(args.begin(), {program, "--no-progress"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) envText.push_back(*e);
    envText.insert(envText.end(), setup.env.begin(), setup.env.end());
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    fs::path errFile = fs::temp_directory_path() / ("veln-import-err-" + std::to_string(getpid()));

    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_WRONLY);
        dup2(fd, 2);
        dup2(null, 1);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        if (setup.group && !test::enterMemoryGroup(setup.group->procsFile().c_str())) _exit(126);
        struct rlimit limit = {setup.addressSpace, setup.addressSpace};
        setrlimit(RLIMIT_AS, &limit);
        struct rlimit fileSize = {setup.fileSize, setup.fileSize};
        setrlimit(RLIMIT_FSIZE, &fileSize);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    ProgramRun run;
    if (setup.whileRunning) setup.whileRunning(pid);
    struct rusage usage {};
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(setup.seconds);
    while (wait4(pid, &run.status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            wait4(pid, &run.status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.peakKb = usage.ru_maxrss;
    run.err = test::readFile(errFile);
    fs::remove(errFile);
    return run;
}

using test::kSanitized;

// Every file the viewer reads: the generated assets and the text data.
void fillRunDirectory(const fs::path& dir) {
    assetgen::Options assets;
    assets.outDir = dir.string();
    std::ostringstream log, errors;
    ASSERT_TRUE(assetgen::generateAll(assets, log, errors)) << errors.str();
    for (const auto& e : fs::directory_iterator(test::sourceDir() / "data"))
        fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
}

int exitCode(const ProgramRun& r) { return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1; }

// Ctrl-C or a kill mid-run: the temporaries go, then the program dies of
// the signal as it would have. It is caught while it paints the base map,
// with the heightmap's temporary already written.
TEST(Import, SignalsRemoveTheTemporariesBeforeTheExit) {
    test::ScopedWorkDir dir("import");
    writeSlopeTiff("slope.tif");
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        ProgramSetup setup;
        bool caught = false;
        setup.whileRunning = [&](pid_t pid) {
            std::string temp = tempOf("slope.raw", std::to_string(pid));
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!fs::exists(temp) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Stopped, the program cannot finish between the look and the signal.
            kill(pid, SIGSTOP);
            caught = fs::exists(temp);
            kill(pid, sig);
            kill(pid, SIGCONT);
        };
        ProgramRun r = runImporter({"slope.tif", "-o", "slope.raw", "--basemap", "slope.tga", "--basemap-size", "4096"},
                                   setup);
        ASSERT_TRUE(caught) << "the run ended before its heightmap's temporary was seen";
        EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == sig) << r.status << r.err;
        EXPECT_EQ(snapshot(dir.path()).size(), 1u) << "only slope.tif stays";
    }
}

// Out of memory anywhere: an ERROR line, exit 1, nothing left. The address
// space is limited to 400 MB (the program runs in 200 MB). The check counts
// that limit, so a base map that cannot fit is refused before anything is
// read, naming the limit; to run out while painting, the limit is set only
// once the heightmap's temporary is written, after the check.
TEST(Import, OutOfMemoryEndsWithAnErrorLineAndLeavesNothing) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator handles exhaustion itself";
    test::ScopedWorkDir dir("import");
    writeSlopeTiff("slope.tif");
    test::writeFile("flat.raw", std::string(size_t(17) * 17 * 2, '\x20'));
    const rlim_t limit = rlim_t(400) << 20;
    struct {
        std::vector<std::string> args;
        std::string error;
        bool limitAfterTheCheck;
    } cases[] = {
        {{"slope.tif", "-o", "a.raw", "--basemap", "a.tga", "--basemap-size", "16384"},
         "veln-import: ERROR: out of memory; a smaller --size or --basemap-size needs less", true},
        {{"slope.tif", "-o", "a.raw", "--basemap", "a.tga", "--basemap-size", "16384"},
         "under the address-space limit (ulimit -v); give a smaller --basemap-size", false},
        {{"--raw", "flat.raw", "--basemap", "a.tga", "--basemap-size", "16384"},
         "veln-import: ERROR: not enough memory: a base map of 16384 x 16384 texels needs about 1.5 GB, 0.", false},
        {{"slope.tif", "-o", "a.raw", "--size", "8192"}, "veln-import: ERROR: ", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " ... " + c.args.back() + (c.limitAfterTheCheck ? " (limit after the check)" : ""));
        ProgramSetup setup;
        bool limited = false;
        if (c.limitAfterTheCheck) {
            setup.whileRunning = [&](pid_t pid) {
                std::string temp = tempOf("a.raw", std::to_string(pid));
                auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!fs::exists(temp) && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                kill(pid, SIGSTOP);
                struct rlimit l = {limit, limit};
                limited = fs::exists(temp) && prlimit(pid, RLIMIT_AS, &l, nullptr) == 0;
                kill(pid, SIGCONT);
            };
        } else {
            setup.addressSpace = limit;
        }
        auto before = snapshot(dir.path());
        ProgramRun r = runImporter(c.args, setup);
        if (c.limitAfterTheCheck) {
            ASSERT_TRUE(limited) << "the limit was not set while the heightmap was written";
        }
        EXPECT_EQ(exitCode(r), 1) << r.status << " " << r.err;
        EXPECT_TRUE(contains(r.err, c.error)) << r.err;
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// A real SRTM tile (3601 x 3601 pixels, the coast at Nice) grown to 8192
// in a container of 700 MB: its peak (about 780 MB resident) does not fit,
// so the run is refused with a size that does, and that size then runs in
// the same limit. Never killed by the kernel.
TEST(Import, RealTileInAMemoryGroupIsRefusedWithASizeThatFitsOrRuns) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator and shadow memory change every figure";
    const fs::path zip = test::realTile("N43E007.hgt.zip");
    if (zip.empty()) GTEST_SKIP() << "no N43E007.hgt.zip (set VELN_DEM_DIR to the folder of the SRTM tiles)";
    if (!test::haveCommand("unzip")) GTEST_SKIP() << "needs unzip";
    test::ScopedWorkDir dir("import");
    ASSERT_EQ(std::system(("unzip -q -o '" + zip.string() + "' N43E007.hgt -d .").c_str()), 0);
    const double limit = 700.0 * 1024 * 1024;
    std::string size = "8192";
    for (int run = 0; run < 2; ++run) {
        test::MemoryGroup group(limit);
        if (!group.made()) GTEST_SKIP() << group.whyNot();
        SCOPED_TRACE("--size " + size + " in a group of 700 MB");
        ProgramSetup setup;
        setup.group = &group;
        ProgramRun r = runImporter({"N43E007.hgt", "-o", "tile.raw", "--size", size}, setup);
        ASSERT_FALSE(WIFSIGNALED(r.status)) << "killed by signal " << WTERMSIG(r.status) << ", peak "
                                            << group.peakBytes() / 1048576 << " MB\n" << r.err;
        ASSERT_NE(exitCode(r), 126) << "could not enter the group";
        if (exitCode(r) == 0) {
            EXPECT_TRUE(fs::exists("tile.raw"));
            EXPECT_LE(group.peakBytes(), limit);
            return;
        }
        ASSERT_EQ(exitCode(r), 1) << r.err;
        EXPECT_TRUE(contains(r.err, "under the memory limit of this control group")) << r.err;
        const std::string give = "give --size ";
        size_t at = r.err.find(give);
        ASSERT_NE(at, std::string::npos) << "names no size that fits: " << r.err;
        size = r.err.substr(at + give.size(), r.err.find(' ', at + give.size()) - at - give.size());
        EXPECT_FALSE(fs::exists("tile.raw"));
    }
    ADD_FAILURE() << "the size the refusal named did not run either";
}

// The estimate against the real run: the SRTM tile N43E007 (1201 x 1201
// pixels) grown to 8192 in a memory group of the test's own, the group's
// anonymous memory (not the file cache its outputs add) sampled every few
// milliseconds. Above what the program holds at the check (the same run
// stopped there by --print-names), the peak is covered by the estimate and
// within a tenth of it.
TEST(Import, EstimateCoversTheRealTilesPeakInAMemoryGroupWithinATenth) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator and shadow memory change every figure";
    const char* demDir = std::getenv("VELN_DEM_DIR");
    const fs::path zip = fs::path(demDir ? demDir : "/work/shared/dem") / "N43E007.hgt.zip";
    if (!fs::exists(zip)) GTEST_SKIP() << "no " << zip << " (set VELN_DEM_DIR to the folder of the SRTM tiles)";
    if (!test::haveCommand("unzip")) GTEST_SKIP() << "needs unzip";
    test::ScopedWorkDir dir("import");
    ASSERT_EQ(std::system(("unzip -q -o '" + zip.string() + "' N43E007.hgt -d .").c_str()), 0);
    auto peakAnon = [&](const std::vector<std::string>& args, double& peak) {
        test::MemoryGroup group(2.0 * 1024 * 1024 * 1024);
        if (!group.made()) return std::optional<ProgramRun>();
        ProgramSetup setup;
        setup.group = &group;
        setup.whileRunning = [&](pid_t pid) {
            // Until the child has ended (a zombie, or gone).
            const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
            for (;;) {
                const std::string text = test::readFile(stat);
                const size_t close = text.rfind(')');
                if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z') break;
                peak = std::max(peak, group.anonBytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        };
        return std::optional<ProgramRun>(runImporter(args, setup));
    };
    double base = 0, peak = 0;
    std::optional<ProgramRun> names = peakAnon({"N43E007.hgt", "--size", "8192", "--print-names"}, base);
    if (!names) GTEST_SKIP() << test::MemoryGroup(1).whyNot();
    ASSERT_EQ(exitCode(*names), 0) << names->err;
    std::optional<ProgramRun> run = peakAnon({"N43E007.hgt", "-o", "tile.raw", "--size", "8192"}, peak);
    ASSERT_TRUE(run);
    ASSERT_EQ(exitCode(*run), 0) << run->err;
    ASSERT_GT(base, 0) << "no anonymous memory read from the group";
    vimport::ImportSizes sizes;
    sizes.mapSize = 8192;
    sizes.pixelsRead = sizes.windowPixels = 1202.0 * 1202.0;
    sizes.baseMapSize = vimport::defaultBaseMapSize(8192);
    const double estimate = vimport::importPeakBytes(sizes), measured = peak - base;
    const double MB = 1024.0 * 1024;
    std::printf("estimate %.0f MB, peak %.0f MB above the program's %.0f MB (estimate / peak %.3f)\n",
                estimate / MB, measured / MB, base / MB, estimate / measured);
    EXPECT_GE(estimate, measured) << "the run took more than the check allowed for";
    EXPECT_LE(estimate, 1.10 * measured) << "the check asks for more than a tenth above what the run takes";
}

// A FIFO given as the input (or inside a GDAL virtual path) is refused at
// once: GDAL would wait for a writer forever.
// So is a FIFO anywhere GDAL would read for the input or the drape: a VRT's
// source (a simple source or a raw band, also through a VRT within the VRT)
// and a file GDAL reads beside a raster (its .aux.xml, .ovr, world file).
TEST(Import, FifoInputIsRefusedWithoutWaiting) {
    test::ScopedWorkDir dir("import");
    ASSERT_EQ(mkfifo("pipe.tif", 0644), 0);
    ASSERT_EQ(mkfifo("pipe.zip", 0644), 0);
    ASSERT_EQ(mkfifo("pipe.raw", 0644), 0);
    writeSlopeTiff("slope.tif");
    writeSlopeTiff("side.tif");
    ASSERT_EQ(mkfifo("side.tif.aux.xml", 0644), 0);
    writeSlopeTiff("world.tif");
    ASSERT_EQ(mkfifo("world.tfw", 0644), 0);
    fs::create_directory("tiles");
    writeSlopeTiff("tiles/a.tif");
    ASSERT_EQ(mkfifo("tiles/b.tif", 0644), 0);
    auto vrt = [](int bands, const std::string& source) {
        std::string text = "<VRTDataset rasterXSize=\"65\" rasterYSize=\"65\">\n"
                           "  <SRS>EPSG:32632</SRS>\n"
                           "  <GeoTransform>500000, 10, 0, 5000650, 0, -10</GeoTransform>\n";
        for (int b = 1; b <= bands; ++b)
            text += "  <VRTRasterBand dataType=\"Byte\" band=\"" + std::to_string(b) +
                    "\">\n    <SimpleSource>\n      <SourceFilename relativeToVRT=\"1\">" + source +
                    "</SourceFilename>\n      <SourceBand>1</SourceBand>\n    </SimpleSource>\n  </VRTRasterBand>\n";
        return text + "</VRTDataset>\n";
    };
    test::writeFile("simple.vrt", vrt(1, "pipe.tif"));
    test::writeFile("nested.vrt", vrt(1, "simple.vrt"));
    test::writeFile("drape.vrt", vrt(3, "pipe.tif"));
    test::writeFile("raw.vrt", "<VRTDataset rasterXSize=\"65\" rasterYSize=\"65\">\n"
                               "  <VRTRasterBand dataType=\"UInt16\" band=\"1\" subClass=\"VRTRawRasterBand\">\n"
                               "    <SourceFilename relativeToVRT=\"1\">pipe.raw</SourceFilename>\n"
                               "    <ImageOffset>0</ImageOffset><PixelOffset>2</PixelOffset>\n"
                               "    <LineOffset>130</LineOffset><ByteOrder>LSB</ByteOrder>\n"
                               "  </VRTRasterBand>\n</VRTDataset>\n");
    struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"pipe.tif", "-o", "a.raw"}, "veln-import: ERROR: pipe.tif: is a FIFO, not a raster"},
        {{"/vsizip/pipe.zip/x.tif", "-o", "a.raw"}, "/vsizip/pipe.zip/x.tif: pipe.zip is a FIFO, not a raster"},
        {{"--raw", "pipe.tif", "--basemap", "a.tga"}, "pipe.tif: is a FIFO, not a heightmap"},
        {{"simple.vrt", "-o", "a.raw"}, "simple.vrt: reads pipe.tif, which is a FIFO, not a regular file"},
        {{"nested.vrt", "-o", "a.raw"}, "nested.vrt: reads pipe.tif, which is a FIFO, not a regular file"},
        {{"raw.vrt", "-o", "a.raw"}, "raw.vrt: reads ./pipe.raw, which is a FIFO, not a regular file"},
        {{"side.tif", "-o", "a.raw"}, "side.tif: side.tif.aux.xml beside it is a FIFO, not a regular file"},
        {{"world.tif", "-o", "a.raw"}, "world.tif: world.tfw beside it is a FIFO, not a regular file"},
        {{"slope.tif", "-o", "a.raw", "--drape", "pipe.tif"}, "veln-import: ERROR: pipe.tif: is a FIFO, not an image"},
        {{"slope.tif", "-o", "a.raw", "--drape", "drape.vrt"},
         "drape.vrt: reads pipe.tif, which is a FIFO, not a regular file"},
        {{"slope.tif", "-o", "a.raw", "--drape", "side.tif"}, "side.tif.aux.xml beside it is a FIFO"},
        // Every raster of a mosaic, given by name or in a folder.
        {{"slope.tif", "pipe.tif", "-o", "a.raw"}, "pipe.tif: is a FIFO, not a raster"},
        {{"slope.tif", "side.tif", "-o", "a.raw"}, "side.tif.aux.xml beside it is a FIFO"},
        {{"slope.tif", "simple.vrt", "-o", "a.raw"}, "reads pipe.tif, which is a FIFO, not a regular file"},
        {{"tiles", "-o", "a.raw"}, "tiles/b.tif: is a FIFO, not a raster"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        ProgramSetup setup;
        setup.seconds = 20;
        auto before = snapshot(dir.path());
        ProgramRun r = runImporter(c.args, setup);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(exitCode(r), 1);
        EXPECT_TRUE(contains(r.err, c.error)) << r.err;
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// A file-size limit ("ulimit -f") is a full disk: the write that crosses it
// fails, the run ends with an ERROR line and exit code 1 and leaves no file,
// whichever output crosses it. Without the limit the same runs succeed.
TEST(Import, FileSizeLimitEndsTheRunWithAnErrorLineAndLeavesNothing) {
    test::ScopedWorkDir dir("import");
    writeSlopeTiff("slope.tif");
    test::writeFile("flat.raw", std::string(size_t(17) * 17 * 2, '\x20'));
    struct {
        std::vector<std::string> args;
        rlim_t limit;
        std::string error;
    } cases[] = {
        // A 257 x 257 heightmap is 132 KB.
        {{"slope.tif", "-o", "a.raw", "--size", "256"}, 100 << 10, "cannot write a.raw: File too large"},
        // 8 KB of heights, then a 512 x 512 base map of 768 KB.
        {{"slope.tif", "-o", "a.raw", "--basemap-size", "512"}, 100 << 10, "cannot write a.tga: File too large"},
        // 12 KB of base map, then a 512 x 512 preview.
        {{"slope.tif", "-o", "a.raw", "--basemap-size", "64", "--preview", "a.png"}, 16 << 10, "cannot write a.png"},
        {{"--raw", "flat.raw", "--basemap", "b.tga", "--basemap-size", "256"}, 100 << 10,
         "cannot write b.tga: File too large"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        ProgramSetup setup;
        setup.fileSize = c.limit;
        auto before = snapshot(dir.path());
        ProgramRun r = runImporter(c.args, setup);
        EXPECT_EQ(exitCode(r), 1) << "status " << r.status << ": " << r.err;
        EXPECT_TRUE(contains(r.err, "veln-import: ERROR: " + c.error)) << r.err;
        EXPECT_EQ(snapshot(dir.path()), before);
        // The same run without the limit writes its files.
        ProgramRun unlimited = runImporter(c.args);
        EXPECT_EQ(exitCode(unlimited), 0) << unlimited.err;
        for (const auto& [name, entry] : snapshot(dir.path()))
            if (!before.count(name)) fs::remove(name);
    }
}

// A run killed outright (SIGKILL) leaves its marked temporary behind; the
// next run that writes the same name removes it, and nothing of the user's
// that only looks like one: a file of the old ".partPID" form with a PID that
// runs no process, or one of the importer's form that lacks its mark.
TEST(Import, AKilledRunsTemporaryGoesWithTheNextRunButNoFileOfTheUsers) {
    test::ScopedWorkDir dir("import");
    writeSlopeTiff("slope.tif");
    std::string leftBehind;
    ProgramSetup setup;
    setup.whileRunning = [&](pid_t pid) {
        const std::string temp = tempOf("slope.raw", std::to_string(pid));
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(temp) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(pid, SIGKILL);
        leftBehind = temp;
    };
    ProgramRun killed =
        runImporter({"slope.tif", "-o", "slope.raw", "--basemap", "slope.tga", "--basemap-size", "4096"}, setup);
    ASSERT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGKILL) << killed.status;
    ASSERT_TRUE(fs::exists(leftBehind)) << "the killed run left no temporary";

    const std::string dead = deadPid();
    test::writeFile("slope.raw.part" + dead, "mine");
    test::writeFile(tempOf("slope.raw", dead), "mine too");
    test::writeFile(tempOf("slope.csf", "999999999"), "and mine");
    ProgramRun next = runImporter({"slope.tif", "-o", "slope.raw", "--overwrite"});
    ASSERT_EQ(exitCode(next), 0) << next.err;
    EXPECT_FALSE(fs::exists(leftBehind));
    EXPECT_EQ(test::readFile("slope.raw.part" + dead), "mine");
    EXPECT_EQ(test::readFile(tempOf("slope.raw", dead)), "mine too");
    EXPECT_EQ(test::readFile(tempOf("slope.csf", "999999999")), "and mine");
    // The finished files keep no mark: they are files like any other.
    for (const char* output : {"slope.raw", "slope.vrt", "slope.csf", "slope.tga"}) {
        char value[16];
        EXPECT_LT(lgetxattr(output, "user.veln-import", value, sizeof value), 0) << output;
    }
}

// A sparse GeoTIFF that declares 20000 x 20000 pixels (1.6 GB of heights)
// on a machine whose GDAL would cache 1.5 GB: reading it at a small size
// must not fill the cache, and the default size stops at 8192.
TEST(Import, HugeSparseRasterIsReadInLittleMemory) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow and quarantine change the resident size";
    test::ScopedWorkDir dir("import");
    writeSparseTiff("sparse.tif");
    struct {
        std::vector<std::string> args;
        long mostKb;
        std::string line;
    } cases[] = {
        {{"sparse.tif", "-o", "small.raw", "--size", "512"}, 300 * 1024, "map size 512"},
        // The estimate for 8192 without voids to fill is 600 MB.
        {{"sparse.tif"}, 1024 * 1024, "map size 8192"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.line);
        ProgramSetup setup;
        setup.env = {"GDAL_CACHEMAX=1500"};
        ProgramRun r = runImporter(c.args, setup);
        EXPECT_EQ(exitCode(r), 0) << r.err;
        EXPECT_LT(r.peakKb, c.mostKb);
    }
    EXPECT_TRUE(fs::exists("sparse-8192.raw"));
}

TEST(Import, MapAndPatchSizeChoice) {
    struct {
        double pixels;
        int requested, expected;
    } sizes[] = {// The smallest N whose N + 1 samples are at least as many as the pixels.
                 {1025, 0, 1024}, {1024, 0, 1024}, {1026, 0, 2048}, {1201, 0, 2048}, {3601, 0, 4096}, {2, 0, 2},
                 {3, 0, 2}, {5, 0, 4}, {6, 0, 8}, {16385, 0, 8192}, {1e9, 0, 8192}, {1e9, 32768, 32768}, {100, 4096, 4096}, {100, 40000, 0}, {100, 1000, 0}, {100, 1, 0}};
    for (auto& c : sizes) {
        std::string error;
        EXPECT_EQ(vimport::chooseMapSize(c.pixels, c.requested, error), c.expected) << c.pixels << " " << c.requested;
        EXPECT_EQ(error.empty(), c.expected != 0);
    }
    std::pair<int, int> patches[] = {{2, 2},     {16, 16},    {64, 16},     {1024, 16},  {2048, 16},
                                     {4096, 16}, {8192, 32}, {16384, 64}, {32768, 128}};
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
                        "--preview", "spike.png", "--overwrite", "--look", "natural"});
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
    // Its start script beside it: the map, the base map, a pose over the
    // flat ground (16 world units up) inside the map.
    EXPECT_TRUE(r.out.ends_with("\nscript flat\n")) << r.out;
    ScriptLines script = readScript("flat.csf");
    EXPECT_EQ(script.commands["terloadmap"], (std::vector<std::string>{"flat.raw", "16", "16"})) << script.text;
    EXPECT_EQ(script.commands["tersetbasemap"], std::vector<std::string>{"flat.tga"}) << script.text;
    std::vector<double> p = script.numbers("camsetposition");
    ASSERT_EQ(p.size(), 3u) << script.text;
    EXPECT_LT(std::fabs(p[0]), 8);
    EXPECT_LT(std::fabs(p[2]), 8);
    EXPECT_GT(p[1], 0x2020 / 512.0 + 1);
}

// The viewer runs a start script with the script's folder as its working
// directory, so the script names the heightmap and the base map from there,
// wherever -o, --raw and --basemap put them.
TEST(Import, StartScriptNamesItsFilesFromItsOwnFolder) {
    test::ScopedWorkDir dir("import");
    writeSlopeTiff("slope.tif");
    fs::create_directories("maps/raw");
    test::writeFile("maps/raw/flat.raw", std::string(size_t(17) * 17 * 2, '\x20'));
    struct {
        std::vector<std::string> args;
        std::string script, heightmap, baseMap;
    } cases[] = {
        {{"--raw", "maps/raw/flat.raw", "--basemap", "flat.tga"}, "maps/raw/flat.csf", "flat.raw", "../../flat.tga"},
        {{"--raw", "maps/raw/flat.raw", "--basemap", "maps/raw/flat.tga", "--overwrite"}, "maps/raw/flat.csf",
         "flat.raw", "flat.tga"},
        {{"slope.tif", "-o", "maps/s.raw", "--basemap", "s.tga"}, "maps/s.csf", "s.raw", "../s.tga"},
        {{"slope.tif", "-o", "maps/t.raw", "--basemap", "maps/raw/t.tga"}, "maps/t.csf", "t.raw", "raw/t.tga"},
        {{"slope.tif", "-o", "./maps/../u.raw"}, "./maps/../u.csf", "u.raw", "u.tga"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.script);
        ImportRun r = import(c.args);
        ASSERT_EQ(r.code, 0) << r.err;
        ScriptLines script = readScript(c.script);
        ASSERT_FALSE(script.commands["terloadmap"].empty()) << script.text;
        EXPECT_EQ(script.commands["terloadmap"][0], c.heightmap) << script.text;
        EXPECT_EQ(script.commands["tersetbasemap"], std::vector<std::string>{c.baseMap}) << script.text;
        // Each named file is there, seen from the script's folder.
        const fs::path folder = fs::path(c.script).parent_path();
        EXPECT_TRUE(fs::exists(folder / c.heightmap));
        EXPECT_TRUE(fs::exists(folder / c.baseMap));
    }
}

// --track: each file is loaded by the start script after the map, named
// from the script's folder; a name the console cannot type is warned of, a
// name that is no file stops the run before anything is written.
TEST(Import, StartScriptLoadsTheTracksGivenAfterTheMap) {
    test::ScopedWorkDir dir("import");
    writeSlopeTiff("slope.tif");
    fs::create_directories("maps");
    fs::create_directories("walks");
    test::writeFile("walks/ridge.gpx", "<gpx/>");
    test::writeFile("walks/Long Walk.gpx", "<gpx/>");
    ImportRun r = import({"slope.tif", "-o", "maps/s.raw", "--track", "walks/ridge.gpx", "--track",
                          "walks/Long Walk.gpx"});
    ASSERT_EQ(r.code, 0) << r.err;
    ScriptLines script = readScript("maps/s.csf");
    EXPECT_EQ(script.commands["terloadtrack"], (std::vector<std::string>{"../walks/ridge.gpx", "../walks/Long", "Walk.gpx"}))
        << script.text;
    EXPECT_LT(script.text.find("terloadmap"), script.text.find("terloadtrack"));
    EXPECT_NE(r.out.find("warning: the console cannot type the track file name ../walks/Long Walk.gpx"),
              std::string::npos)
        << r.out;

    for (const char* missing : {"walks/none.gpx", "walks"}) {
        r = import({"slope.tif", "-o", "maps/t.raw", "--track", missing});
        EXPECT_EQ(r.code, 1) << missing;
        EXPECT_EQ(r.err.rfind(std::string("veln-import: ERROR: --track ") + missing + ": ", 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists("maps/t.raw"));
        EXPECT_FALSE(fs::exists("maps/t.csf"));
    }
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
    // A heightmap's VRT over a raw file cut short: GDAL would read the
    // missing bytes as zeros, a flat map.
    test::writeFile("short.vrt", "<VRTDataset rasterXSize=\"65\" rasterYSize=\"65\">\n"
                                 "  <VRTRasterBand dataType=\"UInt16\" band=\"1\" subClass=\"VRTRawRasterBand\">\n"
                                 "    <SourceFilename relativeToVRT=\"1\">short.raw</SourceFilename>\n"
                                 "    <ImageOffset>0</ImageOffset><PixelOffset>2</PixelOffset>\n"
                                 "    <LineOffset>130</LineOffset><ByteOrder>LSB</ByteOrder>\n"
                                 "  </VRTRasterBand>\n</VRTDataset>\n");
    // An image in the map's reference system, 400 km east of it.
    RasterFixture far = rgb;
    far.geoTransform = {900000, 10, 0, 5000650, 0, -10};
    far.epsg = 32632;
    writeRaster("GTiff", "far.tif", far);
    test::writeFile("overflow.txt", "0 0 0 255\n1e308% 255 0 0\n");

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
        // Every output of a run is complete before the first is renamed into
        // place: a late failure (the preview, an unreadable ramp or drape)
        // leaves no heightmap, georeferencing, script or base map.
        {{"good.tif", "-o", "out.raw", "--preview", "no-such-dir/p.png"}, "cannot write no-such-dir/p.png", "out.raw"},
        {{"good.tif", "-o", "out.raw", "--colors", "missing.txt"}, "missing.txt: cannot open: no such file", "out.raw"},
        {{"good.tif", "-o", "out.raw", "--colors", "notes.txt"}, "notes.txt: line 1: needs an elevation and three colour",
         "out.raw"},
        {{"good.tif", "-o", "out.raw", "--drape", "notes.txt"}, "notes.txt: not an image GDAL can read", "out.raw"},
        {{"good.tif", "-o", "out.raw", "--drape", "voids.tif"}, "voids.tif: has 1 bands; a drape is an RGB", "out.raw"},
        {{"good.tif", "-o", "out.raw", "--drape", "rgb.tif"}, "rgb.tif: has no coordinates or no reference system",
         "out.raw"},
        {{"good.tif", "--sea-level", "--lowest-at-zero"}, "give one of them", "good-64.raw"},
        {{"good.tif", "--z-scale", "0"}, "--z-scale needs metres per stored unit above 0", "good-64.raw"},
        {{"short.vrt", "-o", "out.raw"}, "short.vrt: short.raw holds 100 bytes, fewer than the 8450 that short.vrt "
                                         "reads from it", "out.raw"},
        {{"good.tif", "-o", "out.raw", "--drape", "far.tif"},
         "far.tif: covers none of the map (its area lies elsewhere); nothing was draped", "out.raw"},
        {{"good.tif", "-o", "out.raw", "--colors", "overflow.txt"},
         "overflow.txt: line 2: '1e308%' puts the entry beyond any elevation", "out.raw"},
        // The viewer picks a texture's loader by its name: TGA bytes under
        // another name would be refused there.
        {{"good.tif", "-o", "out.raw", "--basemap", "pic.png"},
         "--basemap writes a TGA file and the viewer knows one by its name: give a name ending in .tga, not 'pic.png'",
         "out.raw"},
        // A line break in a name the start script holds would be a line of
        // its own there.
        {{"good.tif", "-o", "a\nsetfogdensity 1.raw"}, "--out names a file with a control character", "a.raw"},
        {{"good.tif", "-o", "out.raw", "--basemap", "b\tc.tga"}, "--basemap names a file with a control character",
         "out.raw"},
        {{"--raw", "x\ny.raw", "--basemap", "b.tga"}, "--raw names a file with a control character", "b.tga"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto before = snapshot(dir.path());
        ImportRun r = import(c.args);
        EXPECT_NE(r.code, 0);
        EXPECT_TRUE(contains(r.err, "veln-import: ERROR: ")) << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_EQ(snapshot(dir.path()), before);
        fs::path output(c.output);
        for (const char* extension : {".raw", ".vrt", ".csf", ".tga"})
            EXPECT_FALSE(fs::exists(fs::path(output).replace_extension(extension))) << extension;
        EXPECT_FALSE(fs::exists("b.tga"));
        EXPECT_FALSE(leftoverTempFiles(dir.path()));
    }
}

// ---- the georeferencing VRT -----------------------------------------------


// The window's corners and heights through GDAL alone: the VRT's corners lie
// within half a source pixel of the window read, whichever way the source
// runs, and a sample's elevation is the source's at that ground point within
// half a sample.
TEST(Import, GeoreferencingVrtPlacesTheWindowAndGivesMetres) {
    test::ScopedWorkDir dir("import");
    auto height = [](double e, double n) { return 300 + 0.01 * (e - 500000) + 0.02 * (n - 5000000); };
    struct Case {
        const char* name;
        std::array<double, 6> gt;       // of a 200 x 200 raster of 30 m pixels
        std::vector<std::string> crop;  // the window
        double west, south;             // its south-west corner on the ground
    } cases[] = {
        {"north up, cropped", {500000, 30, 0, 5006000, 0, -30}, {"--crop", "20,40,129,129"}, 500600, 5006000 - 169 * 30},
        {"south up, cropped", {500000, 30, 0, 5000000, 0, 30}, {"--crop", "20,40,129,129"}, 500600, 5000000 + 40 * 30},
        {"east to west, whole", {506000, -30, 0, 5006000, 0, -30}, {}, 500000, 5000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterFixture s;
        s.width = s.height = 200;
        s.geoTransform = c.gt;
        s.epsg = 32632;
        s.value = [&](int col, int row) {
            return height(c.gt[0] + (col + 0.5) * c.gt[1], c.gt[3] + (row + 0.5) * c.gt[5]);
        };
        writeRaster("GTiff", "src.tif", s);
        std::vector<std::string> args = {"src.tif", "-o", "placed.raw", "--overwrite", "--size", "128"};
        args.insert(args.end(), c.crop.begin(), c.crop.end());
        ImportRun r = import(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const int n = 128;
        OpenedVrt v = openVrt("placed.vrt");
        ASSERT_TRUE(v.ds);
        ASSERT_EQ(v.ds->GetRasterXSize(), n + 1);
        EXPECT_GT(v.gt[5], 0);  // rows run north: the origin is the south-west corner
        const double span = c.crop.empty() ? 200 * 30.0 : 129 * 30.0;
        auto [w, so] = v.ground(0, 0);
        auto [e, no] = v.ground(n + 1, n + 1);
        EXPECT_NEAR(w, c.west, 15);
        EXPECT_NEAR(so, c.south, 15);
        EXPECT_NEAR(e, c.west + span, 15);
        EXPECT_NEAR(no, c.south + span, 15);
        const OGRSpatialReference* srs = v.ds->GetSpatialRef();
        ASSERT_TRUE(srs);
        EXPECT_STREQ(srs->GetAuthorityCode(nullptr), "32632");
        for (auto [x, z] : {std::pair{0, 0}, {n, 0}, {17, 90}, {n, n}}) {
            auto [ge, gn] = v.ground(x + 0.5, z + 0.5);
            double spacing = span / (n + 1);
            // Half a sample of rounding; shrunk, a sample averages its
            // footprint's pixels, which GDAL weighs by whole pixels.
            double tolerance = 0.5 * spacing / 512 + (c.crop.empty() ? 0.15 : 1e-6);
            EXPECT_NEAR(v.metres(x, z), height(ge, gn), tolerance) << x << "," << z;
        }
    }

    // An SRTM tile: geographic, squared on the ground around 45.5 N, whole
    // tile high, wider than the tile and centred on it.
    writeHgt("N45E006.hgt", [](int c, int r) { return 1000 + c - r; });
    ImportRun r = import({"N45E006.hgt", "--size", "512"});
    ASSERT_EQ(r.code, 0) << r.err;
    OpenedVrt v = openVrt("n45e006-512.vrt");
    ASSERT_TRUE(v.ds);
    const double pixel = 1 / 1200.0;
    auto [w, s] = v.ground(0, 0);
    auto [e, n] = v.ground(513, 513);
    EXPECT_NEAR(s, 45 - pixel / 2, pixel / 2);
    EXPECT_NEAR(n, 46 + pixel / 2, pixel / 2);
    EXPECT_NEAR((w + e) / 2, 6.5, pixel / 2);
    EXPECT_GT(e - w, 1.41);  // about 1201 * 93 m of longitude over 65 m pixels
    EXPECT_LT(e - w, 1.45);
    EXPECT_TRUE(v.ds->GetSpatialRef() && v.ds->GetSpatialRef()->IsGeographic());
    // The sample nearest the tile's (col 600, row 600) holds its height.
    double spacing = (e - w) / 513;
    int x = int((6 + 600 * pixel - w) / spacing), z = int((46 - 600 * pixel - s) / spacing);
    auto [lon, lat] = v.ground(x + 0.5, z + 0.5);
    double col = (lon - (6 - pixel / 2)) / pixel, row = ((46 + pixel / 2) - lat) / pixel;
    EXPECT_NEAR(v.metres(x, z), 1000 + col - row, 2.5);  // 2.3 pixels a sample averaged, plus half a sample
}

// ---- the start script --------------------------------------------------------

namespace {

// The viewer's world height of a sample on a map with vertical scale F.
double worldUp(double sample, double verticalScale) { return 8.15 + (sample - 4172.8) / 512 * verticalScale; }

double scriptVerticalScale(const std::string& script) {
    ScriptLines s = readScript(script);
    EXPECT_EQ(s.commands["tersetverticalscale"].size(), 1u) << s.text;
    // Right after the load, which sets it back to 1.
    EXPECT_EQ(s.text.find("tersetverticalscale"), s.text.find('\n', s.text.find("terloadmap ")) + 1) << s.text;
    return s.numbers("tersetverticalscale").empty() ? 0 : s.numbers("tersetverticalscale")[0];
}

}  // namespace


// A plain at 200 m with one mountain of 1500 m south-east of the centre.
double mountainMetres(double east, double north) {
    double dx = east - 45000, dz = north - 25000;
    return 200 + 1300 * std::exp(-(dx * dx + dz * dz) / (2 * 5000.0 * 5000));
}

TEST(Import, StartScriptLooksAtTheReliefFromInsideTheMapAboveTheGround) {
    test::ScopedWorkDir dir("import");
    RasterFixture s;
    s.width = s.height = 257;
    s.geoTransform = {0, 250, 0, 64250, 0, -250};  // 250 m pixels, 64 km across
    s.epsg = 32632;
    s.value = [](int c, int r) { return mountainMetres((c + 0.5) * 250, 64250 - (r + 0.5) * 250); };
    writeRaster("GTiff", "hill.tif", s);
    ImportRun r = import({"hill.tif"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("\nscript hill-256\n")) << r.out;
    ScriptLines script = readScript("hill-256.csf");
    EXPECT_EQ(script.commands["terloadmap"], (std::vector<std::string>{"hill-256.raw", "256", "16"})) << script.text;
    EXPECT_EQ(script.commands["tersetbasemap"], std::vector<std::string>{"hill-256.tga"}) << script.text;
    EXPECT_TRUE(fs::exists("hill-256.tga"));
    EXPECT_EQ(script.commands["tersetwater"], std::vector<std::string>{"0"})
        << "no sample under water, so the water goes off\n" << script.text;
    EXPECT_EQ(script.commands["setmarker"], std::vector<std::string>{"0"}) << script.text;
    EXPECT_LT(script.text.find("terloadmap"), script.text.find("camsetposition"));

    RawMap map = readRaw("hill-256.raw", 256);
    const double f = scriptVerticalScale("hill-256.csf");
    std::vector<double> p = script.numbers("camsetposition"), a = script.numbers("camsetangles");
    ASSERT_EQ(p.size(), 3u) << script.text;
    ASSERT_EQ(a.size(), 2u) << script.text;
    // Inside the map, above the ground there but less than 1 km above it
    // (a world unit is 250 m across and up).
    ASSERT_LT(std::fabs(p[0]), 128);
    ASSERT_LT(std::fabs(p[2]), 128);
    int gx = int(std::lround(p[0] + 128)), gz = int(std::lround(p[2] + 128));
    const double aboveGround = (p[1] - worldUp(map.at(gx, gz), f)) * 250;
    EXPECT_GT(aboveGround, 5) << script.text;
    EXPECT_LT(aboveGround, 1000) << script.text;
    // Facing the summit (map sample (180, 100), world (52, -28)) from 1 to
    // 2 km, and seeing it above the middle of the picture, in it.
    const double kDeg = 180 / M_PI;
    const double away = std::hypot(52 - p[0], -28 - p[2]) * 250;
    EXPECT_GT(away, 1000) << script.text;
    EXPECT_LT(away, 2000) << script.text;
    double bearing = std::atan2(52 - p[0], -28 - p[2]) * kDeg;
    double off = std::remainder(a[0] - bearing, 360.0);
    EXPECT_LT(std::fabs(off), 15) << "heading " << a[0] << " bearing " << bearing;
    double top = worldUp(map.at(180, 100), f);
    double up = std::atan2(top - p[1], std::hypot(52 - p[0], -28 - p[2])) * kDeg - a[1];  // from the middle
    EXPECT_GT(up, 0) << "summit below the middle of the picture";
    EXPECT_LT(up, 22.5) << "summit above the picture";
    // The horizon (level with the camera) in the picture's upper third.
    EXPECT_GT(-a[1], 22.5 / 3);
    EXPECT_LT(-a[1], 22.5);
    // The far corner of the map keeps a good part of its colour through the
    // fog, and the camera moves at the speed of a slow aircraft: the viewer
    // reads the speed of a map with a ground size as metres per second.
    double fog = script.numbers("setfogdensity").at(0), far = 0;
    for (double cx : {-128, 128})
        for (double cz : {-128, 128}) far = std::max(far, std::hypot(cx - p[0], cz - p[2]));
    EXPECT_GT(std::exp(-std::pow(fog * far, 2)), 0.4);
    EXPECT_GT(fog, 0);
    double speed = script.numbers("setmovementspeed").at(0);
    EXPECT_EQ(script.commands["setmovementspeed"].at(1), "mps");
    EXPECT_GE(speed, 20);
    EXPECT_LE(speed, 150);
    // Every command line holds only what the console types: small letters,
    // digits, , - . / and the spaces between parameters.
    std::istringstream lines(script.text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        for (char c : line)
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr(",-./ ", c)) << line;
    }
}

// Names the console cannot type are accepted with a warning that says why.
TEST(Import, AnOutputNameTheConsoleCannotTypeIsWarnedAbout) {
    test::ScopedWorkDir dir("import");
    writeSlopeTiff("slope.tif");
    struct {
        std::string name, why;
    } cases[] = {{"My.raw", "the console types capitals as small letters"},
                 {"my_map.raw", "the console cannot type '_'"},
                 {"my map.raw", "a space ends the name"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportRun r = import({"slope.tif", "-o", c.name});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "warning: the console cannot type the heightmap name " + c.name + ": " + c.why))
            << r.out;
        EXPECT_TRUE(contains(r.out, "warning: the console cannot type the start script name")) << r.out;
    }
    ImportRun r = import({"slope.tif", "-o", "fine-name.raw"});
    EXPECT_FALSE(contains(r.out, "warning")) << r.out;
}

// The georeferencing file and the start script are outputs like the
// heightmap: one already there stops the run before anything is written,
// unless --overwrite says it may go.
TEST(Import, ExistingScriptOrGeoreferencingIsNotReplacedWithoutOverwrite) {
    test::ScopedWorkDir dir("import");
    writeSlopeTiff("slope.tif");
    for (const char* existing : {"out.vrt", "out.csf"}) {
        SCOPED_TRACE(existing);
        test::writeFile(existing, "mine\n");
        ImportRun r = import({"slope.tif", "-o", "out.raw"});
        EXPECT_NE(r.code, 0);
        EXPECT_TRUE(contains(r.err, existing)) << r.err;
        EXPECT_EQ(test::readFile(existing), "mine\n");
        EXPECT_FALSE(fs::exists("out.raw"));
        r = import({"slope.tif", "-o", "out.raw", "--overwrite"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(test::readFile(existing), "mine\n");
        for (const char* f : {"out.raw", "out.vrt", "out.csf", "out.tga"}) fs::remove(f);
    }
}

// ---- water ------------------------------------------------------------------

TEST(Import, SeaAtZeroMetresLiesUnderTheWaterAndLandAboveIt) {
    test::ScopedWorkDir dir("import");
    // West half sea at exactly 0 m, east half land rising from 1 m; 30 m pixels.
    RasterFixture s;
    s.width = s.height = 65;
    s.geoTransform = {300000, 30, 0, 5001950, 0, -30};
    s.epsg = 32633;
    s.value = [](int c, int) { return c < 32 ? 0.0 : 1.0 + 10 * (c - 32); };
    writeRaster("GTiff", "coast.tif", s);
    // Inland: 150 m and up, no sea.
    RasterFixture inland = s;
    inland.value = [](int c, int r) { return 150.0 + c + r; };
    writeRaster("GTiff", "inland.tif", inland);

    struct {
        const char* name;
        std::vector<std::string> args;
        bool seaUnder;            // the sea's samples lie under the plane
        const char* warning;      // "" for none
        bool waterOff;            // the script turns water off
    } cases[] = {
        {"coast, default", {"coast.tif"}, true,
         "% of the map is sea (ground at 0 m and below, joined to the raster's edge), drawn under the water", false},
        {"coast, --sea-level", {"coast.tif", "--sea-level"}, true, "of the map is sea", false},
        {"inland, default", {"inland.tif"}, false, "", true},
        {"inland, lowest at zero", {"inland.tif", "--lowest-at-zero"}, false,
         "% of the map lies under the water plane; --sea-level puts 0 m at the water instead", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "w.raw", "--overwrite"});
        ImportRun r = import(args);
        ASSERT_EQ(r.code, 0) << r.err;
        RawMap map = readRaw("w.raw", 64);
        if (c.seaUnder) {
            for (int z = 0; z <= 64; ++z) {
                EXPECT_LT(map.at(0, z), 4172.8);
                EXPECT_LT(map.at(31, z), 4172.8);
                EXPECT_GT(map.at(32, z), 4172.8);  // 1 m: 1.7 samples above 4172
            }
        }
        if (*c.warning)
            EXPECT_TRUE(contains(r.out, c.warning)) << r.out;
        else
            EXPECT_FALSE(contains(r.out, "under the water plane")) << r.out;
        // Turning a coast's real sea into land is never the advice.
        if (c.seaUnder) {
            EXPECT_FALSE(contains(r.out, "--lowest-at-zero")) << r.out;
        }
        EXPECT_EQ(readScript("w.csf").commands["tersetwater"], std::vector<std::string>{c.waterOff ? "0" : "1"});
    }
}

// ---- heights of any relief, seas, voids and the whole raster ---------------


// A 10 m DEM with 1.8 km of relief holds 180 world units in true
// proportions, more than the 128 a fixed 1/512 unit step holds: the samples
// per metre are chosen so that it fits, and the vertical scale F in the
// start script gives back the proportions (times --exaggerate).
TEST(Import, ReliefOfAnyHeightFitsUnclampedAndKeepsItsProportions) {
    test::ScopedWorkDir dir("import");
    RasterFixture s;
    s.width = s.height = 129;
    s.geoTransform = {600000, 10, 0, 4801290, 0, -10};
    s.epsg = 32619;
    // 100 m at the edges, a 1900 m summit in the middle.
    s.value = [](int c, int r) {
        double dx = c - 64, dz = r - 64;
        return 100 + 1800 * std::exp(-(dx * dx + dz * dz) / (2 * 20.0 * 20));
    };
    writeRaster("GTiff", "peak.tif", s);
    struct {
        const char* name;
        std::vector<std::string> args;
        int size;
        double exaggerate;
        bool lowestAtZero;
    } cases[] = {
        {"default", {}, 128, 1, false},
        {"exaggerated", {"--exaggerate", "2"}, 128, 2, false},
        {"lowest at zero", {"--lowest-at-zero"}, 128, 1, true},
        {"grown to more samples than pixels", {"--size", "256"}, 256, 1, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "peak.tif");
        args.insert(args.end(), {"-o", "p.raw", "--overwrite"});
        ImportRun r = import(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "clamped 0 samples (0 below 0, 0 above 65535)")) << r.out;
        EXPECT_FALSE(contains(r.out, "warning: the terrain spans")) << r.out;
        EXPECT_TRUE(contains(r.out, "  height step ")) << r.out;
        const double f = scriptVerticalScale("p.csf");
        ASSERT_GT(f, 0);
        RawMap map = readRaw("p.raw", c.size);
        auto [lo, hi] = std::minmax_element(map.samples.begin(), map.samples.end());
        // The full sample range is used (no precision thrown away) ...
        EXPECT_EQ(*hi, 65535);
        if (c.lowestAtZero) {
            EXPECT_EQ(*lo, 0);
        }
        // ... the summit reads its height through the VRT ...
        OpenedVrt vrt = openVrt("p.vrt");
        const size_t top = size_t(hi - map.samples.begin());
        const double topMetres = vrt.metres(int(top % (c.size + 1)), int(top / (c.size + 1)));
        EXPECT_NEAR(topMetres, 1900, c.size == 128 ? 0.05 : 15);
        // ... and the relief stands as high in world units as the metres
        // across say (10 m a sample at 128; 5 m at 256), times the exaggeration.
        const double metresAcross = 1290.0 / (c.size + 1);
        const double reliefMetres = topMetres - vrt.metres(0, 0);
        EXPECT_NEAR(worldUp(*hi, f) - worldUp(map.at(0, 0), f), reliefMetres / metresAcross * c.exaggerate, 0.01);
    }
}

// A coast whose sea is at exactly 0 m, and one whose sea is nodata (NaN):
// the sea lies at 0 m itself (the sample under the water plane, no floor
// laid under it), the map's water covers it and nothing else, the shore
// stays where the data puts it, and a hole inside the land is filled as
// land; --voids fill makes the nodata sea land too.
TEST(Import, SeaAtZeroOrNodataLiesAtZeroUnderItsWaterHolesInLandAreFilled) {
    test::ScopedWorkDir dir("import");
    RasterFixture s;
    s.width = s.height = 65;
    s.geoTransform = {300000, 30, 0, 5001950, 0, -30};
    s.epsg = 32633;
    auto land = [](int c) { return 1.0 + 10 * (c - 32); };
    s.value = [&](int c, int) { return c < 32 ? 0.0 : land(c); };
    writeRaster("GTiff", "zero.tif", s);
    RasterFixture n = s;
    n.nodata = std::numeric_limits<double>::quiet_NaN();
    // The west half nodata, and a 3 x 3 hole in the land.
    n.value = [&](int c, int r) {
        bool hole = c >= 45 && c <= 47 && r >= 30 && r <= 32;
        return c < 32 || hole ? std::numeric_limits<double>::quiet_NaN() : land(c);
    };
    writeRaster("GTiff", "nodata.tif", n);
    struct {
        const char* name;
        std::vector<std::string> args;
        bool sea;            // the west half is sea
        const char* summary;  // a line part the summary holds
    } cases[] = {
        {"sea at 0 m", {"zero.tif"}, true, "filled 0 void samples"},
        {"sea as nodata", {"nodata.tif"}, true, "made 2080 void samples sea"},
        {"sea as nodata, asked for", {"nodata.tif", "--voids", "sea"}, true, "filled 9 void samples"},
        {"nodata filled", {"nodata.tif", "--voids", "fill"}, false, "filled 2089 void samples"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "c.raw", "--overwrite"});
        ImportRun r = import(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(contains(r.out, c.summary)) << r.out;
        EXPECT_EQ(contains(r.out, "void samples sea"), c.sea && std::string(c.args[0]) == "nodata.tif") << r.out;
        const double f = scriptVerticalScale("c.csf");
        RawMap map = readRaw("c.raw", 64);
        std::vector<MapSideFiles::WaterBodyRecord> bodies;
        std::vector<uint16_t> ids;
        std::string error;
        ASSERT_TRUE(MapSideFiles::readWater("c.water", 65, bodies, ids, error)) << error;
        for (int z = 0; z <= 64; ++z) {
            for (int x = 0; x <= 64; ++x) {
                const double y = worldUp(map.at(x, z), f);
                const uint16_t id = ids[size_t(z) * 65 + size_t(x)];
                // Sea: 0 m's own sample, flat, under the water plane (land
                // begins at x = 32), and the sea's water over it.
                if (x < 32 && c.sea) {
                    ASSERT_EQ(map.at(x, z), 4172) << x << "," << z;
                    ASSERT_LT(y, 8.15) << x << "," << z;
                    ASSERT_TRUE(id != 0 && bodies[id - 1].kind == MapSideFiles::WaterKind::Sea) << x << "," << z;
                } else {
                    ASSERT_GT(y, 8.15) << x << "," << z;  // land from 1 m, the hole filled as land
                    ASSERT_EQ(id, 0) << x << "," << z;
                }
            }
        }
        EXPECT_EQ(readScript("c.csf").commands["tersetwater"], std::vector<std::string>{c.sea ? "1" : "0"});
    }
}

// A raster twice as wide as it is tall lands whole on the square map, its
// four corners inside, the rest of the map a sea floor painted grey; two
// tiles of it (given one after the other, or as their folder) make the same
// map as the whole raster.
TEST(Import, AWideRasterLandsWholeAndTilesMosaicIntoOneMap) {
    test::ScopedWorkDir dir("import");
    auto height = [](int c, int r) { return 100.0 + c + 2 * r; };
    RasterFixture whole;
    whole.width = 129;
    whole.height = 65;
    whole.geoTransform = {500000, 10, 0, 5000650, 0, -10};
    whole.epsg = 32632;
    whole.value = height;
    writeRaster("GTiff", "whole.tif", whole);
    fs::create_directory("tiles");
    RasterFixture west = whole, east = whole;
    west.width = 64;
    east.width = 65;
    east.geoTransform = {500640, 10, 0, 5000650, 0, -10};
    east.value = [&](int c, int r) { return height(c + 64, r); };
    writeRaster("GTiff", "tiles/west.tif", west);
    writeRaster("GTiff", "tiles/east.tif", east);

    ImportRun r = import({"whole.tif", "-o", "whole.raw"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "map size 128: 129 x 129 samples from 129 x 65 pixels")) << r.out;
    EXPECT_TRUE(contains(r.out, "outside the data: 8256 samples")) << r.out;
    // The raster's corners, inside the map's extent.
    OpenedVrt vrt = openVrt("whole.vrt");
    auto [x0, y0] = vrt.ground(0, 0);
    auto [x1, y1] = vrt.ground(129, 129);
    for (double x : {500000.0, 501290.0}) {
        EXPECT_GE(x, std::min(x0, x1));
        EXPECT_LE(x, std::max(x0, x1));
    }
    for (double y : {5000000.0, 5000650.0}) {
        EXPECT_GE(y, std::min(y0, y1));
        EXPECT_LE(y, std::max(y0, y1));
    }
    // Every pixel's height where it lies on the ground; the rows beyond the
    // data at 0 m, grey in the base map, neither data nor water.
    const double f = scriptVerticalScale("whole.csf");
    RawMap map = readRaw("whole.raw", 128);
    Texels texels = readTga("whole.tga");
    std::vector<uint8_t> mask;
    std::vector<MapSideFiles::WaterBodyRecord> waterBodies;
    std::vector<uint16_t> waterIds;
    std::string sideError;
    ASSERT_TRUE(MapSideFiles::readMask("whole.mask", 129, mask, sideError)) << sideError;
    ASSERT_TRUE(MapSideFiles::readWater("whole.water", 129, waterBodies, waterIds, sideError)) << sideError;
    auto rowOf = [&](int z) { return int(std::floor((5000650 - (y0 + (z + 0.5) * vrt.gt[5])) / 10)); };
    int firstInside = 129, lastInside = -1;
    for (int z = 0; z <= 128; ++z)
        if (rowOf(z) >= 0 && rowOf(z) < 65) firstInside = std::min(firstInside, z), lastInside = std::max(lastInside, z);
    ASSERT_LE(firstInside, lastInside);
    for (int z = 0; z <= 128; ++z) {
        const int row = rowOf(z);
        const bool inside = row >= 0 && row < 65;
        if (inside) {
            for (int x = 0; x <= 128; x += 16) ASSERT_NEAR(vrt.metres(x, z), height(x, row), 0.05) << x << "," << z;
        } else {
            // 0 m's sample, no floor and no wall up to the data's edge; not
            // data, and no water there.
            ASSERT_EQ(map.at(64, z), 4172) << z;
            ASSERT_LT(worldUp(map.at(64, z), f), 8.15) << z;
            ASSERT_EQ(mask[size_t(z) * 129 + 64], 0) << z;
            ASSERT_EQ(waterIds[size_t(z) * 129 + 64], 0) << z;
            auto rgb = texels.rgb(texels.width / 2, int((z + 0.5) * texels.height / 129));
            EXPECT_EQ(rgb[0], rgb[1]) << z;
            EXPECT_EQ(rgb[1], rgb[2]) << z;
        }
    }
    EXPECT_EQ(readScript("whole.csf").commands["tersetwater"], std::vector<std::string>{"1"});

    for (std::vector<std::string> inputs : {std::vector<std::string>{"tiles/west.tif", "tiles/east.tif"},
                                            std::vector<std::string>{"tiles"}}) {
        SCOPED_TRACE(inputs.size() == 1 ? "a folder" : "two files");
        inputs.insert(inputs.end(), {"-o", "mosaic.raw", "--overwrite"});
        ImportRun m = import(inputs);
        ASSERT_EQ(m.code, 0) << m.err;
        EXPECT_TRUE(contains(m.out, "129 x 65 pixels (1 pixels a sample), a mosaic of 2 rasters")) << m.out;
        EXPECT_EQ(test::readFile("mosaic.raw"), test::readFile("whole.raw"));
    }
    // Each tile is an input: an output that names one is refused, the tile kept.
    const std::string tile = test::readFile("tiles/east.tif");
    ImportRun refused = import({"tiles/west.tif", "tiles/east.tif", "-o", "tiles/east.tif", "--overwrite"});
    EXPECT_NE(refused.code, 0) << refused.out;
    EXPECT_EQ(test::readFile("tiles/east.tif"), tile);
}

// The start scripts as the viewer runs them: the same script twice, or one
// after another map's, leaves the water as the script says (a switch would
// flip it back), the marker box off, and no map logs an ERROR line, with
// coordinates or without.
TEST(Import, StartScriptsSetTheSameViewHoweverOftenTheyRun) {
    VELN_REQUIRE_GL();
    MaterialManager::Init();
    test::ScopedWorkDir dir("import-scripts");
    ASSERT_NO_FATAL_FAILURE(fillRunDirectory(dir.path()));

    RasterFixture coast;
    coast.width = coast.height = 65;
    coast.geoTransform = {300000, 30, 0, 5001950, 0, -30};
    coast.epsg = 32633;
    coast.value = [](int c, int) { return c < 32 ? -5.0 : 1.0 + 10 * (c - 32); };
    writeRaster("GTiff", "coast.tif", coast);
    RasterFixture inland = coast;
    inland.value = [](int c, int r) { return 150.0 + c + r; };
    writeRaster("GTiff", "inland.tif", inland);
    RasterFixture png;
    png.width = png.height = 33;
    png.type = GDT_UInt16;
    png.value = [](int c, int r) { return 100.0 + 3 * c + r; };
    writeRaster("PNG", "puget.png", png);
    writeRaster("PNG", "game.png", png);
    const std::vector<std::vector<std::string>> imports = {
        {"coast.tif"}, {"inland.tif"}, {"puget.png", "--pixel-size", "30"}, {"game.png"}};
    for (const std::vector<std::string>& args : imports) {
        ImportRun r = import(args);
        ASSERT_EQ(r.code, 0) << r.err;
    }

    struct Run {
        const char* script;
        bool water;
        const char* georeference;  // the line the map's VRT gives
    } runs[] = {
        {"inland-64", false, "Georeference inland-64.vrt loaded"},
        {"inland-64", false, "Georeference inland-64.vrt loaded"},
        {"coast-64", true, "Georeference coast-64.vrt loaded"},
        {"inland-64", false, "Georeference inland-64.vrt loaded"},
        // Their lowest point lies at height 0, under the water plane.
        {"puget-32", true, "Georeference puget-32.vrt loaded: heights in metres, no coordinates"},
        {"game-32", true, "Georeference game-32.vrt has no coordinates and no height unit: world units only"},
    };
    AppState.terrain.reset();
    for (const Run& run : runs) {
        SCOPED_TRACE(run.script);
        test::markLog();
        Console::RunScript(std::string(run.script) + ".csf");
        const std::vector<std::string> lines = test::linesSinceMark();
        ASSERT_NE(AppState.terrain, nullptr);
        EXPECT_EQ(AppState.terrain->DrawsWater(), run.water);
        EXPECT_FALSE(AppState.terrainSettings.drawMarkerBox);
        EXPECT_TRUE(test::hasLine(lines, run.georeference));
        for (const std::string& line : lines) EXPECT_NE(line.rfind("ERROR:", 0), 0u) << line;
    }
    AppState.terrain.reset();
    AppState.terrainSettings.drawMarkerBox = true;
    test::runLine("setmovementspeed 100 mps");
    test::runLine("camsetviewdistance 0.5 5000");
}

// ---- colours -----------------------------------------------------------------

// A plane rising east: one light over all of it, so a ramp's colours show
// in the ratio of red to blue whatever the shading.
TEST(Import, ColourRampColoursTheBaseMapByElevation) {
    test::ScopedWorkDir dir("import");
    RasterFixture s;
    s.width = s.height = 65;
    s.geoTransform = {0, 100, 0, 6500, 0, -100};
    s.epsg = 32632;
    s.value = [](int c, int) { return 100.0 + 10 * c; };  // 100 .. 740 m
    writeRaster("GTiff", "plane.tif", s);
    test::writeFile("ramp.txt", "# two entries\n100 250 0 0\n740, 0, 0, 250\nnv 0 0 0 0\n");
    ImportRun r = import({"plane.tif", "-o", "plane.raw", "--colors", "ramp.txt", "--basemap-size", "64"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "coloured by ramp.txt")) << r.out;
    Texels t = readTga("plane.tga");
    ASSERT_EQ(t.width, 64);
    for (int j = 8; j < 64; j += 16)
        for (int i = 1; i < 63; i += 5) {
            auto rgb = t.rgb(i, j);
            double x = (i + 0.5) * 64 / 64.0;  // map x of the texel's centre
            double share = 1 - x / 64;         // of the lower entry's colour
            EXPECT_LE(rgb[1], 1) << i;
            EXPECT_NEAR(double(rgb[0]) / (rgb[0] + rgb[2]), share, 0.02) << i << "," << j;
        }

    // With the built-in colours instead, the same plane is not red and blue.
    r = import({"plane.tif", "-o", "plain.raw", "--basemap-size", "64"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_GT(readTga("plain.tga").rgb(32, 32)[1], readTga("plain.tga").rgb(32, 32)[2]);
}

// A ramp's colour at a height: below the first entry its colour, above the
// last the last's, between two the blend, at a height that several entries
// share the first of them; also with entries as far apart as numbers go (no
// infinite span, no black), and among sixty thousand entries.
TEST(Import, ColourRampLookupAcrossAnyEntries) {
    auto parsed = [](const std::string& text) {
        vimport::ColourRamp ramp;
        std::string error;
        EXPECT_TRUE(vimport::parseColourRamp(text, 0, 1000, ramp, error)) << error;
        return ramp;
    };
    const std::string grey = "0 0 0 0\n100 255 255 255\n";
    const std::string shared = "0 0 0 0\n50 255 0 0\n50 0 0 255\n100 0 0 0\n";
    struct {
        std::string text;
        double metres;
        std::array<float, 3> colour;
    } cases[] = {
        {grey, -5, {0, 0, 0}},
        {grey, 25, {0.25f, 0.25f, 0.25f}},
        {grey, 500, {1, 1, 1}},
        {shared, 50, {1, 0, 0}},
        {shared, 75, {0, 0, 0.5f}},
        {"-1e308 255 0 0\n1e308 0 0 255\n", 400, {0.5f, 0, 0.5f}},
        {"-1.7e308 0 0 0\n1.7e308 255 255 255\n", 0, {0.5f, 0.5f, 0.5f}},
        {"-1.7e308 0 0 0\n1.7e308 255 255 255\n", 1.7e308, {1, 1, 1}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text + " at " + std::to_string(c.metres));
        assetgen::Color colour = parsed(c.text).at(c.metres);
        EXPECT_NEAR(colour.r, c.colour[0], 1e-4);
        EXPECT_NEAR(colour.g, c.colour[1], 1e-4);
        EXPECT_NEAR(colour.b, c.colour[2], 1e-4);
    }
    // Every whole metre from 0 to 60000 an entry, red going 0 .. 250 and
    // round again every 251 m.
    std::string many;
    for (int m = 0; m <= 60000; ++m) many += std::to_string(m) + " " + std::to_string(m % 251) + " 0 0\n";
    vimport::ColourRamp ramp = parsed(many);
    ASSERT_EQ(ramp.stops.size(), 60001u);
    for (double m : {0.0, 0.5, 1.25, 12345.75, 59999.5, 60000.0, 70000.0}) {
        const double low = std::floor(std::min(m, 60000.0)), high = std::min(low + 1, 60000.0);
        const double t = high > low ? std::min(m, 60000.0) - low : 0;
        const double red = (std::fmod(low, 251) * (1 - t) + std::fmod(high, 251) * t) / 255;
        EXPECT_NEAR(ramp.at(m).r, red, 1e-4) << m;
    }
}

// Heights in metres give the kinds of ground by real height and slope:
// a valley floor at 150 m is no beach, a gentle summit above the treeline is
// not green, the steep face is rock.
TEST(Import, BuiltInColoursFollowMetresAndDegrees) {
    struct Ground {
        const char* name;
        double metres;
        double slopeDegrees;
        std::function<bool(std::array<int, 3>)> looks;
    } grounds[] = {
        {"valley at 150 m", 150, 1, [](auto c) { return c[1] > c[0] && c[1] > c[2]; }},  // green, not sand
        {"beach at 1 m", 1, 1, [](auto c) { return c[0] > c[2] + 40 && c[0] > 120; }},
        {"alpine at 2600 m", 2600, 5, [](auto c) { return c[0] >= c[1] - 5; }},          // not green
        {"snow at 3800 m", 3800, 5, [](auto c) { return c[0] > 150 && c[2] > 150 && c[2] >= c[0]; }},  // bright, bluish white
        {"cliff at 800 m", 800, 60, [](auto c) { return std::abs(c[0] - c[1]) < 25 && std::abs(c[1] - c[2]) < 25; }},
    };
    test::ScopedWorkDir dir("import");
    for (auto& g : grounds) {
        SCOPED_TRACE(g.name);
        // A plane tilted east at the given slope through the given height at
        // its centre, 46 N (in UTM 32), 100 m pixels (so that 3800 m fit in
        // a heightmap's 128 world units).
        RasterFixture s;
        s.width = s.height = 65;
        s.geoTransform = {400000, 100, 0, 5096300, 0, -100};
        s.epsg = 32632;
        double rise = 100 * std::tan(g.slopeDegrees * M_PI / 180);
        s.value = [&](int c, int) { return g.metres + (c - 32) * rise; };
        writeRaster("GTiff", "ground.tif", s);
        ImportRun r = import({"ground.tif", "-o", "ground.raw", "--basemap-size", "64", "--overwrite", "--look", "natural"});
        ASSERT_EQ(r.code, 0) << r.err;
        Texels t = readTga("ground.tga");
        auto c = t.rgb(32, 32);
        EXPECT_TRUE(g.looks(c)) << c[0] << " " << c[1] << " " << c[2];
    }
    EXPECT_GT(vimport::treelineMetres(10, 0), vimport::treelineMetres(45, 0));
    EXPECT_GT(vimport::treelineMetres(45, 0), vimport::treelineMetres(65, 0));
    EXPECT_GT(vimport::treelineMetres(46, 1800), vimport::treelineMetres(46, 500));
}

// An image in its own grid (10 m pixels, a larger area than the map) lands
// on the map's window: each base map texel gets the image's colour at the
// ground under its centre, so the map's corners get the corners' colours.
TEST(Import, DrapedImageLandsOnTheMapsGround) {
    test::ScopedWorkDir dir("import");
    writeSlopeTiff("slope.tif");  // 500000 .. 500650 E, 5000000 .. 5000650 N, 10 m samples
    // 5 m pixels over 499850 .. 500850 E, 4999800 .. 5000800 N; red grows
    // east and green north, 0.35 a metre, so that half a sample (5 m) off
    // shows as 1.75.
    auto red = [](double e) { return (e - 499950) * 0.35; };
    auto green = [](double n) { return (n - 4999950) * 0.35; };
    RasterFixture image;
    image.width = image.height = 200;
    image.bands = 3;
    image.type = GDT_Byte;
    image.geoTransform = {499850, 5, 0, 5000800, 0, -5};
    image.epsg = 32632;
    image.value = [](int, int) { return 0.0; };
    writeRaster("GTiff", "photo.tif", image);  // the bands are filled below
    {
        GDALDatasetUniquePtr ds(GDALDataset::Open("photo.tif", GDAL_OF_RASTER | GDAL_OF_UPDATE));
        ASSERT_TRUE(ds);
        std::vector<uint8_t> band(200 * 200);
        for (int b = 0; b < 3; ++b) {
            for (int r = 0; r < 200; ++r)
                for (int c = 0; c < 200; ++c) {
                    double e = 499850 + (c + 0.5) * 5, n = 5000800 - (r + 0.5) * 5;
                    double v = b == 0 ? red(e) : b == 1 ? green(n) : 77;
                    band[r * 200 + c] = uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
                }
            ASSERT_EQ(ds->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, 0, 200, 200, band.data(), 200, 200, GDT_Byte,
                                                        0, 0, nullptr),
                      CE_None);
        }
    }
    ImportRun r = import({"slope.tif", "-o", "draped.raw", "--drape", "photo.tif", "--basemap-size", "64"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "photo.tif draped over the map")) << r.out;
    OpenedVrt v = openVrt("draped.vrt");
    Texels t = readTga("draped.tga");
    for (auto [i, j] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}, {20, 41}}) {
        // Texel (i, j) centre: map point (i + 0.5) N / S, VRT pixel that + 0.5.
        auto [e, n] = v.ground((i + 0.5) + 0.5, (j + 0.5) + 0.5);
        auto rgb = t.rgb(i, j);
        EXPECT_NEAR(rgb[0], red(e), 1.1) << i << "," << j;
        EXPECT_NEAR(rgb[1], green(n), 1.1) << i << "," << j;
        EXPECT_NEAR(rgb[2], 77, 1) << i << "," << j;
    }
}

// An image over the east half of the map: the texels it covers take its
// colour, the others keep the painted ones, and the summary says how much
// of the base map it covers.
TEST(Import, ADrapeOverPartOfTheMapLeavesTheRestPaintedAndSaysHowMuch) {
    test::ScopedWorkDir dir("import");
    writeSlopeTiff("slope.tif");  // 500000 .. 500650 E, 5000000 .. 5000650 N
    RasterFixture image;
    image.width = image.height = 100;
    image.bands = 3;
    image.type = GDT_Byte;
    image.geoTransform = {500330, 10, 0, 5001000, 0, -10};  // from 500330 E eastwards
    image.epsg = 32632;
    image.value = [](int, int) { return 200.0; };
    writeRaster("GTiff", "east.tif", image);
    ImportRun plain = import({"slope.tif", "-o", "plain.raw", "--basemap-size", "64"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    ImportRun draped = import({"slope.tif", "-o", "draped.raw", "--drape", "east.tif", "--basemap-size", "64"});
    ASSERT_EQ(draped.code, 0) << draped.err;
    const std::string said = "east.tif draped over ";
    const size_t at = draped.out.find(said);
    ASSERT_NE(at, std::string::npos) << draped.out;
    const double percent = std::strtod(draped.out.c_str() + at + said.size(), nullptr);
    EXPECT_GT(percent, 45);
    EXPECT_LT(percent, 55);
    EXPECT_TRUE(contains(draped.out, " % of it; the rest keeps the painted colours")) << draped.out;
    Texels before = readTga("plain.tga"), after = readTga("draped.tga");
    for (int j = 0; j < 64; j += 7) {
        for (int i = 0; i < 30; ++i) EXPECT_EQ(after.rgb(i, j), before.rgb(i, j)) << i << "," << j;
        for (int i = 35; i < 64; ++i) EXPECT_EQ(after.rgb(i, j), (std::array<int, 3>{200, 200, 200})) << i << "," << j;
    }
}

// A drape of 24000 x 24000 pixels over a small map (sparse: the file holds no
// block, so GDAL makes each one up when read): read at about the base map's
// size, the import stays small even where GDAL's block cache may take 1.5 GB.
TEST(Import, ALargeDrapeIsWarpedAtTheBaseMapsSizeInLittleMemory) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow and quarantine change the resident size";
    test::ScopedWorkDir dir("import");
    writeSlopeTiff("slope.tif");
    {
        GDALAllRegister();
        const char* options[] = {"SPARSE_OK=TRUE", "TILED=YES", nullptr};
        GDALDatasetUniquePtr ds(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
            "fine.tif", 24000, 24000, 3, GDT_Byte, const_cast<char**>(options)));
        ASSERT_TRUE(ds);
        double transform[6] = {500000, 650.0 / 24000, 0, 5000650, 0, -650.0 / 24000};
        ds->SetGeoTransform(transform);
        OGRSpatialReference srs;
        srs.importFromEPSG(32632);
        ds->SetSpatialRef(&srs);
    }
    ProgramSetup setup;
    setup.env = {"GDAL_CACHEMAX=1500"};
    ProgramRun r = runImporter({"slope.tif", "-o", "d.raw", "--drape", "fine.tif", "--basemap-size", "64"}, setup);
    ASSERT_EQ(exitCode(r), 0) << r.err;
    EXPECT_LT(r.peakKb, 300 * 1024);
    // The image is all zeros: black where it lies, which is the whole map.
    Texels t = readTga("d.tga");
    EXPECT_EQ(t.rgb(32, 32), (std::array<int, 3>{0, 0, 0}));
}

// The whole way: a GeoTIFF with a sea imported, its start script run by the
// real viewer from the command line after autoexec.csf. Looking straight
// down, the sea changes when the water is turned off (the water plane lies
// over it) and the land does not (it rises above the plane).
namespace {

// The viewer started on `map`'s start script and then `lines` (as the
// script NAME.csf), its picture taken with the console closed (its key,
// then the Screenshot key of the shipped config.cfg) and opened. The log
// must show the map loaded alone, every command known and no ERROR line.
void takePicture(const fs::path& dir, const std::string& map, const std::string& name, const std::string& lines,
                 GDALDatasetUniquePtr& picture) {
    const std::string png = "shot0000.png";
    fs::remove(png);
    test::writeFile(name + ".csf", lines);
    // A log of its own: the wait below reads it.
    fs::path logFile = dir / (map + "-" + name + ".log");
    fs::remove(logFile);
    test::ProgramRunner program(dir, {{"VELN_LOG", logFile.string()}, {"ALSOFT_DRIVERS", "null"}},
                                {"--no-autoexec-map", map + ".csf", name + ".csf"});
    ASSERT_FALSE(program.waitForWindow(30).empty()) << program.stdoutText();
    EXPECT_TRUE(program.waitForText(logFile, "Available Console Commands:", 30));
    program.xdotool("key grave");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    program.xdotool("key Insert");
    for (int i = 0; i < 300 && !fs::exists(png); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    program.closeWindow();
    EXPECT_EQ(program.wait(30), 0);

    std::string text = test::readFile(logFile);
    EXPECT_TRUE(contains(text, "Loading Terrain " + map + ".raw...\n")) << text;
    // One map built: autoexec.csf's own is skipped, and the log says so.
    EXPECT_FALSE(contains(text, "Loading Terrain terrain1024.raw")) << text;
    EXPECT_TRUE(contains(text, "Not running terloadmap terrain1024.raw 1024 16 of autoexec.csf: "
                               "--no-autoexec-map, a script on the command line loads the map\n"))
        << text;
    EXPECT_FALSE(contains(text, "Unknown command")) << text;
    EXPECT_FALSE(contains(text, "Incomplete parameters")) << text;
    std::istringstream logLines(text);
    for (std::string l; std::getline(logLines, l);) EXPECT_NE(l.rfind("ERROR:", 0), 0u) << l;
    picture.reset(GDALDataset::Open(png.c_str(), GDAL_OF_RASTER));
    ASSERT_TRUE(picture) << png << " was not written; the log:\n" << text;
}

// A white base map: the sea floor under it shows bright where the water
// does not cover it, whatever colour the importer painted it.
const char* const kWhiteBaseMap = "tersetbasemap white.tga\n";
void writeWhiteBaseMap(const fs::path& dir) {
    std::string tga(18, '\0');
    tga[2] = 2;  // uncompressed colour
    tga[12] = tga[14] = 64;  // 64 x 64 texels
    tga[16] = 24;
    tga += std::string(64 * 64 * 3, '\xff');
    test::writeFile((dir / "white.tga").string(), tga);
}

// Mean colour of a block of a picture.
std::array<int, 3> meanColour(GDALDataset& picture, int x, int y, int width, int height) {
    std::array<int, 3> mean{};
    for (int b = 0; b < 3; ++b) {
        std::vector<uint8_t> block(size_t(width) * height);
        EXPECT_EQ(picture.GetRasterBand(b + 1)->RasterIO(GF_Read, x, y, width, height, block.data(), width, height,
                                                         GDT_Byte, 0, 0, nullptr),
                  CE_None);
        double sum = 0;
        for (uint8_t v : block) sum += v;
        mean[b] = int(std::lround(sum / block.size()));
    }
    return mean;
}

int colourDistance(std::array<int, 3> a, std::array<int, 3> b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

}  // namespace

TEST(Import, ImportedMapLoadsInTheViewerWithWaterOverItsSea) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || !test::haveCommand("xdotool")) GTEST_SKIP() << "needs a display and xdotool";
    test::ScopedWorkDir dir("import-program");
    ASSERT_NO_FATAL_FAILURE(fillRunDirectory(dir.path()));

    // West half a sea 20 m deep, east half land at 50 m; 20 m pixels.
    RasterFixture s;
    s.width = s.height = 257;
    s.geoTransform = {400000, 20, 0, 6005140, 0, -20};
    s.epsg = 32633;
    s.value = [](int c, int) { return c < 128 ? -20.0 : 50.0; };
    writeRaster("GTiff", "coast.tif", s);
    ImportRun r = import({"coast.tif"});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(r.out.ends_with("\nscript coast-256\n")) << r.out;
    EXPECT_EQ(readScript("coast-256.csf").commands["tersetwater"], std::vector<std::string>{"1"});

    // Straight down from 30 units over the sea and over the land, with
    // the water as the script left it and then turned off. The sea floor is
    // seen on a white base map, so that it shows where the water is not.
    writeWhiteBaseMap(dir.path());
    struct Shot {
        const char* name;
        std::string lines;
    } shots[] = {
        {"sea", std::string(kWhiteBaseMap) + "camsetposition -64 30 0\ncamsetangles 0 -90\n"},
        {"sea-dry", std::string(kWhiteBaseMap) + "terdrawwater\ncamsetposition -64 30 0\ncamsetangles 0 -90\n"},
        {"land", "camsetposition 64 30 0\ncamsetangles 0 -90\n"},
        {"land-dry", "terdrawwater\ncamsetposition 64 30 0\ncamsetangles 0 -90\n"},
    };
    std::map<std::string, std::array<int, 3>> seen;
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        GDALDatasetUniquePtr picture;
        ASSERT_NO_FATAL_FAILURE(takePicture(dir.path(), "coast-256", shot.name, shot.lines, picture));
        // A block at the bottom middle of the picture, clear of the
        // overlays: its mean colour.
        seen[shot.name] = meanColour(*picture, picture->GetRasterXSize() / 2 - 32, picture->GetRasterYSize() * 3 / 4, 64, 64);
    }
    auto differ = colourDistance;
    auto show = [&](const char* name) {
        auto c = seen[name];
        return std::string(name) + " " + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
    };
    EXPECT_GT(differ(seen["sea"], seen["sea-dry"]), 12) << "no water over the sea: " << show("sea") << " " << show("sea-dry");
    // The land shows its own green, not the water's tint.
    EXPECT_GT(seen["land"][1], seen["land"][2] + 25) << show("land");
    EXPECT_LT(differ(seen["land"], seen["land-dry"]), 3) << "water over the land: " << show("land") << " " << show("land-dry");
}

// A sea at exactly 0 m and a sea stored as nodata, seen by the viewer: from
// over the land, low, looking across the whole sea to the map's far edge,
// and straight down over it. Every row of the sea in the low picture, near
// and far, and the sea from above, look different with the water drawn and
// without it: the water wins the depth test over the whole sea.
TEST(Import, WaterCoversTheWholeSeaNearAndFarAndFromAbove) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || !test::haveCommand("xdotool")) GTEST_SKIP() << "needs a display and xdotool";
    test::ScopedWorkDir dir("import-program");
    ASSERT_NO_FATAL_FAILURE(fillRunDirectory(dir.path()));
    writeWhiteBaseMap(dir.path());

    // West of column 400 the sea, east of it land at 50 m; 20 m pixels.
    RasterFixture zero;
    zero.width = zero.height = 513;
    zero.geoTransform = {400000, 20, 0, 6010260, 0, -20};
    zero.epsg = 32633;
    zero.value = [](int c, int) { return c < 400 ? 0.0 : 50.0; };
    writeRaster("GTiff", "zero.tif", zero);
    RasterFixture nodata = zero;
    nodata.nodata = std::numeric_limits<double>::quiet_NaN();
    nodata.value = [](int c, int) { return c < 400 ? std::numeric_limits<double>::quiet_NaN() : 50.0; };
    writeRaster("GTiff", "nodata.tif", nodata);

    // The sea at 0 m with the water drawn, row by row, and from above: a
    // nodata sea is drawn as the same water. (Without the water a nodata sea
    // is no ground at all, so the sky shows there, which near the horizon
    // looks as the water's reflection of it does.)
    std::vector<std::array<int, 3>> zeroRows;
    std::array<int, 3> zeroDown{};
    for (const char* name : {"zero", "nodata"}) {
        SCOPED_TRACE(name);
        const bool isNodata = std::string(name) == "nodata";
        ImportRun r = import({std::string(name) + ".tif"});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string map = std::string(name) + "-512";
        ASSERT_TRUE(r.out.ends_with("\nscript " + map + "\n")) << r.out;
        const double f = scriptVerticalScale(map + ".csf");
        // 10 units over the land at world x = 200, looking west over the sea
        // (x = 144 .. -256: 56 to 456 units away), 6 degrees down.
        const double y = worldUp(readRaw(map + ".raw", 512).at(456, 256), f) + 10;
        // On a white base map, so that the floor shows where the water does not cover it.
        // No fog: it would fade the far sea, water or not.
        const std::string low = std::string(kWhiteBaseMap) + "setfogdensity 0\ncamsetposition 200 " + fixed(y, 2) +
                                " 0\ncamsetangles 270 -6\n";
        const std::string down = std::string(kWhiteBaseMap) + "camsetposition -64 30 0\ncamsetangles 0 -90\n";
        GDALDatasetUniquePtr lowWet, lowDry, downWet, downDry;
        ASSERT_NO_FATAL_FAILURE(takePicture(dir.path(), map, "low", low, lowWet));
        ASSERT_NO_FATAL_FAILURE(takePicture(dir.path(), map, "low-dry", "terdrawwater\n" + low, lowDry));
        ASSERT_NO_FATAL_FAILURE(takePicture(dir.path(), map, "down", down, downWet));
        ASSERT_NO_FATAL_FAILURE(takePicture(dir.path(), map, "down-dry", "terdrawwater\n" + down, downDry));

        // The row where a level surface at height `surface` lies `d` units
        // away: a ray a degrees below the horizon is a - 6 degrees below
        // the middle of a picture 45 degrees high. The rows looked at show
        // the sea floor (without the water) from 80 to 440 units away.
        const int width = lowWet->GetRasterXSize(), height = lowWet->GetRasterYSize();
        auto rowAt = [&](double d, double surface) {
            const double a = std::atan2(y - surface, d) - 6 * M_PI / 180;
            return int(std::lround(height / 2.0 + std::tan(a) / std::tan(22.5 * M_PI / 180) * height / 2.0));
        };
        const double floor = worldUp(readRaw(map + ".raw", 512).at(100, 256), f);
        const int first = rowAt(440, floor), last = rowAt(80, 8.15);
        int rows = 0;
        for (int row = first; row <= last; ++row, ++rows) {
            auto wet = meanColour(*lowWet, width / 4, row, width / 2, 1);
            auto dry = meanColour(*lowDry, width / 4, row, width / 2, 1);
            if (!isNodata) {
                zeroRows.push_back(wet);
                EXPECT_GT(colourDistance(wet, dry), 12) << "no water in row " << row << " (sea " << first << " .. "
                                                        << last << ")";
            } else if (size_t(rows) < zeroRows.size()) {
                EXPECT_LT(colourDistance(wet, zeroRows[size_t(rows)]), 4)
                    << "not the 0 m sea's water in row " << row << " (sea " << first << " .. " << last << ")";
            }
        }
        EXPECT_GT(rows, 20);
        if (isNodata) {
            EXPECT_EQ(size_t(rows), zeroRows.size()) << "the same rows of sea";
        }
        const int w = downWet->GetRasterXSize(), h = downWet->GetRasterYSize();
        const auto downSeen = meanColour(*downWet, w / 2 - 32, h / 2 - 32, 64, 64);
        EXPECT_GT(colourDistance(downSeen, meanColour(*downDry, w / 2 - 32, h / 2 - 32, 64, 64)), 12)
            << "no water under the camera";
        if (!isNodata) {
            zeroDown = downSeen;
        } else {
            EXPECT_LT(colourDistance(downSeen, zeroDown), 4) << "not the 0 m sea's water under the camera";
        }
    }
}

// ---- mosaics that keep every tile ---------------------------------------

namespace {

// 128 x 128 pixels of 10 m in UTM 32N, a plane rising east and south:
// bilinear resampling keeps it exactly, so any warped copy reads true.
double planeMetres(double east, double north) { return 100 + (east - 500000) / 10 + 2 * (5001280 - north) / 10; }

RasterFixture planeTile(int firstColumn, int columns) {
    RasterFixture t;
    t.width = columns;
    t.height = 128;
    t.geoTransform = {500000.0 + firstColumn * 10, 10, 0, 5001280, 0, -10};
    t.epsg = 32632;
    t.nodata = -9999;
    t.value = [firstColumn](int c, int r) { return planeMetres(500000 + (firstColumn + c + 0.5) * 10, 5001280 - (r + 0.5) * 10); };
    return t;
}

// `from` warped by GDAL into EPSG:`epsg` as a GeoTIFF (as gdalwarp -t_srs).
void warpInto(const std::string& from, const std::string& to, int epsg) {
    GDALDatasetH src = GDALOpen(from.c_str(), GA_ReadOnly);
    ASSERT_NE(src, nullptr);
    std::string srs = "EPSG:" + std::to_string(epsg);
    const char* argv[] = {"-t_srs", srs.c_str(), "-r", "bilinear", "-of", "GTiff", "-dstnodata", "-9999", nullptr};
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(const_cast<char**>(argv), nullptr);
    int usage = 0;
    GDALDatasetH out = GDALWarp(to.c_str(), nullptr, 1, &src, options, &usage);
    GDALWarpAppOptionsFree(options);
    ASSERT_NE(out, nullptr) << CPLGetLastErrorMsg();
    GDALClose(out);
    GDALClose(src);
}

// The map's metres at the sample nearest to a ground point of UTM 32N.
double mapMetresAt(const OpenedVrt& vrt, double east, double north) {
    const int x = int(std::floor((east - vrt.gt[0]) / vrt.gt[1]));
    const int z = int(std::floor((north - vrt.gt[3]) / vrt.gt[5]));
    return vrt.metres(x, z);
}

}  // namespace

// A tile whose colour interpretation differs from the first's (an Erdas
// image beside GeoTIFFs: "Undefined" against "Gray") and one in another
// coordinate system (warped to WGS 84) both land in the map, the second
// warped back into the first's system; heights inside each tile read true.
TEST(Import, EveryTileOfAMosaicLandsWhateverItsColoursOrCoordinateSystem) {
    test::ScopedWorkDir dir("import");
    writeRaster("GTiff", "west.tif", planeTile(0, 64));
    writeRaster("HFA", "east.img", planeTile(64, 64));
    writeRaster("GTiff", "east-utm.tif", planeTile(64, 64));
    warpInto("east-utm.tif", "east-wgs84.tif", 4326);
    struct {
        const char* east;
        const char* summary;
        double tolerance;  // metres
    } cases[] = {
        {"east.img", "128 x 128 pixels (0.9922 pixels a sample), a mosaic of 2 rasters\n", 0.05},
        {"east-wgs84.tif", "a mosaic of 2 rasters (1 reprojected to the first one's coordinate system)", 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.east);
        ImportRun r = import({"west.tif", c.east, "-o", "m.raw", "--overwrite"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(contains(r.out, c.summary)) << r.out;
        OpenedVrt vrt = openVrt("m.vrt");
        // Points well inside each tile, away from the seam and the edges.
        for (double east : {500100.0, 500300.0, 500500.0, 500800.0, 501000.0, 501180.0})
            for (double north : {5000100.0, 5000640.0, 5001180.0}) {
                SCOPED_TRACE(std::to_string(east) + " " + std::to_string(north));
                EXPECT_NEAR(mapMetresAt(vrt, east, north), planeMetres(east, north), c.tolerance + 7.5)
                    << "within the step and half a sample's rise";
            }
    }
    // Exactly: the Erdas tile is read pixel for pixel, like one GeoTIFF of both.
    writeRaster("GTiff", "whole.tif", planeTile(0, 128));
    ASSERT_EQ(import({"whole.tif", "-o", "whole.raw"}).code, 0);
    ASSERT_EQ(import({"west.tif", "east.img", "-o", "m.raw", "--overwrite"}).code, 0);
    EXPECT_EQ(test::readFile("m.raw"), test::readFile("whole.raw"));
}

// An input that cannot be put in the map fails the run with its own name and
// reason (never the first input's), and leaves nothing; --skip-bad-inputs
// leaves it out with a warning and makes the map of the rest.
TEST(Import, ABadTileOfAMosaicIsNamedAsItselfAndFailsTheRun) {
    test::ScopedWorkDir dir("import");
    fs::create_directory("tiles");
    writeRaster("GTiff", "tiles/a-west.tif", planeTile(0, 64));
    writeRaster("GTiff", "east.tif", planeTile(64, 64));
    writeRaster("GTiff", "whole.tif", planeTile(0, 128));
    writeRaster("GTiff", "west-only.tif", planeTile(0, 64));
    {
        // A tile cut short: its header opens, its pixels do not read.
        std::string bytes = test::readFile("east.tif");
        test::writeFile("truncated.tif", bytes.substr(0, bytes.size() / 2));
    }
    test::writeFile("empty.tif", "");
    RasterFixture unplaced = planeTile(64, 64);
    unplaced.geoTransform.reset();
    unplaced.epsg = 0;
    writeRaster("GTiff", "unplaced.tif", unplaced);
    ASSERT_EQ(import({"west-only.tif", "-o", "west-only.raw"}).code, 0);
    struct {
        std::string tile, cause;
    } cases[] = {
        {"truncated.tif", "could not be read"},
        {"empty.tif", "not a raster GDAL can read"},
        {"unplaced.tif", "has no coordinates"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tile);
        fs::copy_file(c.tile, "tiles/b-east.tif", fs::copy_options::overwrite_existing);
        for (std::vector<std::string> inputs : {std::vector<std::string>{"tiles/a-west.tif", "tiles/b-east.tif"},
                                                std::vector<std::string>{"tiles"}}) {
            SCOPED_TRACE(inputs.size() == 1 ? "a folder" : "two files");
            const auto before = filesUnder(dir.path());
            std::vector<std::string> args = inputs;
            args.insert(args.end(), {"-o", "m.raw"});
            ImportRun r = import(args);
            EXPECT_NE(r.code, 0) << r.out;
            EXPECT_EQ(r.err.rfind("veln-import: ERROR: tiles/b-east.tif: " + c.cause, 0), 0u) << r.err;
            EXPECT_FALSE(contains(r.err, "a-west.tif:")) << r.err;
            EXPECT_TRUE(contains(r.err, "--skip-bad-inputs")) << r.err;
            EXPECT_EQ(filesUnder(dir.path()), before);

            args.push_back("--skip-bad-inputs");
            ImportRun skipped = import(args);
            ASSERT_EQ(skipped.code, 0) << skipped.err;
            EXPECT_TRUE(contains(skipped.out, "warning: left out tiles/b-east.tif: " + c.cause)) << skipped.out;
            EXPECT_EQ(test::readFile("m.raw"), test::readFile("west-only.raw"));
            for (const char* made : {"m.raw", "m.vrt", "m.csf", "m.tga", "m.mask", "m.water"}) fs::remove(made);
        }
    }
    // Sound tiles: the whole map.
    fs::copy_file("east.tif", "tiles/b-east.tif", fs::copy_options::overwrite_existing);
    ASSERT_EQ(import({"whole.tif", "-o", "whole.raw"}).code, 0);
    ImportRun whole = import({"tiles", "-o", "m.raw"});
    ASSERT_EQ(whole.code, 0) << whole.err;
    EXPECT_EQ(test::readFile("m.raw"), test::readFile("whole.raw"));
}

// A folder that holds an earlier import's outputs (heightmap, georeferencing,
// start script, base map, temporaries) and a note is still the mosaic of
// its rasters alone.
TEST(Import, AFolderMosaicLeavesOutAnEarlierImportsFiles) {
    test::ScopedWorkDir dir("import");
    fs::create_directory("tiles");
    writeRaster("GTiff", "tiles/west.tif", planeTile(0, 64));
    writeRaster("GTiff", "tiles/east.tif", planeTile(64, 64));
    test::writeFile("tiles/README.txt", "two tiles of a plane\n");
    ImportRun first =
        import({"tiles", "-o", "tiles/tiles-128.raw", "--basemap", "tiles/other.tga", "--preview", "tiles/look.png"});
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_TRUE(contains(first.out, "a mosaic of 2 rasters\n")) << first.out;
    EXPECT_TRUE(contains(first.out, "left out 1 files of the folder that are not rasters GDAL reads: tiles/README.txt"))
        << first.out;
    const std::string map = test::readFile("tiles/tiles-128.raw");
    ASSERT_TRUE(fs::exists("tiles/tiles-128.vrt") && fs::exists("tiles/tiles-128.csf") && fs::exists("tiles/other.tga"));
    test::writeFile("tiles/tiles-128.raw.veln-import-999999.part", "left by a killed run");
    ImportRun again = import({"tiles", "-o", "tiles/tiles-128.raw", "--basemap", "tiles/other.tga", "--overwrite"});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_TRUE(contains(again.out, "a mosaic of 2 rasters\n")) << again.out;
    EXPECT_TRUE(contains(again.out, "left out 8 files an earlier import wrote into the folder")) << again.out;
    // The preview is still a PNG that GDAL reads as the picture it is.
    GDALDatasetUniquePtr look(GDALDataset::Open("tiles/look.png", GDAL_OF_RASTER | GDAL_OF_READONLY));
    ASSERT_TRUE(look);
    EXPECT_EQ(look->GetRasterCount(), 3);
    EXPECT_STREQ(look->GetMetadataItem("Software"), "veln-import");
    EXPECT_EQ(test::readFile("tiles/tiles-128.raw"), map);
}

// The start script never holds a vertical scale the viewer refuses: samples
// so close that a millimetre step needs more than its 10000 get a finer step;
// a relief too tall for any step is refused with the line that says what fits.
TEST(Import, TheVerticalScaleIsOneTheViewerTakesOrTheMapIsRefused) {
    test::ScopedWorkDir dir("import");
    EXPECT_EQ(vimport::kMostVerticalScale, double(HeightScale::kMostVerticalScale));
    auto tile = [](double pixelMetres, double topMetres) {
        RasterFixture t;
        t.width = t.height = 33;
        t.geoTransform = {500000, pixelMetres, 0, 5000000, 0, -pixelMetres};
        t.epsg = 32632;
        t.value = [=](int c, int r) { return topMetres * (c + r) / 64.0; };
        return t;
    };
    // 0 .. 1 m on 0.01 mm: a millimetre step would need F = 51200.
    writeRaster("GTiff", "micro.tif", tile(0.00001, 1));
    ImportRun micro = import({"micro.tif", "-o", "micro.raw"});
    ASSERT_EQ(micro.code, 0) << micro.err;
    const double f = scriptVerticalScale("micro.csf");
    EXPECT_GT(f, 1);
    EXPECT_LE(f, HeightScale::kMostVerticalScale);
    OpenedVrt vrt = openVrt("micro.vrt");
    const double step = vrt.ds->GetRasterBand(1)->GetScale();
    EXPECT_LT(step, 0.001) << "finer than a millimetre";
    // True proportions still: one unit up is one sample spacing (0.01 mm).
    EXPECT_NEAR(512 * step / f, 0.00001, 1e-9);
    for (int z = 0; z <= 32; z += 8)
        for (int x = 0; x <= 32; x += 8) EXPECT_NEAR(vrt.metres(x, z), (x + (32 - z)) / 64.0, step + 1e-9);

    // 0 .. 2000 m on 1 mm: taller than 65 536 samples at F = 10000.
    writeRaster("GTiff", "tall.tif", tile(0.001, 2000));
    const auto before = filesUnder(dir.path());
    ImportRun tall = import({"tall.tif", "-o", "tall.raw"});
    EXPECT_NE(tall.code, 0) << tall.out;
    EXPECT_TRUE(contains(tall.err, "veln-import: ERROR: tall.tif: heights 0 .. 2000 m on samples 0.001 m apart")) << tall.err;
    EXPECT_TRUE(contains(tall.err, "tersetverticalscale takes at most 10000; give --exaggerate")) << tall.err;
    EXPECT_EQ(filesUnder(dir.path()), before);
    ImportRun fitted = import({"tall.tif", "-o", "tall.raw", "--fit"});
    ASSERT_EQ(fitted.code, 0) << fitted.err;
    EXPECT_LE(scriptVerticalScale("tall.csf"), HeightScale::kMostVerticalScale);
}
