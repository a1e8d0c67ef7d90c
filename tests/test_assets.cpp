// Runs veln-assetgen and reads back what it wrote with readers of our own,
// following the viewer's loaders: TGA rows uploaded in reverse file order,
// DDS sizes taken from the linear-size field, cube slices in upload order,
// .glf glyph records against their atlas.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "base/PngFile.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A missing file gives an empty vector, which the size checks or the bounds-checked reads below
// turn into a test failure.
Bytes readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Little-endian, put together byte by byte so that the offset needs no alignment. at() throws past
// the end, so a truncated file fails the test instead of reading stray memory.
uint32_t u32(const Bytes& b, size_t at) {
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}
uint16_t u16(const Bytes& b, size_t at) { return uint16_t(b.at(at) | b.at(at + 1) << 8); }

fs::path generatorPath() { return test::binaryDir() / "tools" / "assetgen" / "veln-assetgen"; }

// Returns the raw status of system(), which is 0 just when the generator exited with 0. extra is
// pasted in unquoted after --out, so it can carry several flags or a redirection of stderr.
int runGenerator(const fs::path& out, const std::string& extra = "") {
    std::string cmd = "'" + generatorPath().string() + "' --out '" + out.string() + "' " + extra + " >/dev/null";
    return std::system(cmd.c_str());
}

// ---- Images as the viewer uploads them (row 0 = texture row 0) ----

struct Rgba {
    int w = 0, h = 0;
    // Row by row, in the order red, green, blue, alpha with values 0 to 255. They are held as int
    // so that differences can go negative.
    std::vector<std::array<int, 4>> px;
    const std::array<int, 4>& at(int x, int y) const { return px[size_t(y) * w + x]; }
};

// The viewer's TGA path: 18 header bytes, pixels, rows reversed, BGR swapped.
Rgba loadTgaAsViewer(const Bytes& f, int* bitsOut = nullptr) {
    Rgba img;
    img.w = u16(f, 12);
    img.h = u16(f, 14);
    int bpp = f.at(16) / 8;
    if (bitsOut) *bitsOut = f.at(16);
    // The pixels must follow the 18 header bytes directly and end the file, so an identifier field
    // or a footer fails here.
    EXPECT_EQ(f.size(), 18u + size_t(img.w) * img.h * bpp);
    img.px.resize(size_t(img.w) * img.h);
    for (int k = 0; k < img.h; ++k)
        for (int x = 0; x < img.w; ++x) {
            // Row k of the image comes from file row h - 1 - k: in a 1024-high file, row 0 is read
            // from file row 1023.
            const uint8_t* p = &f[18 + (size_t(img.h - 1 - k) * img.w + x) * bpp];
            // One-byte pixels become opaque grey. Colour pixels are stored blue first, so the line
            // below reverses them and takes alpha from the fourth byte when there is one.
            std::array<int, 4> c{p[0], p[0], p[0], 255};
            if (bpp >= 3) c = {p[2], p[1], p[0], bpp == 4 ? p[3] : 255};
            img.px[size_t(k) * img.w + x] = c;
        }
    return img;
}

// S3TC decoding written from the format description.
void decodeColours(const uint8_t* b, bool dxt1, std::array<int, 4> out[16]) {
    // Widens 5, 6 and 5 bits to the range 0 to 255, rounding down. 0x8410 holds 16, 32 and 16,
    // which become 131, 129 and 131.
    auto expand = [](uint16_t c) {
        return std::array<int, 4>{((c >> 11) & 31) * 255 / 31, ((c >> 5) & 63) * 255 / 63, (c & 31) * 255 / 31, 255};
    };
    uint16_t c0 = uint16_t(b[0] | b[1] << 8), c1 = uint16_t(b[2] | b[3] << 8);
    std::array<int, 4> p[4] = {expand(c0), expand(c1), {}, {}};
    // DXT1 uses the order of its two end colours as a switch: c0 above c1 gives four opaque
    // colours, otherwise the third is their average and the fourth is transparent black. The
    // colour half of a DXT5 block has no such switch.
    bool four = !dxt1 || c0 > c1;
    for (int k = 0; k < 3; ++k) {
        p[2][k] = four ? (2 * p[0][k] + p[1][k]) / 3 : (p[0][k] + p[1][k]) / 2;
        p[3][k] = four ? (p[0][k] + 2 * p[1][k]) / 3 : 0;
    }
    p[2][3] = 255;
    p[3][3] = four ? 255 : 0;
    // One byte holds a row of four texels, two bits each, with the leftmost in the lowest bits.
    // Texel 6 is read from byte 5, shifted by 4.
    for (int i = 0; i < 16; ++i) out[i] = p[(b[4 + i / 4] >> (2 * (i % 4))) & 3];
}

void decodeAlpha(const uint8_t* b, std::array<int, 4> out[16]) {
    int a[8] = {b[0], b[1]};
    // With a[0] above a[1] there are six steps between them: 255 and 0 give 218 for the first and
    // 36 for the last. Otherwise there are four steps plus a fixed 0 and 255, so 0 and 255 give
    // 51, 102, 153, 204, 0, 255.
    for (int i = 2; i < 8; ++i)
        a[i] = a[0] > a[1] ? ((8 - i) * a[0] + (i - 1) * a[1]) / 7
                           : (i < 6 ? ((6 - i) * a[0] + (i - 1) * a[1]) / 5 : (i == 6 ? 0 : 255));
    // The sixteen 3-bit indices cross byte borders, so the six bytes are joined into one 48-bit
    // number first.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) out[i][3] = a[(bits >> (3 * i)) & 7];
}

Rgba decodeDxt(const uint8_t* data, int w, int h, bool dxt1) {
    Rgba img;
    img.w = w;
    img.h = h;
    img.px.resize(size_t(w) * h);
    // Sizes round up to whole 4 x 4 blocks, so even a 1 x 1 level takes one block: 8 bytes in
    // DXT1, 16 in DXT5.
    int bw = (w + 3) / 4, bh = (h + 3) / 4, bytes = dxt1 ? 8 : 16;
    std::array<int, 4> px[16];
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            const uint8_t* b = data + (size_t(by) * bw + bx) * bytes;
            decodeColours(dxt1 ? b : b + 8, dxt1, px);
            // Must follow decodeColours, which writes all four channels and would overwrite the
            // alpha. In DXT5 the alpha block is the first 8 bytes and the colours are the second.
            if (!dxt1) decodeAlpha(b, px);
            // Texels of a block that lie beyond the right or bottom edge are dropped. This happens
            // for images smaller than a block.
            for (int i = 0; i < 16; ++i)
                if (bx * 4 + i % 4 < w && by * 4 + i / 4 < h) img.px[size_t(by * 4 + i / 4) * w + bx * 4 + i % 4] = px[i];
        }
    return img;
}

