// The importer's look of a map and its first view: the base map's colours
// from the data alone (a tint by height times gdaldem's hillshade), the
// heading chosen from what the picture shows, the advice about the water, and
// upsampled heights that stay within the measured ones.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "BaseMap.h"
#include "Import.h"
#include "support/TestSupport.h"

namespace {

struct Raster {
    int width = 0, height = 0;
    std::array<double, 6> geoTransform{};
    int epsg = 32632;
    std::function<double(int col, int row)> value;  // row 0 is the raster's top (north) row
};

void writeTiff(const std::string& path, const Raster& r) {
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    ASSERT_NE(driver, nullptr);
    GDALDatasetUniquePtr ds(driver->Create(path.c_str(), r.width, r.height, 1, GDT_Float32, nullptr));
    ASSERT_TRUE(ds);
    ds->SetGeoTransform(const_cast<double*>(r.geoTransform.data()));
    OGRSpatialReference srs;
    srs.importFromEPSG(r.epsg);
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    ds->SetSpatialRef(&srs);
    std::vector<float> pixels(size_t(r.width) * r.height);
    for (int row = 0; row < r.height; ++row)
        for (int c = 0; c < r.width; ++c) pixels[size_t(row) * r.width + c] = float(r.value(c, row));
    ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, r.width, r.height, pixels.data(), r.width, r.height,
                                             GDT_Float32, 0, 0, nullptr),
              CE_None);
}

struct ImportRun {
    int code = -1;
    std::string out, err;
};

ImportRun import(std::vector<std::string> args) {
    args.insert(args.begin(), "--no-progress");
    std::ostringstream out, err;
    ImportRun r;
    r.code = vimport::runImportCommand(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Texel (i, j) of a 24-bit bottom-up TGA, as the viewer uploads it: image
// row j is map z, so file row height - 1 - j.
std::array<int, 3> texel(const std::string& tga, int i, int j) {
    const int width = uint8_t(tga[12]) | (uint8_t(tga[13]) << 8), height = uint8_t(tga[14]) | (uint8_t(tga[15]) << 8);
    const size_t o = 18 + (size_t(height - 1 - j) * width + i) * 3;
    EXPECT_LE(o + 3, tga.size());
    if (o + 3 > tga.size()) return {-1, -1, -1};
    return {uint8_t(tga[o + 2]), uint8_t(tga[o + 1]), uint8_t(tga[o])};
}

// The numbers after `command` in a start script.
std::vector<double> scriptNumbers(const std::string& script, const std::string& command) {
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(command + " ", 0) != 0) continue;
        std::istringstream words(line.substr(command.size()));
        std::vector<double> numbers;
        for (double v; words >> v;) numbers.push_back(v);
        return numbers;
    }
    return {};
}

// gdaldem hillshade (GDAL's own code, not a copy of it) over a grid held in
// a MEM raster, north row first: its byte values, 0 on the edge it leaves.
std::vector<uint8_t> gdaldemHillshade(const std::vector<float>& northFirst, int side, double spacing,
                                      std::vector<std::string> options) {
    GDALAllRegister();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDatasetUniquePtr src(mem->Create("", side, side, 1, GDT_Float32, nullptr));
    double gt[6] = {0, spacing, 0, side * spacing, 0, -spacing};
    src->SetGeoTransform(gt);
    EXPECT_EQ(src->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, side, side, const_cast<float*>(northFirst.data()), side,
                                              side, GDT_Float32, 0, 0, nullptr),
              CE_None);
    options.insert(options.begin(), {"-of", "MEM"});
    std::vector<char*> argv;
    for (std::string& o : options) argv.push_back(o.data());
    argv.push_back(nullptr);
    GDALDEMProcessingOptions* opts = GDALDEMProcessingOptionsNew(argv.data(), nullptr);
    int usageError = 0;
    GDALDatasetH out = GDALDEMProcessing("", GDALDataset::ToHandle(src.get()), "hillshade", nullptr, opts, &usageError);
    GDALDEMProcessingOptionsFree(opts);
    std::vector<uint8_t> shade(size_t(side) * side, 0);
    EXPECT_NE(out, nullptr);
    if (!out) return shade;
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(out, 1), GF_Read, 0, 0, side, side, shade.data(), side, side, GDT_Byte, 0, 0),
              CE_None);
    GDALClose(out);
    return shade;
}

}  // namespace

// Hills of every slope and aspect: the shade the base map is painted with,
// taken on the map's own samples, is gdaldem hillshade's on the same heights
// within one step of its 255, with the default light (north-west, 45
// degrees) and with other lights through the window function.
TEST(ImportLook, HillshadeIsGdaldemsOnTheSameRaster) {
    const int n = 48, side = n + 1;
    const float f = 1.46f;  // a vertical scale as an SRTM tile's
    assetgen::Heightmap map;
    map.size = n;
    map.samples.resize(size_t(side) * side);
    auto world = [](int x, int z) {  // world units, well above the water plane
        return 30 + 6 * std::sin(x * 0.31) * std::cos(z * 0.23) + 0.15 * x - 0.1 * z + 3 * std::sin((x + z) * 0.7);
    };
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x)
            map.samples[size_t(z) * side + x] = uint16_t(std::lround(world(x, z) * 512));
    // The heights the viewer shows, north row first, for GDAL.
    std::vector<float> northFirst(size_t(side) * side);
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x)
            northFirst[size_t(n - z) * side + x] = map.samples[size_t(z) * side + x] / 512.0f * f;

    struct Light {
        double azimuth, altitude;
    } lights[] = {{315, 45}, {135, 30}, {0, 60}, {250, 20}};
    for (const Light& light : lights) {
        SCOPED_TRACE("azimuth " + std::to_string(light.azimuth) + " altitude " + std::to_string(light.altitude));
        std::vector<uint8_t> gdal = gdaldemHillshade(northFirst, side, 1.0,
                                                     {"-az", std::to_string(light.azimuth), "-alt",
                                                      std::to_string(light.altitude)});
        int compared = 0, darkest = 255, brightest = 0;
        for (int z = 1; z < n; ++z)
            for (int x = 1; x < n; ++x) {
                const int expected = gdal[size_t(n - z) * side + x];
                double ours;
                if (light.azimuth == 315 && light.altitude == 45) {
                    ours = vimport::hillshadeAt(map, float(x), float(z), 1, f);
                } else {
                    float window[9];
                    for (int r = 0; r < 3; ++r)
                        for (int c = 0; c < 3; ++c) window[r * 3 + c] = northFirst[size_t(n - z - 1 + r) * side + x - 1 + c];
                    ours = vimport::hillshade(window, 1.0, light.azimuth, light.altitude);
                }
                ASSERT_NEAR(ours, expected, 1.0) << x << "," << z;
                darkest = std::min(darkest, expected);
                brightest = std::max(brightest, expected);
                ++compared;
            }
        EXPECT_EQ(compared, (n - 1) * (n - 1));
        // The hills hold slopes facing toward and away from the light.
        EXPECT_LT(darkest, 120);
        EXPECT_GT(brightest, 220);
    }
}

// The tint's ends: the lowest land green, the highest near-white, the sea in
// the water colour; flat ground on a map is the tint times gdaldem's flat
// light (1 + 254 sin 45 degrees, of 255), the sea unshaded.
// A plateau at 1000 m that ends where the raster does: the part beyond it
// (at 0 m in the map) is not ground, and the plateau's last samples are lit
// as the flat plateau is, not as a cliff's rim.
TEST(ImportLook, TheDataEdgeIsNotShadedAsACliff) {
    assetgen::Heightmap map;
    map.size = 32;
    const int side = map.size + 1;
    map.samples.assign(size_t(side) * side, 0);
    std::vector<uint8_t> outside(map.samples.size(), 0);
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) {
            const bool beyond = x > 20;
            outside[size_t(z) * side + x] = beyond;
            map.samples[size_t(z) * side + x] = beyond ? 4172 : 4172 + 30000;
        }
    const double flat = vimport::hillshadeAt(map, 10, 16, 1, 1, &outside);
    EXPECT_NEAR(flat, 1 + 254 * std::sin(M_PI / 4), 0.5);
    for (int z = 1; z < map.size; ++z) EXPECT_NEAR(vimport::hillshadeAt(map, 20, float(z), 1, 1, &outside), flat, 0.5);
    // Without the mask the rim is a cliff's, lit from the west.
    EXPECT_GT(std::fabs(vimport::hillshadeAt(map, 20, 16, 1, 1) - flat), 20);
}