struct Dds {
    Bytes file;
    uint32_t height, width, linearSize, mipCount, fourcc, caps, caps2;
    // The four letters DXT1 read as a little-endian number, so 'D' is the lowest byte.
    bool dxt1() const { return fourcc == 0x31545844u; }
    // What the viewer reads: linear size, doubled for a chain, six times for a cube.
    size_t viewerDataSize() const {
        // Doubling covers a full chain, as the levels after the first add up to far less than the
        // first. normal.dds needs 43704 bytes and 2 * 32768 is 65536.
        size_t s = linearSize;
        if (std::max(1u, mipCount) > 1) s *= 2;
        if (caps2) s *= 6;
        return s;
    }
};

// Offsets count from the start of the file, so they include the four magic bytes and the data
// begins at 128. The field checks are EXPECTs, so a bad header is reported in full and the struct
// is still filled in.
Dds readDds(const fs::path& p) {
    Dds d;
    d.file = readBytes(p);
    EXPECT_GE(d.file.size(), 128u) << p;
    // Padding a short file with zeros lets the reads below go on after the failed check, instead
    // of throwing out of the test.
    if (d.file.size() < 128) d.file.resize(128);
    EXPECT_EQ(std::string(d.file.begin(), d.file.begin() + 4), "DDS ") << p;
    EXPECT_EQ(u32(d.file, 4), 124u) << p;
    EXPECT_EQ(u32(d.file, 76), 32u) << p;  // pixel format size
    EXPECT_TRUE(u32(d.file, 80) & 0x4) << p;  // FourCC flag
    uint32_t flags = u32(d.file, 8);
    EXPECT_EQ(flags & 0x1007u, 0x1007u) << p;  // caps, height, width, pixel format
    EXPECT_TRUE(flags & 0x80000u) << p;        // linear size present
    d.height = u32(d.file, 12);
    d.width = u32(d.file, 16);
    d.linearSize = u32(d.file, 20);
    d.mipCount = u32(d.file, 28);
    d.fourcc = u32(d.file, 84);
    d.caps = u32(d.file, 108);
    d.caps2 = u32(d.file, 112);
    EXPECT_TRUE(d.caps & 0x1000u) << p;
    return d;
}

std::vector<size_t> viewerMipSizes(const Dds& d) {
    std::vector<size_t> sizes;
    uint32_t w = d.width, h = d.height, block = d.dxt1() ? 8 : 16;
    for (uint32_t level = 0; level < std::max(1u, d.mipCount); ++level) {
        sizes.push_back(size_t((w + 3) / 4) * ((h + 3) / 4) * block);
        // A side stops at 1 while the other goes on halving. The number of levels comes from the
        // header alone.
        if (w > 1) w /= 2;
        if (h > 1) h /= 2;
    }
    return sizes;
}

// ---- Cube-map lookups by the usual major-axis rules ----

struct Dir {
    double x, y, z;
};
// The values also index faces_ and the candidate table below, so the order must stay that of the
// slices in the file.
enum Face { NegX, PosZ, PosX, NegZ, NegY, PosY };  // the viewer's slice order

// The axis with the largest magnitude picks the face, and the other two divided by it give s and t
// in 0 to 1. (1, 0.5, 0) falls on PosX at s = 0.5, t = 0.25. Ties go to x, then y. The direction
// need not have unit length but must not be zero.
void lookup(Dir d, Face& face, double& s, double& t) {
    double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z), sc, tc, ma;
    if (ax >= ay && ax >= az) {
        face = d.x > 0 ? PosX : NegX;
        sc = d.x > 0 ? -d.z : d.z;
        tc = -d.y;
        ma = ax;
    } else if (ay >= az) {
        face = d.y > 0 ? PosY : NegY;
        sc = d.x;
        tc = d.y > 0 ? d.z : -d.z;
        ma = ay;
    } else {
        face = d.z > 0 ? PosZ : NegZ;
        sc = d.z > 0 ? d.x : -d.x;
        tc = -d.y;
        ma = az;
    }
    s = (sc / ma + 1) / 2;
    t = (tc / ma + 1) / 2;
}

// Direction through texel (i, j) of a face, found by searching the lookup
// rules above rather than by writing the inverse mapping a second time.
Dir texelDirection(Face face, int i, int j, int size) {
    // The texel centre on the face's -1 to 1 scale: texel 0 of 4 has its centre at 0.125, which
    // becomes -0.75.
    double s = (i + 0.5) / size * 2 - 1, t = (j + 0.5) / size * 2 - 1;
    const Dir candidates[6][3] = {
        {{-1, -t, s}, {-1, -t, -s}, {-1, t, s}}, {{s, -t, 1}, {-s, -t, 1}, {s, t, 1}},
        {{1, -t, -s}, {1, -t, s}, {1, t, -s}},   {{-s, -t, -1}, {s, -t, -1}, {-s, t, -1}},
        {{s, -1, -t}, {s, -1, t}, {-s, -1, -t}}, {{s, 1, t}, {s, 1, -t}, {-s, 1, t}}};
    // The candidates for a face differ by mirroring. The one that lookup sends back to the same
    // face and texel centre is returned, so a wrong sign in the table cannot go unnoticed. The
    // result has a major axis of length 1 and is not normalised.
    for (const Dir& d : candidates[face]) {
        Face f;
        double ls, lt;
        lookup(d, f, ls, lt);
        if (f == face && std::fabs(ls - (i + 0.5) / size) < 1e-9 && std::fabs(lt - (j + 0.5) / size) < 1e-9) return d;
    }
    ADD_FAILURE() << "no direction for face " << face;
    return {0, 0, 0};
}