TEST(ImportLook, DataLookTintsFromLowestGreenToHighestWhite) {
    test::ScopedWorkDir dir("import-look");
    const assetgen::Color low = vimport::hypsometricTint(0), high = vimport::hypsometricTint(1);
    EXPECT_GT(low.g, low.r + 0.1f);
    EXPECT_GT(low.g, low.b + 0.1f);
    EXPECT_GT(std::min({high.r, high.g, high.b}), 0.9f);
    EXPECT_LT(std::max({high.r, high.g, high.b}) - std::min({high.r, high.g, high.b}), 0.03f);
    // Out of range is the end it lies beyond.
    EXPECT_FLOAT_EQ(vimport::hypsometricTint(-3).g, low.g);
    EXPECT_FLOAT_EQ(vimport::hypsometricTint(7).r, high.r);

    // West third sea at 0 m, middle a terrace at 300 m, east a terrace at
    // 1300 m; 100 m pixels, 65 x 65.
    Raster r;
    r.width = r.height = 65;
    r.geoTransform = {400000, 100, 0, 5096300, 0, -100};
    r.value = [](int c, int) { return c < 20 ? 0.0 : c < 42 ? 300.0 : 1300.0; };
    writeTiff("terraces.tif", r);
    ImportRun run = import({"terraces.tif", "-o", "t.raw", "--basemap-size", "64"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string tga = test::readFile("t.tga");
    const double flat = (1 + 254 * std::sin(M_PI / 4)) / 255;
    auto expectShaded = [&](std::array<int, 3> seen, const assetgen::Color& c, double light, const char* what) {
        EXPECT_NEAR(seen[0], c.r * light * 255, 2.0) << what;
        EXPECT_NEAR(seen[1], c.g * light * 255, 2.0) << what;
        EXPECT_NEAR(seen[2], c.b * light * 255, 2.0) << what;
    };
    // The lowest land is the 300 m terrace (the sea is not land), the
    // highest the 1300 m one.
    expectShaded(texel(tga, 31, 32), low, flat, "300 m terrace");
    expectShaded(texel(tga, 55, 32), high, flat, "1300 m terrace");
    expectShaded(texel(tga, 6, 32), vimport::kWaterColour, 1, "sea");
    const std::string script = test::readFile("t.csf");
    EXPECT_TRUE(contains(script, "\ntersetdetail 0\n")) << script;

    // The natural look is there on asking, with the detail texture over it.
    run = import({"terraces.tif", "-o", "n.raw", "--basemap-size", "64", "--look", "natural"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_FALSE(contains(test::readFile("n.csf"), "tersetdetail")) << test::readFile("n.csf");
    const auto natural = texel(test::readFile("n.tga"), 55, 32), data = texel(tga, 55, 32);
    EXPECT_GT(std::abs(natural[0] - data[0]) + std::abs(natural[1] - data[1]) + std::abs(natural[2] - data[2]), 30);
    // Colours given by a ramp choose the colours themselves.
    test::writeFile("ramp.txt", "0 0 0 0\n1300 255 255 255\n");
    run = import({"terraces.tif", "-o", "c.raw", "--colors", "ramp.txt", "--look", "natural"});
    EXPECT_NE(run.code, 0);
    EXPECT_TRUE(contains(run.err, "--colors and --look both choose the base map's colours")) << run.err;
    run = import({"terraces.tif", "-o", "c.raw", "--look", "forest"});
    EXPECT_NE(run.code, 0);
    EXPECT_TRUE(contains(run.err, "--look needs data or natural, not 'forest'")) << run.err;
}

namespace {

// The heading of the start script the importer writes for `raster`.
double startHeading(const Raster& raster, const std::string& name) {
    writeTiff(name + ".tif", raster);
    ImportRun run = import({name + ".tif", "-o", name + ".raw"});
    EXPECT_EQ(run.code, 0) << run.err;
    std::vector<double> angles = scriptNumbers(test::readFile(name + ".csf"), "camsetangles");
    EXPECT_EQ(angles.size(), 2u);
    return angles.empty() ? -1 : angles[0];
}

double headingOff(double heading, double wanted) { return std::fabs(std::remainder(heading - wanted, 360.0)); }

}  // namespace

// A mountain in the middle of a 64 km map of 250 m pixels: east of it rough
// hills, everywhere else a flat plain. The first view looks at the summit
// with the hills beyond it, not at the plain.
TEST(ImportLook, FirstViewLooksAcrossTheReliefThatIsThere) {
    test::ScopedWorkDir dir("import-look");
    Raster r;
    r.width = r.height = 257;
    r.geoTransform = {0, 250, 0, 64250, 0, -250};
    r.value = [](int c, int row) {
        const double e = (c + 0.5) * 250, n = 64250 - (row + 0.5) * 250;
        const double dx = e - 30000, dz = n - 32000;
        double h = 200 + 1300 * std::exp(-(dx * dx + dz * dz) / (2 * 3000.0 * 3000));
        if (e > 33000) h += 250 * std::pow(std::sin(e / 700) * std::cos(n / 900), 2);  // the hills
        return h;
    };
    const double heading = startHeading(r, "hills");
    EXPECT_LT(headingOff(heading, 90), 45.1) << "heading " << heading;
}

// A coast: land rising to a mountain in the north, the sea at 0 m over the
// southern third. The first view has the coast in it: it looks south.
TEST(ImportLook, FirstViewOfACoastHasTheCoastInIt) {
    test::ScopedWorkDir dir("import-look");
    Raster r;
    r.width = r.height = 257;
    r.geoTransform = {0, 100, 0, 25700, 0, -100};
    r.value = [](int c, int row) {
        const double e = (c + 0.5) * 100, n = 25700 - (row + 0.5) * 100;
        if (n < 8500) return 0.0;
        const double dx = e - 12850, dz = n - 12500;
        return 5 + (n - 8500) * 0.03 + 900 * std::exp(-(dx * dx + dz * dz) / (2 * 1500.0 * 1500)) +
               30 * std::sin(e / 400) * std::sin(n / 300);
    };
    const double heading = startHeading(r, "coast");
    EXPECT_LT(headingOff(heading, 180), 50.1) << "heading " << heading;
}

// The sea of a coast is no fault: it earns a note, and no advice to make it
// land. Ground below 0 m closed in by land (a basin) is drawn under the
// water too, and that is what the warning and --lowest-at-zero are for.
TEST(ImportLook, WaterWarningOnlyForBasinsBelowSeaLevel) {
    test::ScopedWorkDir dir("import-look");
    Raster coast;
    coast.width = coast.height = 65;
    coast.geoTransform = {300000, 30, 0, 5001950, 0, -30};
    coast.value = [](int c, int) { return c < 32 ? 0.0 : 1.0 + 10 * (c - 32); };
    writeTiff("coast.tif", coast);
    Raster basin = coast;
    basin.value = [](int c, int row) { return std::hypot(c - 32, row - 32) < 14 ? -40.0 : 150.0; };
    writeTiff("basin.tif", basin);

    ImportRun run = import({"coast.tif", "-o", "c.raw"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "of the map is sea (ground at 0 m and below, joined to the raster's edge)")) << run.out;
    EXPECT_FALSE(contains(run.out, "warning")) << run.out;
    EXPECT_FALSE(contains(run.out, "--lowest-at-zero")) << run.out;

    run = import({"basin.tif", "-o", "b.raw"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "of the map lies below 0 m away from the sea, closed in by higher ground")) << run.out;
    EXPECT_TRUE(contains(run.out, "--lowest-at-zero puts the lowest point at height 0 instead")) << run.out;
    EXPECT_FALSE(contains(run.out, "is sea (")) << run.out;
}

// A step from 100 m to 1000 m upsampled four times: a cubic curve rings
// above the step's top and below its foot; the map holds no height above the
// highest measured pixel or below the lowest.
TEST(ImportLook, UpsampledHeightsStayWithinTheMeasuredOnes) {
    test::ScopedWorkDir dir("import-look");
    Raster r;
    r.width = r.height = 17;
    r.geoTransform = {400000, 100, 0, 5001700, 0, -100};
    r.value = [](int c, int row) { return c < 8 ? 100.0 : row == 3 && c == 12 ? 1400.0 : 1000.0; };
    writeTiff("step.tif", r);
    ImportRun run = import({"step.tif", "-o", "s.raw", "--size", "64"});
    ASSERT_EQ(run.code, 0) << run.err;
    const size_t at = run.out.find("  heights ");
    ASSERT_NE(at, std::string::npos) << run.out;
    double lowest = 0, highest = 0;
    ASSERT_EQ(std::sscanf(run.out.c_str() + at, "  heights %lf .. %lf m", &lowest, &highest), 2) << run.out;
    EXPECT_GE(lowest, 100 - 0.05) << run.out;
    EXPECT_LE(highest, 1400 + 0.05) << run.out;
    // The lone pixel at 1400 m still stands: the samples around it keep
    // their curve up to it.
    EXPECT_GT(highest, 1300) << run.out;

    // Every sample of the heightmap, read back through the VRT in metres.
    GDALAllRegister();
    GDALDatasetUniquePtr vrt(GDALDataset::Open("s.vrt", GDAL_OF_RASTER));
    ASSERT_TRUE(vrt);
    GDALRasterBand* band = vrt->GetRasterBand(1);
    const double scale = band->GetScale(), offset = band->GetOffset();
    std::vector<uint16_t> samples(65 * 65);
    ASSERT_EQ(band->RasterIO(GF_Read, 0, 0, 65, 65, samples.data(), 65, 65, GDT_UInt16, 0, 0, nullptr), CE_None);
    for (uint16_t s : samples) {
        const double metres = s * scale + offset;
        ASSERT_GE(metres, 100 - scale);
        ASSERT_LE(metres, 1400 + scale);
    }
}