// The largest difference among red, green and blue. Alpha takes no part.
int colourDistance(const std::array<int, 4>& a, const std::array<int, 4>& b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// ---- The generated set, written once for the whole suite ----

class Assets : public ::testing::Test {
protected:
    // The generator runs once per suite and the tests read its output. The pid in the name keeps
    // test processes running side by side apart, and clearing the folder first means that
    // leftovers cannot pass for fresh output. A suite derived from this one, such as SkyCube,
    // generates its set again.
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("veln_assets_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        exitCode_ = runGenerator(dir_);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }
    void SetUp() override {
        // Checked here and not in the suite setup, because a fatal failure in SetUp keeps the test
        // body from running on files that are not there.
        ASSERT_TRUE(fs::exists(generatorPath())) << "build the veln-assetgen target first: " << generatorPath();
        ASSERT_EQ(exitCode_, 0) << "veln-assetgen failed";
    }
    static fs::path file(const std::string& name) { return dir_ / name; }

    static inline fs::path dir_;
    static inline int exitCode_ = -1;
};

// The files of a default run. terrain4096.raw is left out because it takes the --large flag, which
// has a test of its own.
const char* const kAllFiles[] = {"console.dds", "verdana.glf", "verdanasmall.glf", "test.tga", "blend.tga",
                                 "detail.tga",  "sphere.dds",  "sky.dds",          "normal.dds", "terrain1024.raw",
                                 "terrain256.raw"};

TEST_F(Assets, WritesEveryFileTheViewerReadsAndNoLargeMapByDefault) {
    for (const char* name : kAllFiles) EXPECT_GT(fs::file_size(file(name)), 0u) << name;
    EXPECT_FALSE(fs::exists(file("terrain4096.raw")));
}

TEST_F(Assets, SameSeedSameBytesOtherSeedOtherLand) {
    test::ScopedWorkDir work("assets_seed");
    ASSERT_EQ(runGenerator(work.path() / "again"), 0);
    // The suite's own set serves as the first run, so one more run with the default seed is enough
    // to show that nothing depends on time or folder.
    for (const char* name : kAllFiles)
        EXPECT_TRUE(readBytes(file(name)) == readBytes(work.path() / "again" / name)) << name << " differs";
    ASSERT_EQ(runGenerator(work.path() / "other", "--seed 7"), 0);
    EXPECT_FALSE(readBytes(file("terrain1024.raw")) == readBytes(work.path() / "other" / "terrain1024.raw"));
    EXPECT_FALSE(readBytes(file("sky.dds")) == readBytes(work.path() / "other" / "sky.dds"));
}

TEST_F(Assets, RefusesBadArguments) {
    test::ScopedWorkDir work("assets_args");
    // In turn a missing value, a value that is not a number, a negative number and an unknown
    // flag.
    const char* bad[] = {"--seed", "--seed x12", "--seed -1", "--bogus"};
    for (const char* args : bad) EXPECT_NE(runGenerator(work.path() / "x", std::string(args) + " 2>/dev/null"), 0) << args;
}

// ---- Heightmaps ----

struct MapStats {
    double underwaterShare, meanStep, range;
};

MapStats mapStats(const Bytes& raw, int n) {
    // n is the number of cells along a side, and the samples sit on their corners, so 256 cells
    // need 257 samples.
    const int w = n + 1;
    std::vector<uint16_t> h(size_t(w) * w);
    for (size_t i = 0; i < h.size(); ++i) h[i] = u16(raw, 2 * i);
    auto [mn, mx] = std::minmax_element(h.begin(), h.end());
    // The bound is in raw units. Divided by the 512 used for the steps below it is 8.15.
    size_t wet = size_t(std::count_if(h.begin(), h.end(), [](uint16_t v) { return v < 4172.8; }));
    double steps = 0;
    for (int z = 0; z < w; ++z)
        for (int x = 0; x + 1 < w; ++x) steps += std::fabs(double(h[size_t(z) * w + x + 1]) - h[size_t(z) * w + x]);
    // Steps are taken along x, w - 1 of them in each of the w rows, and their mean is divided by
    // 512. The range stays in raw units, which is why the tests compare it with 40000.
    return {double(wet) / h.size(), steps / (double(w) * (w - 1)) / 512.0, double(*mx - *mn)};
}

TEST_F(Assets, HeightmapsHaveTheViewerSizesAndLandAboveWater) {
    for (int n : {1024, 256}) {
        SCOPED_TRACE(n);
        Bytes raw = readBytes(file("terrain" + std::to_string(n) + ".raw"));
        // Asserted before mapStats, which reads that many samples whatever the vector holds. For
        // 1024 cells this is 1025 * 1025 * 2 = 2101250 bytes.
        ASSERT_EQ(raw.size(), size_t(n + 1) * (n + 1) * 2);
        MapStats s = mapStats(raw, n);
        EXPECT_GT(s.range, 40000);                 // a good part of 0 .. 65535
        EXPECT_GT(s.underwaterShare, 0.05);        // some lakes or sea
        EXPECT_LT(s.underwaterShare, 0.35);        // mostly land
        EXPECT_GT(s.meanStep, 0.05);               // not flat
        EXPECT_LT(s.meanStep, 1.5);                // nor noise: about 1 m per sample on average
    }
}

// ---- TGA files ----

TEST_F(Assets, TgaHeadersMatchTheirData) {
    struct Case {
        const char* name;
        int bits;
        int size;
    } cases[] = {{"test.tga", 24, 1024}, {"blend.tga", 32, 1024}, {"detail.tga", 8, 256}};
    for (const Case& c : cases) {
        Bytes f = readBytes(file(c.name));
        int bits = 0;
        Rgba img = loadTgaAsViewer(f, &bits);
        EXPECT_EQ(bits, c.bits) << c.name;
        EXPECT_EQ(img.w, c.size) << c.name;
        EXPECT_EQ(img.h, c.size) << c.name;
        // Image type 3 is uncompressed grey and type 2 uncompressed colour. The viewer's path has
        // no run-length decoding, so types 10 and 11 would be unusable.
        EXPECT_EQ(f[2], c.bits == 8 ? 3 : 2) << c.name;  // uncompressed grey or colour
        // This descriptor bit marks a top-down file, which the viewer's row reversal would turn
        // upside down.
        EXPECT_EQ(f[17] & 0x20, 0) << c.name;            // stored bottom-up
    }
}

// The terrain maps must line up with the terrain after the viewer's row
// reversal: texel (i, k) covers map position (i + 0.5, k + 0.5).
TEST_F(Assets, TerrainMapsLineUpWithTheHeightmap) {
    Bytes raw = readBytes(file("terrain1024.raw"));
    auto height = [&](int x, int z) {
        // The mean of the four samples at the corners of texel (x, z). With x and z up to 1023 the
        // last index used is 1024, the final one in a row of 1025.
        double sum = 0;
        for (int dz = 0; dz < 2; ++dz)
            for (int dx = 0; dx < 2; ++dx) sum += u16(raw, 2 * (size_t(z + dz) * 1025 + x + dx));
        return sum / 4 / 512.0;
    };
    Rgba blend = loadTgaAsViewer(readBytes(file("blend.tga")));
    Rgba colour = loadTgaAsViewer(readBytes(file("test.tga")));
    int deep = 0, deepSand = 0, deepGreen = 0, high = 0, highSand = 0, green = 0;
    // A stride of 3 visits 342 x 342 texels, which still falls on all rows and columns modulo a
    // block or tile size that is a power of two.
    for (int k = 0; k < 1024; k += 3)
        for (int i = 0; i < 1024; i += 3) {
            double h = height(i, k);
            const auto& b = blend.at(i, k);
            const auto& c = colour.at(i, k);
            // The four weights are bytes that share 255. Rounding them separately can shift the
            // sum a little, hence the 4.
            EXPECT_NEAR(b[0] + b[1] + b[2] + b[3], 255, 4);  // weights add up to one
            bool isGreen = c[1] > 1.15 * c[0] && c[1] > c[2];
            green += isGreen;
            // Heights from 5 to 20 count as neither deep nor high, because sand and grass blend
            // into each other around the shore.
            if (h < 5.0) {
                ++deep;
                deepSand += b[2] > 250;
                deepGreen += isGreen;
            } else if (h > 20.0) {
                ++high;
                highSand += b[2] > 5;
            }
        }
    // These two guard the comparisons below, which would hold without meaning if no texel were
    // deep or high.
    ASSERT_GT(deep, 500);
    ASSERT_GT(high, 5000);
    EXPECT_EQ(deepSand, deep);           // lake floors are sand/mud
    EXPECT_LT(highSand, high / 100);     // hills are not
    EXPECT_LT(deepGreen, deep / 100);    // no grass under water
    EXPECT_GT(green, 20000);             // but plenty above it
}

TEST_F(Assets, DetailNoiseTilesAndHasContrast) {
    Rgba d = loadTgaAsViewer(readBytes(file("detail.tga")));
    double across = 0, inside = 0, mean = 0, var = 0;
    for (int y = 0; y < d.h; ++y) {
        // across sums the jump from the last column back to the first, and inside sums the jump
        // between two neighbouring columns in the middle.
        across += std::abs(d.at(d.w - 1, y)[0] - d.at(0, y)[0]);
        inside += std::abs(d.at(d.w / 2, y)[0] - d.at(d.w / 2 + 1, y)[0]);
    }
    for (const auto& p : d.px) mean += p[0];
    mean /= d.px.size();
    for (const auto& p : d.px) var += (p[0] - mean) * (p[0] - mean);
    // Both are sums over the rows, so adding d.h allows one more grey level per row. That keeps
    // the test fair where the middle columns happen to be nearly equal.
    EXPECT_LT(across, 2.0 * inside + d.h);  // the wrap is no harder than any inner step
    EXPECT_NEAR(mean, 128, 20);
    // The standard deviation in grey levels. A flat texture would pass the two checks above but
    // not this one.
    EXPECT_GT(std::sqrt(var / d.px.size()), 15);
}

// ---- DDS files ----

TEST_F(Assets, DdsSizesCoverWhatTheViewerUploads) {
    struct Case {
        const char* name;
        uint32_t size, mips;
    } cases[] = {{"normal.dds", 256, 9}, {"sphere.dds", 128, 1}, {"console.dds", 256, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dds d = readDds(file(c.name));
        EXPECT_EQ(d.width, c.size);
        EXPECT_EQ(d.height, c.size);
        EXPECT_EQ(d.mipCount, c.mips);
        EXPECT_EQ(d.caps2, 0u);
        std::vector<size_t> sizes = viewerMipSizes(d);
        size_t total = 0;
        for (size_t s : sizes) total += s;
        // The header field must be the size of the first level alone, since the viewer does its
        // own doubling for a chain.
        EXPECT_EQ(d.linearSize, sizes[0]);
        EXPECT_EQ(d.file.size(), 128 + total);     // exactly the chain, nothing else
        EXPECT_GE(d.viewerDataSize(), total);       // the viewer reads the whole chain
        if (c.mips > 1) {
            EXPECT_EQ(d.caps & 0x400008u, 0x400008u);  // complex + mipmap
        }
    }
    Dds normal = readDds(file("normal.dds"));
    EXPECT_TRUE(normal.dxt1());
    // 256 x 256 is 64 x 64 blocks of 8 bytes, 32768 in all. The last three levels, 4 x 4, 2 x 2
    // and 1 x 1, take one block each.
    EXPECT_EQ(viewerMipSizes(normal), (std::vector<size_t>{32768, 8192, 2048, 512, 128, 32, 8, 8, 8}));
}

// Each mip level must be the previous one halved: decode both and compare a
// 2x2 average with the smaller level. Stated error: 12/255 mean per channel.
TEST_F(Assets, WaterNormalChainDecodesToConsistentUnitNormals) {
    Dds d = readDds(file("normal.dds"));
    std::vector<Rgba> levels;
    // The levels follow the 128-byte header without gaps, so the sizes just listed are also the
    // distances between them.
    size_t offset = 128;
    uint32_t size = d.width;
    for (size_t s : viewerMipSizes(d)) {
        levels.push_back(decodeDxt(&d.file[offset], int(size), int(size), true));
        offset += s;
        size = std::max(1u, size / 2);
    }
    for (const auto& p : levels[0].px) {
        // Maps a byte from 0 to 255 onto -1 to 1. The wide tolerance on the length leaves room for
        // 5 and 6 bit colours and block compression.
        double x = p[0] / 127.5 - 1, y = p[1] / 127.5 - 1, z = p[2] / 127.5 - 1;
        EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 1.0, 0.15);
        ASSERT_GT(z, 0.3);  // tangent space: pointing out of the surface
    }
    // Compares the levels with sides 128 down to 4. Smaller ones fill part of a block, so their
    // compression says little about the halving.
    for (size_t l = 1; l + 1 < levels.size() && levels[l].w >= 4; ++l) {
        const Rgba &big = levels[l - 1], &small = levels[l];
        double err = 0;
        for (int y = 0; y < small.h; ++y)
            for (int x = 0; x < small.w; ++x)
                for (int k = 0; k < 3; ++k) {
                    int avg = (big.at(2 * x, 2 * y)[k] + big.at(2 * x + 1, 2 * y)[k] + big.at(2 * x, 2 * y + 1)[k] +
                               big.at(2 * x + 1, 2 * y + 1)[k]) / 4;
                    err += std::abs(avg - small.at(x, y)[k]);
                }
        // The error is averaged over texels and channels, so a single badly compressed block does
        // not fail the level.
        EXPECT_LT(err / (small.w * small.h * 3), 12.0) << "level " << l;
    }
}

TEST_F(Assets, SphereIsOpaqueInsideItsCircleAndClearOutside) {
    Dds d = readDds(file("sphere.dds"));
    ASSERT_EQ(d.fourcc, 0x35545844u);  // DXT5
    Rgba img = decodeDxt(&d.file[128], int(d.width), int(d.height), false);
    // The circle ends 2 texels short of the border, at radius 62 for a 128 texture. A ring of 1.5
    // texels to either side of it is not judged, because its alpha is blended there.
    const double c = d.width / 2.0, r = d.width / 2.0 - 2;
    int inside = 0, outside = 0;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            double dist = std::hypot(x + 0.5 - c, y + 0.5 - c);
            if (dist < r - 1.5) {
                ++inside;
                EXPECT_GT(img.at(x, y)[3], 128) << x << "," << y;
            } else if (dist > r + 1.5) {
                ++outside;
                EXPECT_LT(img.at(x, y)[3], 128) << x << "," << y;
            }
        }
    // By area about 11500 texels lie inside 60.5 and about 3700 outside 63.5, so both regions were
    // really visited.
    EXPECT_GT(inside, 10000);
    EXPECT_GT(outside, 2000);
}

TEST_F(Assets, ConsolePanelIsDarkAndQuietSoCyanTextReads) {
    Dds d = readDds(file("console.dds"));
    Rgba img = decodeDxt(&d.file[128], int(d.width), int(d.height), d.dxt1());
    double lum = 0, maxStep = 0;
    // Leaves out 8 texels along the border, so a frame around the panel does not count. It also
    // keeps x + 1 inside the image.
    for (int y = 8; y < img.h - 8; ++y)
        for (int x = 8; x < img.w - 8; ++x) {
            const auto& p = img.at(x, y);
            lum += 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
            // The largest jump between horizontal neighbours, in the channel where it is greatest.
            maxStep = std::max<double>(maxStep, colourDistance(p, img.at(x + 1, y)));
        }
    lum /= double(img.w - 16) * (img.h - 16);
    // Text (0.2, 0.8, 1.0) has luminance about 170; the panel stays far below.
    EXPECT_LT(lum, 40);
    EXPECT_LT(maxStep, 24);  // no pattern strong enough to fight the text
}

// Adds the decoded sky to the generated set. SetUp checks the layout before it decodes, because
// the decoder trusts the sizes it is given, and the tests then look colours up by direction
// through colourAlong or by slice through faces_.
class SkyCube : public Assets {
protected:
    void SetUp() override {
        Assets::SetUp();
        dds_ = readDds(file("sky.dds"));
        size_ = int(dds_.width);
        ASSERT_EQ(dds_.width, dds_.height);
        ASSERT_NE(dds_.caps2, 0u);
        // With more than one level viewerDataSize would double the size, and the slices would no
        // longer lie linearSize apart.
        ASSERT_LE(dds_.mipCount, 1u);
        ASSERT_EQ(dds_.linearSize, size_t(size_ / 4) * (size_ / 4) * (dds_.dxt1() ? 8 : 16));
        ASSERT_EQ(dds_.file.size(), 128 + dds_.viewerDataSize());
        // The six slices lie back to back after the header, so slice f starts at 128 + f *
        // linearSize and becomes faces_[f] in the order of Face.
        for (int f = 0; f < 6; ++f)
            faces_.push_back(decodeDxt(&dds_.file[128 + size_t(f) * dds_.linearSize], size_, size_, dds_.dxt1()));
    }
    const std::array<int, 4>& colourAlong(Dir d) const {
        Face f;
        double s, t;
        lookup(d, f, s, t);
        // s or t can be exactly 1 at the edge of a face, which would give the index size_, one
        // past the last texel.
        int i = std::min(size_ - 1, int(s * size_)), j = std::min(size_ - 1, int(t * size_));
        return faces_[f].at(i, j);
    }

    Dds dds_;
    int size_ = 0;
    std::vector<Rgba> faces_;
};

TEST_F(SkyCube, IsACompressedCubeWithTheAllFacesFlags) {
    EXPECT_TRUE(dds_.fourcc == 0x31545844u || dds_.fourcc == 0x35545844u);
    // 0x200 marks a cube map and the six bits from 0x400 to 0x8000 one face each, which together
    // make 0xFE00.
    EXPECT_EQ(dds_.caps2 & 0xFE00u, 0xFE00u);
    EXPECT_TRUE(dds_.caps & 0x8u);  // complex
}

// Face centres: the horizon faces show the fog colour (0.53, 0.75, 0.99)
// within 12/255 (the -X, +Z and -Z centres lie far from the sun), straight
// down is hazy grey-blue and straight up is deeper blue than the horizon.
TEST_F(SkyCube, FaceCentresShowHorizonZenithAndGround) {
    // The fog colour times 255, rounded down: 0.53, 0.75 and 0.99 give 135, 191 and 252.
    const std::array<int, 4> fog{135, 191, 252, 255};
    for (Face f : {NegX, PosZ, NegZ}) EXPECT_LE(colourDistance(colourAlong(texelDirection(f, size_ / 2, size_ / 2, size_)), fog), 12) << f;
    const auto& down = colourAlong({0, -1, 0});
    EXPECT_LE(colourDistance(down, {102, 120, 143, 255}), 12);
    const auto& up = faces_[PosY].at(size_ / 2, size_ / 2);
    EXPECT_LT(up[0], fog[0]);
    EXPECT_GT(up[2], up[0] + 40);
}

TEST_F(SkyCube, SunSitsOnThePositiveXSliceInTheSunDirection) {
    // x is the largest component, so by the lookup rules the sun's centre falls on the PosX slice.
    const Dir sun{0.8, 0.45, 0.35};
    const double len = std::sqrt(sun.x * sun.x + sun.y * sun.y + sun.z * sun.z);
    Dir sum{0, 0, 0};
    int count[6] = {};
    for (int f = 0; f < 6; ++f)
        for (int j = 0; j < size_; ++j)
            for (int i = 0; i < size_; ++i) {
                const auto& p = faces_[f].at(i, j);
                // A texel counts as sun when even its darkest channel reaches 235, which leaves
                // near-white ones. Sky blue fails on its red.
                if (std::min({p[0], p[1], p[2]}) < 235) continue;
                ++count[f];
                Dir d = texelDirection(Face(f), i, j, size_);
                double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                // Directions are brought to unit length before they are summed, so texels near the
                // corners of a face do not pull harder. The sum then points at the middle of the
                // disc.
                sum = {sum.x + d.x / l, sum.y + d.y / l, sum.z + d.z / l};
            }
    // Compares two truths for each slice: it has sun texels, and it is PosX. A bright cloud on
    // another slice fails as surely as a missing sun.
    for (int f = 0; f < 6; ++f) EXPECT_EQ(count[f] > 0, f == PosX) << "slice " << f << ": " << count[f];
    ASSERT_GT(count[PosX], 20);
    double l = std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
    double cosAngle = (sum.x * sun.x + sum.y * sun.y + sum.z * sun.z) / (l * len);
    // The cosine falls as the angle grows, so being above cos(1 degree), about 0.99985, means less
    // than one degree off.
    EXPECT_GT(cosAngle, std::cos(1.0 * M_PI / 180.0));
}

// Across every edge, the texel just over the border (found by the lookup
// rules) must match as closely as neighbours inside a face do; a face in the
// wrong slice or turned the wrong way breaks this where clouds cross.
TEST_F(SkyCube, FacesMeetWithoutSeams) {
    for (int f = 0; f < 6; ++f) {
        double across = 0, inside = 0;
        int n = 0;
        for (int e = 0; e < size_; ++e) {
            // For the top, bottom, left and right edge: a texel on the border, then its neighbour
            // one step inside.
            const int edges[4][4] = {{e, 0, e, 1}, {e, size_ - 1, e, size_ - 2}, {0, e, 1, e}, {size_ - 1, e, size_ - 2, e}};
            for (const auto& ed : edges) {
                Dir d = texelDirection(Face(f), ed[0], ed[1], size_);
                Dir in = texelDirection(Face(f), ed[2], ed[3], size_);
                // Steps outward by as much as the inner neighbour lies inward. On a face of 4
                // texels, -0.75 and -0.25 give -1.25, which exceeds the major axis of 1, so lookup
                // moves to the adjoining face.
                Dir out{2 * d.x - in.x, 2 * d.y - in.y, 2 * d.z - in.z};  // one texel beyond the edge
                const auto& here = faces_[f].at(ed[0], ed[1]);
                across += colourDistance(here, colourAlong(out));
                inside += colourDistance(here, faces_[f].at(ed[2], ed[3]));
                ++n;
            }
        }
        // The mean jump over the border may be half as large again as the one inside, plus 2
        // levels so that smooth faces have some room.
        EXPECT_LT(across / n, 1.5 * (inside / n) + 2.0) << "slice " << f;
    }
}

// ---- Fonts ----

struct Glf {
    int32_t width, height, first, last;
    struct Glyph {
        // Six floats, 24 bytes, in the order of the file. readGlf copies the records straight into
        // this struct, so its fields must not be reordered or added to.
        float dx, dy, tx1, ty1, tx2, ty2;
    };
    std::vector<Glyph> glyphs;
    Bytes atlas;  // luminance, alpha
    int alpha(int x, int y) const { return atlas[(size_t(y) * width + x) * 2 + 1]; }
};

Glf readGlf(const fs::path& p) {
    Bytes f = readBytes(p);
    Glf g{};
    EXPECT_GE(f.size(), 24u);
    if (f.size() < 24) return g;
    g.width = int32_t(u32(f, 4));
    g.height = int32_t(u32(f, 8));
    g.first = int32_t(u32(f, 12));
    g.last = int32_t(u32(f, 16));
    // Both ends are included: 32 to 126 makes 95 glyphs, whose records take 2280 bytes.
    size_t count = size_t(g.last - g.first + 1);
    EXPECT_EQ(f.size(), 24 + 24 * count + size_t(g.width) * g.height * 2) << p;
    // Returns with no glyphs when the size does not fit the header, so the copy below cannot run
    // past the file. The callers check the glyph table before they use it.
    if (f.size() != 24 + 24 * count + size_t(g.width) * g.height * 2) return g;
    g.glyphs.resize(count);
    std::memcpy(g.glyphs.data(), &f[24], 24 * count);
    g.atlas.assign(f.begin() + 24 + 24 * count, f.end());
    return g;
}

struct Rect {
    int x0, y0, x1, y1;
};
// Texel bounds with x1 and y1 just outside the glyph. Rounding is needed because a coordinate such
// as 37 / 256 times the width may come back slightly below the whole number.
Rect texelRect(const Glf& f, const Glf::Glyph& g) {
    return {int(std::lround(g.tx1 * f.width)), int(std::lround(g.ty1 * f.height)), int(std::lround(g.tx2 * f.width)),
            int(std::lround(g.ty2 * f.height))};
}

TEST_F(Assets, FontGlyphTablesMatchTheirAtlases) {
    for (const char* name : {"verdana.glf", "verdanasmall.glf"}) {
        SCOPED_TRACE(name);
        Glf f = readGlf(file(name));
        ASSERT_LE(f.first, 32);
        ASSERT_GE(f.last, 126);
        ASSERT_EQ(f.glyphs.size(), size_t(f.last - f.first + 1));
        const float line = f.glyphs[0].dy;
        std::vector<Rect> rects;
        for (int c = f.first; c <= f.last; ++c) {
            const Glf::Glyph& g = f.glyphs[size_t(c - f.first)];
            SCOPED_TRACE(c);
            EXPECT_EQ(g.dy, line);
            EXPECT_GT(g.dx, 0);
            EXPECT_TRUE(0 <= g.tx1 && g.tx1 < g.tx2 && g.tx2 <= 1 && 0 <= g.ty1 && g.ty1 < g.ty2 && g.ty2 <= 1);
            // The rectangle is exactly dx by dy texels, so glyphs keep their shape.
            EXPECT_NEAR((g.tx2 - g.tx1) * f.width, g.dx, 1e-3);
            EXPECT_NEAR((g.ty2 - g.ty1) * f.height, g.dy, 1e-3);
            Rect r = texelRect(f, g);
            int ink = 0;
            // The strongest alpha in the cell. A space must have none at all and printable
            // characters must have some, while other codes may be either.
            for (int y = r.y0; y < r.y1; ++y)
                for (int x = r.x0; x < r.x1; ++x) ink = std::max(ink, f.alpha(x, y));
            if (c == ' ') {
                EXPECT_EQ(ink, 0);
            } else if (c > 32 && c < 127) {
                EXPECT_GT(ink, 128);
            }
            // Two rectangles are apart when one ends before the other begins along x or y. The
            // ends are exclusive, so cells that share an edge pass.
            for (const Rect& o : rects)
                EXPECT_TRUE(r.x1 <= o.x0 || o.x1 <= r.x0 || r.y1 <= o.y0 || o.y1 <= r.y0) << "overlaps another glyph";
            rects.push_back(r);
        }
        for (size_t i = 0; i < f.atlas.size(); i += 2) ASSERT_EQ(f.atlas[i], 255);  // white; alpha carries the shape
    }
}

// Glyphs must come out upright with (tx1, ty1) at the top: a 'T' has its bar
// near the top of its cell, an underscore sits near the bottom.
TEST_F(Assets, FontGlyphsAreUprightAndSizedForTheOverlay) {
    for (const char* name : {"verdana.glf", "verdanasmall.glf"}) {
        SCOPED_TRACE(name);
        Glf f = readGlf(file(name));
        ASSERT_FALSE(f.glyphs.empty());
        // Finds the row of the cell with the most ink and gives its place as a fraction of the
        // height: row 3 of 30 is 0.1. On equal sums the upper row is kept.
        auto inkRow = [&](char c) {
            Rect r = texelRect(f, f.glyphs[size_t(c - f.first)]);
            int bestRow = -1, best = -1;
            for (int y = r.y0; y < r.y1; ++y) {
                int sum = 0;
                for (int x = r.x0; x < r.x1; ++x) sum += f.alpha(x, y);
                if (sum > best) best = sum, bestRow = y;
            }
            return double(bestRow - r.y0) / (r.y1 - r.y0);
        };
        EXPECT_LT(inkRow('T'), 0.4);
        EXPECT_GT(inkRow('_'), 0.6);
    }
    // Overlay text is about 15 pixels high on a 768-pixel window: the main
    // font is rasterised at roughly twice that, the small one near it.
    EXPECT_GE(readGlf(file("verdana.glf")).glyphs[0].dy, 24);
    float small = readGlf(file("verdanasmall.glf")).glyphs[0].dy;
    EXPECT_GE(small, 11);
    EXPECT_LE(small, 20);
}

// ---- Third-party readers ----

bool haveImageMagick() { return std::system("command -v identify >/dev/null 2>&1 && command -v convert >/dev/null 2>&1") == 0; }

// Collects standard output, so the commands add 2>&1 where an error message should be seen. It
// gives an empty string if the command could not be started.
std::string capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

TEST_F(Assets, ImageMagickReadsEveryTexture) {
    if (!haveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    struct Case {
        const char* name;
        const char* size;
        int frames;
    } cases[] = {{"test.tga", "1024x1024", 1},  {"blend.tga", "1024x1024", 1}, {"detail.tga", "256x256", 1},
                 {"normal.dds", "256x256", 1},  {"sphere.dds", "128x128", 1},  {"console.dds", "256x256", 1},
                 {"sky.dds", "512x512", 6}};
    for (const Case& c : cases) {
        std::string path = file(c.name).string();
        std::string id = capture("identify -format '%wx%h\\n' '" + path + "' 2>&1");
        // identify prints a line for each frame it finds, so only the first is compared with the
        // expected size.
        EXPECT_EQ(id.substr(0, id.find('\n')), c.size) << c.name << ": " << id;
        std::string frames = capture("convert '" + path + "' -format '%wx%h\\n' info: 2>&1");
        // convert writes one line per decoded frame, so the newlines count the frames. The sky
        // must give 6, one for each face.
        EXPECT_EQ(std::count(frames.begin(), frames.end(), '\n'), c.frames) << c.name << ": " << frames;
        EXPECT_EQ(frames.find("error"), std::string::npos) << frames;
    }
    // The colour map reads back the same way round as the viewer uploads it:
    // stored bottom-up, so once ImageMagick applies the origin it records as
    // orientation, its top row is texture row 0.
    std::string rgb = capture("convert '" + file("test.tga").string() + "' -auto-orient -depth 8 rgb:-");
    Rgba viewer = loadTgaAsViewer(readBytes(file("test.tga")));
    ASSERT_EQ(rgb.size(), viewer.px.size() * 3);
    size_t mismatches = 0;
    for (size_t i = 0; i < viewer.px.size(); ++i)
        for (int k = 0; k < 3; ++k) mismatches += uint8_t(rgb[3 * i + k]) != viewer.px[i][k];
    // Counted first and checked once, because 1024 x 1024 x 3 separate expectations would bury the
    // result when the image is flipped.
    EXPECT_EQ(mismatches, 0u);
}

// The contact sheet is a picture to look at, remade by every run: an older
// sheet under its name is replaced, anything but a regular file refused.
TEST(AssetsContactSheet, ReplacesAnOlderSheetAndNothingElse) {
    ASSERT_TRUE(fs::exists(generatorPath())) << "build the veln-assetgen target first: " << generatorPath();
    test::ScopedWorkDir work("assets_sheet");
    auto generate = [&](const std::string& sheet, std::string& err) {
        // The time limit turns a generator that blocks, as it would on opening the FIFO below,
        // into exit code 124 instead of a test that hangs.
        const std::string cmd = "timeout 120 '" + generatorPath().string() + "' --out '" +
                                (work.path() / "set").string() + "' --contact-sheet '" + sheet +
                                "' >/dev/null 2>err.txt";
        const int status = std::system(cmd.c_str());
        err = test::readFile("err.txt");
        // Unpacks the exit code, so that the refusal below can be told from other failures. Death
        // by a signal gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string err;
    // Not a picture at all, so readPngFile can succeed only if the file was really replaced.
    test::writeFile("sheet.png", "an older sheet");
    ASSERT_EQ(generate("sheet.png", err), 0) << err;
    int width = 0, height = 0;
    std::string rgb;
    ASSERT_TRUE(readPngFile("sheet.png", width, height, rgb));
    // The grey detail texture (third tile of the row under the sky) reads
    // back grey: the rows and channels are where the writer was told.
    const int detailLeft = 512, detailTop = 3 * 256 + 20 + 20;
    EXPECT_EQ(width, 1024);
    ASSERT_GE(height, detailTop + 256);
    for (int y = detailTop; y < detailTop + 256; y += 5)
        for (int x = detailLeft; x < detailLeft + 256; x += 3) {
            const char* p = &rgb[(size_t(y) * width + x) * 3];
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
        }

    // Opening a FIFO to write would wait for a reader; the sheet is never
    // written there.
    ASSERT_EQ(mkfifo("fifo.png", 0644), 0);
    // Exit code 1 is the generator's own refusal. A blocked open would have come back as 124.
    EXPECT_EQ(generate("fifo.png", err), 1);
    EXPECT_NE(err.find("veln-assetgen: cannot write contact sheet fifo.png: it is not a regular file"),
              std::string::npos)
        << err;
    EXPECT_TRUE(fs::is_fifo("fifo.png"));
}

// A run directory keeps what the generator wrote: prepare_rundir.sh runs it
// again only when a file it wrote is gone or changed, or its record is not
// one it wrote; each time the files are the generator's bytes.
TEST(AssetsRunDirectory, MadeOnceAndRemadeWhenAFileOrTheRecordChanged) {
    ASSERT_TRUE(fs::exists(generatorPath())) << "build the veln-assetgen target first: " << generatorPath();
    test::ScopedWorkDir work("assets_rundir");
    const fs::path run = work.path() / "run", reference = work.path() / "reference";
    // A direct run of the generator gives the bytes that the script's folder must match after
    // every step.
    ASSERT_EQ(runGenerator(reference), 0);
    auto prepare = [&] {
        const std::string cmd = "bash '" + (test::sourceDir() / "scripts/prepare_rundir.sh").string() + "' '" +
                                test::binaryDir().string() + "' '" + run.string() + "' >/dev/null 2>&1";
        return std::system(cmd.c_str());
    };
    // The modification times show whether the generator ran again, which the contents cannot,
    // since it writes the same bytes each time.
    auto stamps = [&] {
        std::vector<fs::file_time_type> times;
        for (const char* name : kAllFiles) times.push_back(fs::last_write_time(run / name));
        return times;
    };
    // Names the first file that differs, so the failure message points at it.
    auto sameAsReference = [&] {
        for (const char* name : kAllFiles)
            if (readBytes(run / name) != readBytes(reference / name)) return testing::AssertionFailure() << name;
        return testing::AssertionSuccess();
    };
    ASSERT_EQ(prepare(), 0);
    ASSERT_TRUE(sameAsReference());
    EXPECT_TRUE(fs::exists(run / "autoexec.csf")) << "the text data";
    const auto first = stamps();
    ASSERT_EQ(prepare(), 0);
    EXPECT_EQ(stamps(), first) << "the generator ran again with nothing changed";

    // The cases share one run directory and go in order. Each starts from the folder that the
    // previous case had the script repair.
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"a file removed", [&] { fs::remove(run / "sky.dds"); }},
        {"a file overwritten with bytes of its size",
         [&] { test::writeFile(run / "blend.tga", std::string(fs::file_size(run / "blend.tga"), 'x')); }},
        {"the record emptied", [&] { test::writeFile(run / ".assets", ""); }},
        {"the record naming a file elsewhere", [&] {
             std::string record = test::readFile(run / ".assets");
             // The real record is kept and one line is added, so the files all still match. It is
             // the foreign path alone that must cause the new run.
             test::writeFile(run / ".assets", record + "../outside 1:1\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = stamps();
        // Lets the clock move on, so that files written again get a later time even where the file
        // system stamps them coarsely.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.change();
        ASSERT_EQ(prepare(), 0);
        EXPECT_TRUE(sameAsReference());
        // Needed beside the byte comparison: when just the record was changed the files are right
        // all along, and only their times show that they were made again.
        EXPECT_NE(stamps(), before) << "not made again";
        const auto after = stamps();
        ASSERT_EQ(prepare(), 0);
        // A second call must leave the files alone, which shows that the repair also wrote a
        // record the script accepts.
        EXPECT_EQ(stamps(), after) << "made again with nothing changed";
    }
}

TEST(AssetsLarge, LargeFlagAddsThe4096Map) {
    ASSERT_TRUE(fs::exists(generatorPath())) << "build the veln-assetgen target first: " << generatorPath();
    test::ScopedWorkDir work("assets_large");
    ASSERT_EQ(runGenerator(work.path(), "--large"), 0);
    Bytes raw = readBytes(work.path() / "terrain4096.raw");
    // 4097 * 4097 * 2 is 33570818 bytes. The bounds that follow are those of the smaller maps,
    // without the one on the mean step.
    ASSERT_EQ(raw.size(), size_t(4097) * 4097 * 2);
    MapStats s = mapStats(raw, 4096);
    EXPECT_GT(s.range, 40000);
    EXPECT_GT(s.underwaterShare, 0.05);
    EXPECT_LT(s.underwaterShare, 0.35);
}

}  // namespace
