// Texture files: the readers on small files written here (and by ImageMagick
// when it is installed), and the manager's registry, messages and uploads in
// a real GL context.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/AvailableMemory.h"
#include "base/Dxt.h"
#include "console/Console.h"
#include "render/ImageFormats.h"
#include "render/MaterialManager.h"
// After render/GL.h (GLEW) above.
#include "support/AddressSpaceRoom.h"
#include "support/TestSupport.h"
#include "test_render_fixtures.h"
#include <GL/glu.h>

using namespace fixture;

namespace {

struct File {
    explicit File(const std::string& path) : f(std::fopen(path.c_str(), "rb")) {}
    ~File() {
        if (f) std::fclose(f);
    }
    FILE* f;
};

TgaResult tgaFrom(const std::string& bytes, TgaImage& image) {
    test::writeFile("t.tga", bytes);
    File file("t.tga");
    return readTga(file.f, image);
}

DdsResult ddsFrom(const std::string& bytes, DdsImage& image) {
    test::writeFile("t.dds", bytes);
    File file("t.dds");
    return readDds(file.f, image);
}

// Texel (x, y) of level 0 of `target` of the texture, as RGBA bytes.
std::vector<unsigned char> texel(GLenum bindTarget, GLenum target, GLuint texture, int x, int y, int width) {
    glBindTexture(bindTarget, texture);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<unsigned char> pixels(size_t(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(bindTarget, 0);
    // Leave GL as the bind cache believes it to be.
    glBindTexture(GL_TEXTURE_2D, MaterialManager::boundTextures()[0]);
    EXPECT_EQ(w, width);
    size_t at = (size_t(y) * w + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

using Rgba = std::vector<unsigned char>;

bool haveConvert() { return std::system("convert -version >/dev/null 2>&1") == 0; }

}  // namespace

TEST(TgaReader, DepthsSwapAndReverse) {
    test::ScopedWorkDir dir("tga");
    // 1 x 2 images: file row 0 is the bottom row and ends up last.
    struct Case {
        unsigned bits;
        std::string filePixels;
        GLenum format;
        std::string firstUploadedPixel;
    } cases[] = {
        {8, std::string("\x10\x20", 2), GL_LUMINANCE, "\x20"},
        {16, std::string("\x10\x11\x20\x21", 4), GL_LUMINANCE_ALPHA, "\x20\x21"},
        {24, std::string("\x01\x02\x03\x04\x05\x06", 6), GL_RGB, "\x06\x05\x04"},
        {32, std::string("\x01\x02\x03\x09\x04\x05\x06\x0a", 8), GL_RGBA, "\x06\x05\x04\x0a"},
    };
    for (const Case& c : cases) {
        TgaImage image;
        ASSERT_EQ(tgaFrom(tga(1, 2, c.bits, c.filePixels), image), TgaResult::Ok) << c.bits;
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.components, int(c.bits / 8));
        std::string first(image.pixels.begin(), image.pixels.begin() + image.components);
        EXPECT_EQ(first, c.firstUploadedPixel) << c.bits;
    }
}

namespace {

// A TGA of `type` with an ID field of `idLength` bytes and a colour map of
// `mapLength` entries of `mapBits` bits announced in its header; `rest`
// follows the header (ID field, colour map and pixels, as far as given).
std::string tgaOf(int type, int idLength, int mapType, int mapLength, int mapBits, unsigned width, unsigned height,
                  unsigned bits, const std::string& rest) {
    std::string out = tga(width, height, bits, "");
    out[0] = char(idLength);
    out[1] = char(mapType);
    out[2] = char(type);
    out[5] = char(mapLength & 0xff);
    out[6] = char(mapLength >> 8);
    out[7] = char(mapBits);
    return out + rest;
}

}  // namespace

// The header's image type, ID field and colour map are read: the image
// starts after the ID field and any colour map, and the kinds the reader
// cannot draw are refused, each with its own cause.
TEST(TgaReader, SkipsTheIdFieldAndColourMapAndRefusesWhatItCannotDraw) {
    test::ScopedWorkDir dir("tga-kinds");
    const std::string pixels("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12);  // 2 x 2, 24 bits
    struct Case {
        const char* what;
        std::string bytes;
        TgaResult result;
    } cases[] = {
        {"rle true colour", tgaOf(10, 0, 0, 0, 0, 2, 2, 24, pixels), TgaResult::RunLength},
        {"rle grey", tgaOf(11, 0, 0, 0, 0, 2, 2, 8, pixels), TgaResult::RunLength},
        {"rle colour-mapped", tgaOf(9, 0, 1, 2, 24, 2, 2, 8, pixels), TgaResult::RunLength},
        {"colour-mapped without map", tgaOf(1, 0, 0, 0, 0, 2, 2, 8, pixels), TgaResult::NoColourMap},
        {"colour-mapped, map of 0 entries", tgaOf(1, 0, 1, 0, 24, 2, 2, 8, pixels), TgaResult::NoColourMap},
        {"colour-mapped with map", tgaOf(1, 0, 1, 2, 24, 2, 2, 8, std::string(6, 'm') + "abcd"),
         TgaResult::ColourMapped},
        {"no image data", tgaOf(0, 0, 0, 0, 0, 2, 2, 24, pixels), TgaResult::BadImageType},
        {"type 33", tgaOf(33, 0, 0, 0, 0, 2, 2, 24, pixels), TgaResult::BadImageType},
        {"0 bits", tgaOf(2, 0, 0, 0, 0, 2, 2, 0, pixels), TgaResult::BadDepth},
        {"33 bits", tgaOf(2, 0, 0, 0, 0, 2, 2, 33, pixels), TgaResult::BadDepth},
        {"0 x 0", tgaOf(2, 0, 0, 0, 0, 0, 0, 24, pixels), TgaResult::ZeroSize},
        {"ID longer than the file", tgaOf(2, 200, 0, 0, 0, 2, 2, 24, pixels), TgaResult::LongId},
        {"ID then too little", tgaOf(2, 5, 0, 0, 0, 2, 2, 24, "idid!" + pixels.substr(1)), TgaResult::ShortData},
        {"map longer than the file", tgaOf(2, 0, 1, 1000, 24, 2, 2, 24, pixels), TgaResult::ShortData},
    };
    for (const Case& c : cases) {
        TgaImage image;
        EXPECT_EQ(tgaFrom(c.bytes, image), c.result) << c.what;
    }
    // An ID field and a colour map before true-colour pixels are skipped:
    // the first texel is the pixel data's, not the ID's.
    TgaImage image;
    ASSERT_EQ(tgaFrom(tgaOf(2, 5, 1, 3, 24, 2, 2, 24, "idid!" + std::string(9, 'm') + pixels), image), TgaResult::Ok);
    ASSERT_EQ(image.pixels.size(), 12u);
    // Bottom row first in the file: image row 0 is file row 1, BGR to RGB.
    EXPECT_EQ(Rgba(image.pixels.begin(), image.pixels.begin() + 3), Rgba({0x09, 0x08, 0x07}));
    EXPECT_EQ(Rgba(image.pixels.begin() + 6, image.pixels.begin() + 9), Rgba({0x03, 0x02, 0x01}));
    ASSERT_EQ(tgaFrom(tgaOf(3, 0, 0, 0, 0, 2, 2, 8, "abcd"), image), TgaResult::Ok);
    EXPECT_EQ(image.format, static_cast<GLenum>(GL_LUMINANCE));
}

TEST(TgaReader, RefusesBadFilesWithoutReadingPastThem) {
    test::ScopedWorkDir dir("tga");
    struct Case {
        const char* what;
        std::string bytes;
        TgaResult result;
    } cases[] = {
        {"empty", "", TgaResult::ShortHeader},
        {"header cut", tga(2, 2, 24, "").substr(0, 15), TgaResult::ShortHeader},
        {"zero width", tga(0, 2, 24, std::string(12, 'x')), TgaResult::ZeroSize},
        {"12 bits", tga(2, 2, 12, std::string(16, 'x')), TgaResult::BadDepth},
        {"15 bits", tga(2, 2, 15, std::string(16, 'x')), TgaResult::BadDepth},
        {"one byte short", tga(2, 2, 24, std::string(11, 'x')), TgaResult::ShortData},
        {"absurd size", tga(65535, 65535, 32, std::string(64, 'x')), TgaResult::ShortData},
    };
    for (const Case& c : cases) {
        TgaImage image;
        EXPECT_EQ(tgaFrom(c.bytes, image), c.result) << c.what;
    }
}

TEST(DdsReader, PlansOnlyUploadsTheFileHolds) {
    test::ScopedWorkDir dir("dds");
    const uint32_t dxt1 = fourCC("DXT1"), dxt5 = fourCC("DXT5");
    struct Case {
        const char* what;
        std::string bytes;
        DdsResult result;
        size_t uploads;
        unsigned missing;
    } cases[] = {
        {"short header", dds(4, 4, 1, dxt1, 0, 8, "").substr(0, 100), DdsResult::ShortHeader, 0, 0},
        {"wrong magic", "XDS " + dds(4, 4, 1, dxt1, 0, 8, dxt1Block(0)).substr(4), DdsResult::BadMagic, 0, 0},
        {"zero height", dds(4, 0, 1, dxt1, 0, 8, dxt1Block(0)), DdsResult::BadSize, 0, 0},
        {"dxt1 one level", dds(4, 4, 1, dxt1, 0, 8, dxt1Block(0)), DdsResult::Ok, 1, 0},
        {"dxt1 level 0 cut", dds(8, 8, 1, dxt1, 0, 32, dxt1Block(0)), DdsResult::ShortData, 0, 1},
        // Linear size 8 covers level 0 only; the 1x1 and 2x2 levels take a
        // whole block each and are read all the same.
        {"tiny mip chain", dds(4, 4, 3, dxt1, 0, 8, repeat(dxt1Block(0), 3)), DdsResult::Ok, 3, 0},
        {"mip chain cut", dds(4, 4, 3, dxt5, 0, 16, std::string(40, 'x')), DdsResult::Ok, 2, 1},
        {"more levels than sides", dds(4, 4, 9, dxt1, 0, 8, repeat(dxt1Block(0), 3)), DdsResult::Ok, 3, 0},
        // Uncompressed files keep the row pitch in the size field.
        {"uncompressed", dds(4, 4, 1, 0, 0, 16, std::string(64, 'x')), DdsResult::Ok, 1, 0},
        {"uncompressed cut", dds(4, 4, 1, 0, 0, 16, std::string(63, 'x')), DdsResult::ShortData, 0, 1},
        {"cube", dds(4, 4, 1, dxt1, 0xfe00, 8, repeat(dxt1Block(0), 6)), DdsResult::Ok, 6, 0},
        {"cube five faces", dds(4, 4, 1, dxt1, 0xfe00, 8, repeat(dxt1Block(0), 5)), DdsResult::ShortData, 5, 1},
        {"uncompressed cube", dds(1, 1, 1, 0, 0xfe00, 4, std::string(24, 'x')), DdsResult::Ok, 6, 0},
        {"unknown format", dds(4, 4, 1, fourCC("ATI2"), 0, 16, ""), DdsResult::Ok, 0, 0},
        // GL takes square cube faces only, all six.
        {"non-square cube", dds(8, 4, 1, dxt1, 0xfe00, 16, repeat(dxt1Block(0), 12)), DdsResult::BadCubeFaces, 0, 0},
        {"cube with two faces", dds(4, 4, 1, dxt1, 0x1600, 8, repeat(dxt1Block(0), 6)), DdsResult::BadCubeFaces, 0,
         0},
    };
    for (const Case& c : cases) {
        DdsImage image;
        EXPECT_EQ(ddsFrom(c.bytes, image), c.result) << c.what;
        if (c.result == DdsResult::Ok || c.result == DdsResult::ShortData) {
            EXPECT_EQ(image.uploads.size(), c.uploads) << c.what;
            EXPECT_EQ(image.missingLevels, c.missing) << c.what;
        }
        for (const DdsUpload& u : image.uploads) EXPECT_LE(u.offset + u.size, image.data.size()) << c.what;
    }
}

TEST(DdsReader, CubeFacesAreWholeMipChainsApart) {
    test::ScopedWorkDir dir("dds");
    DdsImage image;
    // 8 x 8 DXT1 with 4 levels: 32 + 8 + 8 + 8 bytes per face.
    ASSERT_EQ(ddsFrom(dds(8, 8, 4, fourCC("DXT1"), 0xfe00, 32, std::string(6 * 56, 'x')), image), DdsResult::Ok);
    ASSERT_EQ(image.uploads.size(), 6u);
    for (size_t face = 0; face < 6; face++) {
        EXPECT_EQ(image.uploads[face].target, ddsCubeFaceTargets[face]);
        EXPECT_EQ(image.uploads[face].offset, face * 56);
        EXPECT_EQ(image.uploads[face].size, 32u);
    }
}

class Textures : public ::testing::Test {
protected:
    void SetUp() override {
        VELN_REQUIRE_GL();
        MaterialManager::Init();
    }
};

// Blocks for each decoding mode, with the texels worked out by hand: ends
// widened by their high bits, steps of weight / 256 from the first end
// rounded down (85 and 170 for colours, 255 * k / 7 or 255 * k / 5 for
// alphas), the DXT1 midway colour rounded up.
TEST(DxtDecoder, EveryBlockMode) {
    auto bytes = [](std::initializer_list<int> list) {
        std::string out;
        for (int b : list) out += char(b);
        return out;
    };
    // Codes 0, 1, 2, 3 for texels 0 to 3, code 0 for the rest.
    const std::string firstFourCodes = bytes({0xe4, 0, 0, 0});
    struct Case {
        const char* what;
        DxtKind kind;
        std::string block;
        Rgba texels[4];  // texels 0 to 3
    } cases[] = {
        {"DXT1 four colours (red above blue)", DxtKind::Dxt1, bytes({0x00, 0xf8, 0x1f, 0x00}) + firstFourCodes,
         {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 84, 255}, {85, 0, 169, 255}}},
        {"DXT1 three colours and transparent black", DxtKind::Dxt1, bytes({0x1f, 0x00, 0x00, 0xf8}) + firstFourCodes,
         {{0, 0, 255, 255}, {255, 0, 0, 255}, {128, 0, 128, 255}, {0, 0, 0, 0}}},
        // 16 of 31 and 32 of 63 widen to 132 and 130, not 131 and 129.
        {"DXT1 ends widened by their high bits", DxtKind::Dxt1, bytes({0x10, 0x84, 0x00, 0x00}) + firstFourCodes,
         {{132, 130, 132, 255}, {0, 0, 0, 255}, {88, 86, 88, 255}, {44, 43, 44, 255}}},
        {"DXT3 four colours whatever the order, alpha nibbles", DxtKind::Dxt3,
         bytes({0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 0x1f, 0x00, 0x00, 0xf8}) + firstFourCodes,
         {{0, 0, 255, 0}, {255, 0, 0, 17}, {84, 0, 170, 34}, {169, 0, 85, 51}}},
        // Alpha codes 0 to 7 for texels 0 to 7: 0x688fac, 0xfac688 in little-endian order.
        {"DXT5 eight alphas", DxtKind::Dxt5,
         bytes({255, 0, 0x88, 0xc6, 0xfa, 0, 0, 0, 0x00, 0xf8, 0x1f, 0x00}) + firstFourCodes,
         {{255, 0, 0, 255}, {0, 0, 255, 0}, {170, 0, 84, 219}, {85, 0, 169, 183}}},
        {"DXT5 six alphas, then 0 and 255", DxtKind::Dxt5,
         bytes({0, 255, 0x88, 0xc6, 0xfa, 0, 0, 0, 0x00, 0xf8, 0x1f, 0x00}) + firstFourCodes,
         {{255, 0, 0, 0}, {0, 0, 255, 255}, {170, 0, 84, 50}, {85, 0, 169, 101}}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.block.size(), dxtLevelBytes(4, 4, c.kind)) << c.what;
        uint8_t rgba[16 * 4];
        decodeDxt(reinterpret_cast<const uint8_t*>(c.block.data()), 4, 4, c.kind, rgba);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Rgba(rgba + 4 * i, rgba + 4 * i + 4), c.texels[i]) << c.what << " texel " << i;
    }
    // The alphas of texels 4 to 7 in the eight- and six-step blocks.
    uint8_t rgba[16 * 4];
    decodeDxt(reinterpret_cast<const uint8_t*>(cases[4].block.data()), 4, 4, DxtKind::Dxt5, rgba);
    EXPECT_EQ(Rgba({rgba[19], rgba[23], rgba[27], rgba[31]}), Rgba({146, 110, 73, 37}));
    decodeDxt(reinterpret_cast<const uint8_t*>(cases[5].block.data()), 4, 4, DxtKind::Dxt5, rgba);
    EXPECT_EQ(Rgba({rgba[19], rgba[23], rgba[27], rgba[31]}), Rgba({152, 203, 0, 255}));
}

// Levels smaller than a block, and wider than one, write only their texels.
TEST(DxtDecoder, LevelsSmallerAndLargerThanABlock) {
    EXPECT_EQ(dxtLevelBytes(256, 256, DxtKind::Dxt1), 32768u);
    EXPECT_EQ(dxtLevelBytes(5, 3, DxtKind::Dxt1), 16u);
    EXPECT_EQ(dxtLevelBytes(1, 1, DxtKind::Dxt5), 16u);
    // Two blocks side by side, red and blue over black; texel codes 0, 1, 2, 3
    // in every row, so column 0 of a block is its first colour.
    const std::string rows(4, char(0xe4));
    const std::string blocks = std::string("\x00\xf8\x00\x00", 4) + rows + std::string("\x1f\x00\x00\x00", 4) + rows;
    std::vector<uint8_t> wide(5 * 3 * 4 + 4, 0xee);  // 5 x 3 texels and a guard
    decodeDxt(reinterpret_cast<const uint8_t*>(blocks.data()), 5, 3, DxtKind::Dxt1, wide.data());
    EXPECT_EQ(Rgba(&wide[4 * 4], &wide[4 * 4] + 4), Rgba({0, 0, 255, 255}));        // (4, 0): second block
    EXPECT_EQ(Rgba(&wide[2 * 5 * 4], &wide[2 * 5 * 4] + 4), Rgba({255, 0, 0, 255}));  // (0, 2)
    EXPECT_EQ(Rgba(&wide[(2 * 5 + 3) * 4], &wide[(2 * 5 + 3) * 4] + 4), Rgba({85, 0, 0, 255}));  // (3, 2)
    EXPECT_EQ(Rgba(wide.end() - 4, wide.end()), Rgba(4, 0xee));
    std::vector<uint8_t> tiny(2 * 2 * 4 + 4, 0xee);
    decodeDxt(reinterpret_cast<const uint8_t*>(blocks.data()), 2, 2, DxtKind::Dxt1, tiny.data());
    EXPECT_EQ(Rgba(tiny.begin(), tiny.begin() + 4), Rgba({255, 0, 0, 255}));
    EXPECT_EQ(Rgba(tiny.end() - 4, tiny.end()), Rgba(4, 0xee));
}

TEST_F(Textures, LoadMessagesAndRegistry) {
    test::ScopedWorkDir dir("tex");
    test::writeFile("image.TGA", tga(2, 2, 24, std::string(12, 'x')));
    test::writeFile("x", "");
    test::writeFile("short.tga", tga(2, 2, 24, "").substr(0, 10));
    test::writeFile("depth12.tga", tga(2, 2, 12, std::string(16, 'x')));
    test::writeFile("short.dds", "DDS ");
    test::writeFile("magic.dds", "DDX " + dds(4, 4, 1, fourCC("DXT1"), 0, 8, dxt1Block(0)).substr(4));
    test::writeFile("cut.dds", dds(8, 8, 1, fourCC("DXT1"), 0, 32, dxt1Block(0)));
    test::writeFile("cubecut.dds", dds(4, 4, 1, fourCC("DXT1"), 0xfe00, 8, repeat(dxt1Block(0), 5)));
    test::writeFile("mipcut.dds", dds(8, 8, 4, fourCC("DXT1"), 0, 32, std::string(40, 'x')));
    test::writeFile("pitch.dds", dds(4, 4, 1, 0, 0, 16, std::string(64, 'x')));
    test::writeFile("unknown.dds", dds(4, 4, 1, fourCC("ATI2"), 0, 16, std::string(16, 'x')));
    test::writeFile("good.tga", tga(2, 2, 32, std::string(16, 'x')));
    test::writeFile("cut.tga", tga(2, 2, 24, std::string(11, 'x')));
    test::writeFile("rle.tga", tgaOf(10, 0, 0, 0, 0, 2, 2, 24, std::string(12, 'x')));
    test::writeFile("nomap.tga", tgaOf(1, 0, 0, 0, 0, 2, 2, 8, "abcd"));
    test::writeFile("mapped.tga", tgaOf(1, 0, 1, 2, 24, 2, 2, 8, std::string(6, 'm') + "abcd"));
    test::writeFile("depth15.tga", tga(2, 2, 15, std::string(16, 'x')));
    test::writeFile("depth0.tga", tga(2, 2, 0, std::string(16, 'x')));
    test::writeFile("depth33.tga", tga(2, 2, 33, std::string(16, 'x')));
    test::writeFile("longid.tga", tgaOf(2, 255, 0, 0, 0, 2, 2, 24, std::string(12, 'x')));
    test::writeFile("empty.tga", tga(0, 0, 24, ""));
    test::writeFile("type0.tga", tgaOf(0, 0, 0, 0, 0, 2, 2, 24, std::string(12, 'x')));
    test::writeFile("withid.tga", tgaOf(2, 7, 0, 0, 0, 2, 2, 24, "made by" + std::string(12, 'x')));
    struct Case {
        const char* file;
        bool loads;
        std::vector<std::string> lines;
    } cases[] = {
        {"cut.tga", false, {"ERROR: TGA file too short for its image", "ERROR: Loading Texture cut.tga failed"}},
        {"rle.tga", false,
         {"ERROR: TGA image is run-length encoded (RLE), which is not supported",
          "ERROR: Loading Texture rle.tga failed"}},
        {"nomap.tga", false,
         {"ERROR: TGA image is colour-mapped but holds no colour map", "ERROR: Loading Texture nomap.tga failed"}},
        {"mapped.tga", false,
         {"ERROR: TGA colour-mapped images are not supported", "ERROR: Loading Texture mapped.tga failed"}},
        {"depth15.tga", false,
         {"ERROR: TGA depth of 15 bits per pixel not supported (8, 16, 24 or 32)",
          "ERROR: Loading Texture depth15.tga failed"}},
        {"depth0.tga", false,
         {"ERROR: TGA depth of 0 bits per pixel not supported (8, 16, 24 or 32)",
          "ERROR: Loading Texture depth0.tga failed"}},
        {"depth33.tga", false,
         {"ERROR: TGA depth of 33 bits per pixel not supported (8, 16, 24 or 32)",
          "ERROR: Loading Texture depth33.tga failed"}},
        {"longid.tga", false,
         {"ERROR: TGA image ID field runs past the end of the file", "ERROR: Loading Texture longid.tga failed"}},
        {"empty.tga", false, {"ERROR: TGA image is 0 x 0 pixels: no image", "ERROR: Loading Texture empty.tga failed"}},
        {"type0.tga", false,
         {"ERROR: TGA image type 0 not supported (2, true colour, or 3, grey, uncompressed)",
          "ERROR: Loading Texture type0.tga failed"}},
        {"withid.tga", true, {}},
        {"missing.tga", false, {"ERROR: Opening file missing.tga failed"}},
        {"image.TGA", false, {"ERROR: Unknown file extension: image.TGA", "ERROR: Loading Texture image.TGA failed"}},
        {"x", false, {"ERROR: Unknown file extension: x", "ERROR: Loading Texture x failed"}},
        {"short.tga", false, {"ERROR: TGA file too short for its header", "ERROR: Loading Texture short.tga failed"}},
        {"depth12.tga", false,
         {"ERROR: TGA depth of 12 bits per pixel not supported (8, 16, 24 or 32)",
          "ERROR: Loading Texture depth12.tga failed"}},
        {"short.dds", false, {"ERROR: DDS file too short for its header", "ERROR: Loading Texture short.dds failed"}},
        {"magic.dds", false, {"ERROR: Not a DDS file", "ERROR: Loading Texture magic.dds failed"}},
        {"cut.dds", false, {"ERROR: DDS file too short for its image", "ERROR: Loading Texture cut.dds failed"}},
        {"cubecut.dds", false,
         {"ERROR: DDS file too short for its image", "ERROR: Loading Texture cubecut.dds failed"}},
        {"mipcut.dds", true, {"ERROR: DDS file too short for its mip levels"}},
        {"pitch.dds", true, {}},
        {"unknown.dds", true, {"ERROR: Unknown format!"}},
        {"good.tga", true, {}},
    };
    for (const Case& c : cases) {
        test::markLog();
        GLuint texture = MaterialManager::LoadTexture(c.file, false, GL_CLAMP_TO_EDGE);
        EXPECT_EQ(texture != 0, c.loads) << c.file;
        EXPECT_EQ(test::linesSinceMark(), c.lines) << c.file;
        EXPECT_EQ(MaterialManager::textures().count(c.file), c.loads ? 1u : 0u) << c.file;
        if (c.loads) {
            EXPECT_EQ(MaterialManager::boundTextures()[0], texture) << c.file;
        }
    }
    // A failed load is retried and reported again.
    test::markLog();
    EXPECT_EQ(MaterialManager::LoadTexture("short.tga", false, GL_REPEAT), 0u);
    EXPECT_EQ(test::linesSinceMark().size(), 2u);  // the cause and the loading line
}

// Refused before a texture is made: the wrong kind for the caller, a side
// beyond the driver's largest texture, a load that would not fit in the
// memory left. The last two are told from the header alone: each of those
// files holds nothing more and would be cut short if it were read.
TEST_F(Textures, RefusedBeforeATextureIsMade) {
    test::ScopedWorkDir dir("tex");
    GLint largest = 0, largestCube = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &largestCube);
    ASSERT_LT(largest, 65535);
    const unsigned tooWide = unsigned(largest) * 2, tooWideCube = unsigned(largestCube) * 2;
    test::writeFile("flat.dds", dds(4, 4, 1, fourCC("DXT1"), 0, 8, dxt1Block(0)));
    test::writeFile("cube.dds", dds(4, 4, 1, fourCC("DXT1"), 0xfe00, 8, repeat(dxt1Block(0), 6)));
    test::writeFile("flat.tga", tga(2, 2, 24, std::string(12, 'x')));
    test::writeFile("wide.tga", tga(uint16_t(std::min(tooWide, 65535u)), 4, 32, ""));
    test::writeFile("wide.dds", dds(tooWide, 4, 1, fourCC("DXT1"), 0, 8, ""));
    test::writeFile("widecube.dds", dds(tooWideCube, tooWideCube, 1, fourCC("DXT1"), 0xfe00, 8, ""));
    // 8192 x 8192 at 32 bits: over a gigabyte with the mipmaps.
    test::writeFile("large.tga", tga(8192, 8192, 32, ""));
    using MaterialManager::TextureKind;
    auto sizeLine = [](const char* file, unsigned w, unsigned h, GLint most) {
        return "ERROR: " + std::string(file) + " is " + std::to_string(w) + " x " + std::to_string(h) +
               ", larger than the largest texture (" + std::to_string(most) + ") here";
    };
    struct Case {
        const char* file;
        TextureKind kind;
        std::string line;
    } cases[] = {
        {"flat.dds", TextureKind::Cube, "ERROR: flat.dds holds a 2D texture, a cube map is needed"},
        {"flat.tga", TextureKind::Cube, "ERROR: flat.tga holds a 2D texture, a cube map is needed"},
        {"cube.dds", TextureKind::Flat, "ERROR: cube.dds holds a cube map, a 2D texture is needed"},
        {"wide.tga", TextureKind::Any, sizeLine("wide.tga", std::min(tooWide, 65535u), 4, largest)},
        {"wide.dds", TextureKind::Flat, sizeLine("wide.dds", tooWide, 4, largest)},
        {"widecube.dds", TextureKind::Cube, sizeLine("widecube.dds", tooWideCube, tooWideCube, largestCube)},
    };
    GLuint before = 0;
    glGenTextures(1, &before);
    for (const Case& c : cases) {
        test::markLog();
        EXPECT_EQ(MaterialManager::LoadTexture(c.file, false, GL_CLAMP_TO_EDGE, c.kind), 0u) << c.file;
        EXPECT_EQ(test::linesSinceMark(),
                  (std::vector<std::string>{c.line, "ERROR: Loading Texture " + std::string(c.file) + " failed"}))
            << c.file;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.file;
    }
    // No texture name was taken on the way.
    GLuint after = 0;
    glGenTextures(1, &after);
    EXPECT_EQ(after, before + 1);
    glDeleteTextures(1, &before);
    glDeleteTextures(1, &after);

    // The memory left is read from the files the memory check reads.
    const MemoryFiles saved = memoryFiles();
    memoryFiles().meminfo = dir.path() / "meminfo";
    memoryFiles().ownCgroups = dir.path() / "no-cgroup";
    test::writeFile(memoryFiles().meminfo, "MemAvailable: 262144 kB\n");  // 256 MB
    test::markLog();
    EXPECT_EQ(MaterialManager::LoadTexture("large.tga", false, GL_CLAMP_TO_EDGE), 0u);
    memoryFiles() = saved;
    EXPECT_EQ(test::linesSinceMark(),
              (std::vector<std::string>{"ERROR: Not enough memory to load large.tga (8192 x 8192)!",
                                        "ERROR: Loading Texture large.tga failed"}));
}

// The load reports how far it has come, for the window to show a large one.
TEST_F(Textures, LoadsReportTheirProgress) {
    test::ScopedWorkDir dir("tex");
    test::writeFile("progress.tga", tga(2, 2, 24, std::string(12, 'x')));
    test::writeFile("progress.dds", dds(4, 4, 1, fourCC("DXT1"), 0, 8, dxt1Block(0)));
    static std::vector<float> heard;
    heard.clear();
    MaterialManager::SetLoadProgressHook([](float fraction) { heard.push_back(fraction); });
    EXPECT_NE(MaterialManager::LoadTexture("progress.tga", false, GL_CLAMP_TO_EDGE), 0u);
    EXPECT_NE(MaterialManager::LoadTexture("progress.dds", false, GL_CLAMP_TO_EDGE), 0u);
    MaterialManager::SetLoadProgressHook(nullptr);
    EXPECT_EQ(heard, (std::vector<float>{0, 0.5f, 0, 0.5f}));
}

namespace {

using test::kSanitized;
using test::AddressSpaceRoom;

}  // namespace

// The memory check is an estimate and the driver allocates the texels on its
// own. With room to read the file but not for the driver's copy, the upload
// fails (GL_OUT_OF_MEMORY, or GLU out of memory): a failed load with the
// memory line, no texture kept, no GL error left. With room, the same file
// loads. A TGA file without mipmaps goes to its texture block by block and
// is never held whole: it gets only the room the other file has left once
// read.
TEST_F(Textures, AnUploadTheDriverHasNoRoomForIsAFailedLoad) {
    if (kSanitized) GTEST_SKIP() << "address-space limits do not hold under the address sanitizer";
    test::ScopedWorkDir dir("tex");
    // Large enough that the driver's copy cannot come from memory the
    // process has mapped already and freed.
    const unsigned side = 4096;
    const size_t bytes = size_t(side) * side * 4;
    test::writeFile("big.tga", tga(side, side, 32, std::string(bytes, 'x')));
    test::writeFile("big.dds", dds(side, side, 1, 0, 0, side * side, std::string(bytes, 'x')));
    for (const std::string file : {"big.tga", "big.dds"}) {
        SCOPED_TRACE(file);
        GLuint before = 0;
        glGenTextures(1, &before);
        test::markLog();
        GLuint texture = 0;
        {
            // The check counts the address-space limit too; told that
            // nothing is mapped yet, it lets the load start, and the
            // driver's allocation is what fails.
            const MemoryFiles saved = memoryFiles();
            memoryFiles().ownStatus = dir.path() / "status";
            test::writeFile(memoryFiles().ownStatus, "VmSize:\t       0 kB\n");
            AddressSpaceRoom room(file == "big.tga" ? (4u << 20) : bytes + (4u << 20));
            ASSERT_TRUE(room.active());
            texture = MaterialManager::LoadTexture(file.c_str(), false, GL_CLAMP_TO_EDGE);
            memoryFiles() = saved;
        }
        EXPECT_EQ(texture, 0u);
        EXPECT_EQ(test::linesSinceMark(), (std::vector<std::string>{"ERROR: Not enough memory to load " + file + "!",
                                                                    "ERROR: Loading Texture " + file + " failed"}));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(MaterialManager::textures().count(file), 0u);
        // The name the load took (the next one) was given back.
        EXPECT_FALSE(glIsTexture(before + 1));
        glDeleteTextures(1, &before);

        texture = MaterialManager::LoadTexture(file.c_str(), false, GL_CLAMP_TO_EDGE);
        EXPECT_NE(texture, 0u);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        MaterialManager::UnloadTexture(texture);
    }
}

TEST_F(Textures, SecondLoadComesFromTheRegistry) {
    test::ScopedWorkDir dir("tex");
    test::writeFile("console.dds", dds(4, 4, 1, 0, 0, 16, std::string(64, '\x40')));
    GLuint first = MaterialManager::LoadTexture("console.dds", false, GL_CLAMP_TO_EDGE);
    ASSERT_NE(first, 0u);
    std::filesystem::remove("console.dds");
    test::markLog();
    EXPECT_EQ(MaterialManager::LoadTexture("console.dds", true, GL_REPEAT), first);
    EXPECT_TRUE(test::linesSinceMark().empty());
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    MaterialManager::UnloadTexture(first);
}

TEST_F(Textures, TgaPixelsReachTheTexture) {
    test::ScopedWorkDir dir("tex");
    // 2 x 2, 24 bits; the file's first pixel (B, G, R) = (1, 2, 3) lands in
    // the last row of the texture as (R, G, B) = (3, 2, 1).
    test::writeFile("a.tga", tga(2, 2, 24, std::string("\x01\x02\x03\x10\x20\x30\x40\x50\x60\x70\x80\x90", 12)));
    test::writeFile("l.tga", tga(2, 2, 8, std::string("\x11\x22\x33\x44", 4)));
    test::writeFile("la.tga", tga(2, 2, 16, std::string("\x11\x01\x22\x02\x33\x03\x44\x04", 8)));
    test::writeFile("odd.tga", tga(3, 1, 24, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9)));
    struct Case {
        const char* file;
        int x, y, width;
        Rgba expected;
    } cases[] = {
        {"a.tga", 0, 1, 2, {3, 2, 1, 255}},
        {"a.tga", 0, 0, 2, {0x60, 0x50, 0x40, 255}},
        {"l.tga", 0, 1, 2, {0x11, 0, 0, 255}},  // luminance reads back as red
        {"la.tga", 1, 0, 2, {0x44, 0, 0, 0x04}},
    };
    for (const Case& c : cases) {
        GLuint texture = MaterialManager::LoadTexture(c.file, true, GL_REPEAT);
        ASSERT_NE(texture, 0u) << c.file;
        EXPECT_EQ(texel(GL_TEXTURE_2D, GL_TEXTURE_2D, texture, c.x, c.y, c.width), c.expected) << c.file;
    }
    // An odd width with three bytes a pixel still loads (rescaled by GLU).
    EXPECT_NE(MaterialManager::LoadTexture("odd.tga", false, GL_REPEAT), 0u);
}

TEST_F(Textures, Dxt1MipChainLevelSizes) {
    test::ScopedWorkDir dir("tex");
    test::writeFile("big.dds", dds(256, 256, 9, fourCC("DXT1"), 0, 32768, std::string(65536, '\0')));
    GLuint texture = MaterialManager::LoadTexture("big.dds", false, GL_CLAMP_TO_EDGE);
    ASSERT_NE(texture, 0u);
    const GLint expected[] = {32768, 8192, 2048, 512, 128, 32, 8, 8, 8};
    for (int level = 0; level < 9; level++) {
        GLint size = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
        EXPECT_EQ(size, expected[level]) << level;
    }
}

TEST_F(Textures, CubeMapFacesInFileOrder) {
    test::ScopedWorkDir dir("tex");
    // Uncompressed 2 x 2 faces (BGRA) and 4 x 4 DXT1 faces, each with two
    // mip levels; slice k of both must land on the same face.
    const char bgra[6][5] = {"\x00\x00\xff\xff", "\x00\xff\x00\xff", "\xff\x00\x00\xff",
                             "\x00\xff\xff\xff", "\xff\x00\xff\xff", "\xff\xff\x00\xff"};
    const uint16_t rgb565[6] = {0xf800, 0x07e0, 0x001f, 0xffe0, 0xf81f, 0x07ff};
    std::string flat, compressed;
    for (int face = 0; face < 6; face++) {
        flat += repeat(std::string(bgra[face], 4), 4) + std::string(4, '\x7f');
        compressed += dxt1Block(rgb565[face]) + dxt1Block(0);
    }
    test::writeFile("flat.dds", dds(2, 2, 2, 0, 0xfe00, 8, flat));
    test::writeFile("dxt.dds", dds(4, 4, 2, fourCC("DXT1"), 0xfe00, 8, compressed));
    GLuint flatCube = MaterialManager::LoadTexture("flat.dds", false, GL_CLAMP_TO_EDGE);
    GLuint dxtCube = MaterialManager::LoadTexture("dxt.dds", false, GL_CLAMP_TO_EDGE);
    ASSERT_NE(flatCube, 0u);
    ASSERT_NE(dxtCube, 0u);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP_ARB));
    const Rgba colour[6] = {{255, 0, 0, 255}, {0, 255, 0, 255},   {0, 0, 255, 255},
                            {255, 255, 0, 255}, {255, 0, 255, 255}, {0, 255, 255, 255}};
    const GLenum order[6] = {GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_Z,
                             GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z,
                             GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_TEXTURE_CUBE_MAP_POSITIVE_Y};
    for (int face = 0; face < 6; face++) {
        EXPECT_EQ(texel(GL_TEXTURE_CUBE_MAP, order[face], flatCube, 1, 1, 2), colour[face]) << face;
        EXPECT_EQ(texel(GL_TEXTURE_CUBE_MAP, order[face], dxtCube, 0, 0, 4), colour[face]) << face;
    }
}

TEST_F(Textures, FilesWrittenByImageMagick) {
    if (!haveConvert()) GTEST_SKIP() << "ImageMagick convert not installed";
    test::ScopedWorkDir dir("tex");
    struct Case {
        const char* file;
        const char* options;
        Rgba expected;
        int tolerance;
    } cases[] = {
        {"im24.tga", "-size 8x8 xc:'rgb(200,100,50)' -type TrueColor", {200, 100, 50, 255}, 0},
        {"im32.tga", "-size 8x8 xc:'rgba(200,100,50,0.5)' -type TrueColorAlpha", {200, 100, 50, 128}, 1},
        {"im8.tga", "-size 8x8 xc:'gray(40%)' -type Grayscale", {102, 0, 0, 255}, 0},
        {"dxt1.dds", "-size 16x16 xc:red -define dds:compression=dxt1", {255, 0, 0, 255}, 8},
        {"dxt5.dds", "-size 16x16 xc:blue -define dds:compression=dxt5", {0, 0, 255, 255}, 8},
        {"nomips.dds", "-size 8x8 xc:lime -define dds:compression=dxt1 -define dds:mipmaps=0", {0, 255, 0, 255}, 8},
    };
    for (const Case& c : cases) {
        std::string command = std::string("convert ") + c.options + " " + c.file + " 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        test::markLog();
        GLuint texture = MaterialManager::LoadTexture(c.file, false, GL_CLAMP_TO_EDGE);
        ASSERT_NE(texture, 0u) << c.file;
        EXPECT_TRUE(test::linesSinceMark().empty()) << c.file;
        GLint width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        Rgba got = texel(GL_TEXTURE_2D, GL_TEXTURE_2D, texture, 1, 1, width);
        for (int i = 0; i < 4; i++) EXPECT_NEAR(got[i], c.expected[i], c.tolerance) << c.file << " " << i;
    }
}

TEST_F(Textures, InvalidUnitIsReportedAndNothingBound) {
    test::ScopedWorkDir dir("tex");
    test::writeFile("a.tga", tga(2, 2, 8, "abcd"));
    GLuint texture = MaterialManager::LoadTexture("a.tga", false, GL_REPEAT);
    unsigned max = MaterialManager::maxTextureUnits();
    ASSERT_GT(max, 0u);
    std::vector<GLuint> before = MaterialManager::boundTextures();
    struct Case {
        GLuint texture;
        std::string name;
    } cases[] = {{texture, "a.tga"}, {12345, "(unregistered)"}};
    for (const Case& c : cases) {
        test::markLog();
        MaterialManager::BindTexture(max, c.texture);
        std::string expected = "ERROR: Invalid Texture Unit (Texture " + c.name + " [" + std::to_string(c.texture) +
                               "] to unit " + std::to_string(max) + " (max " + std::to_string(max - 1) + ")";
        EXPECT_EQ(test::linesSinceMark(), std::vector<std::string>{expected});
        EXPECT_EQ(MaterialManager::boundTextures(), before);
    }
}

TEST_F(Textures, UnloadTextureAndUnloadAll) {
    test::ScopedWorkDir dir("tex");
    test::writeFile("a.tga", tga(2, 2, 8, "abcd"));
    test::writeFile("b.tga", tga(2, 2, 8, "abcd"));
    GLuint a = MaterialManager::LoadTexture("a.tga", false, GL_REPEAT);
    MaterialManager::BindTexture(2, a);
    MaterialManager::UnloadTexture(0);
    MaterialManager::UnloadTexture(a + 1000);
    EXPECT_TRUE(glIsTexture(a));
    MaterialManager::UnloadTexture(a);
    EXPECT_FALSE(glIsTexture(a));
    EXPECT_EQ(MaterialManager::textures().count("a.tga"), 0u);
    // The deleted name no longer counts as bound on any unit.
    EXPECT_EQ(MaterialManager::boundTextures()[0], 0u);
    EXPECT_EQ(MaterialManager::boundTextures()[2], 0u);

    GLuint b = MaterialManager::LoadTexture("b.tga", false, GL_REPEAT);
    ASSERT_NE(b, 0u);
    MaterialManager::UnloadAll();
    EXPECT_FALSE(glIsTexture(b));
    EXPECT_TRUE(MaterialManager::textures().empty());
    EXPECT_TRUE(MaterialManager::programs().empty());
    EXPECT_TRUE(MaterialManager::boundTextures().empty());
    EXPECT_EQ(MaterialManager::maxTextureUnits(), 0u);
    MaterialManager::Init();
    EXPECT_EQ(MaterialManager::boundTextures().size(), MaterialManager::maxTextureUnits());
}

namespace {

// Every texel of `level` as the rasteriser samples it: the level drawn one
// texel to a pixel, nearest filtering, into an RGBA framebuffer object.
Rgba sampledTexels(GLuint texture, int level) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, level);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    GLuint target = 0, framebuffer = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));

    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glViewport(0, 0, w, h);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(-1, -1);
    glTexCoord2f(1, 0), glVertex2f(1, -1);
    glTexCoord2f(1, 1), glVertex2f(1, 1);
    glTexCoord2f(0, 1), glVertex2f(-1, 1);
    glEnd();
    Rgba pixels(size_t(w) * size_t(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
    // Leave GL as the bind cache believes it to be.
    glBindTexture(GL_TEXTURE_2D, MaterialManager::boundTextures()[0]);
    return pixels;
}

GLint levelParameter(GLenum bindTarget, GLenum target, GLuint texture, GLenum name) {
    glBindTexture(bindTarget, texture);
    GLint value = 0;
    glGetTexLevelParameteriv(target, 0, name, &value);
    glBindTexture(bindTarget, 0);
    glBindTexture(GL_TEXTURE_2D, MaterialManager::boundTextures()[0]);
    return value;
}

}  // namespace

// Four-byte storage must give the texels the rasteriser samples from the file
// as it is: random DXT blocks of every kind over two levels, grey TGAs. A cube
// map's faces are all decoded as well.
TEST_F(Textures, FourByteStorageKeepsEveryTexel) {
    test::ScopedWorkDir dir("tex");
    std::mt19937 random(20261216);
    auto noise = [&](size_t n) {
        std::string out(n, '\0');
        for (char& c : out) c = char(random() & 0xff);
        return out;
    };
    struct Case {
        const char* file;
        std::string bytes;
        int levels;
    } cases[] = {
        {"dxt1.dds", dds(64, 64, 2, fourCC("DXT1"), 0, 2048, noise(2048 + 512)), 2},
        {"dxt3.dds", dds(64, 32, 3, fourCC("DXT3"), 0, 2048, noise(2048 + 512 + 128)), 3},
        {"dxt5.dds", dds(12, 8, 4, fourCC("DXT5"), 0, 96, noise(96 + 32 + 16 + 16)), 4},
        {"cube.dds", dds(8, 8, 1, fourCC("DXT1"), 0xfe00, 32, noise(6 * 32)), 0},
        {"grey.tga", tga(3, 2, 8, noise(6)), 1},
        {"greyalpha.tga", tga(2, 2, 16, noise(8)), 1},
    };
    const GLenum faces[6] = {GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
                             GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y,
                             GL_TEXTURE_CUBE_MAP_POSITIVE_Z, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z};
    for (const Case& c : cases) {
        const std::string copy = std::string("four-") + c.file;
        test::writeFile(c.file, c.bytes);
        test::writeFile(copy, c.bytes);
        GLuint stored = MaterialManager::LoadTexture(c.file, false, GL_REPEAT);
        GLuint fourBytes = MaterialManager::LoadTexture(copy.c_str(), false, GL_REPEAT,
                                                        MaterialManager::TextureKind::Any,
                                                        MaterialManager::TexelStorage::FourBytes);
        ASSERT_NE(stored, 0u) << c.file;
        ASSERT_NE(fourBytes, 0u) << c.file;
        const bool cube = c.levels == 0;
        for (int face = 0; face < (cube ? 6 : 1); ++face) {
            const GLenum bind = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, target = cube ? faces[face] : bind;
            EXPECT_EQ(levelParameter(bind, target, fourBytes, GL_TEXTURE_COMPRESSED), GL_FALSE) << c.file;
            EXPECT_EQ(levelParameter(bind, target, fourBytes, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8) << c.file;
        }
        for (int level = 0; level < c.levels; ++level)
            EXPECT_EQ(sampledTexels(fourBytes, level), sampledTexels(stored, level)) << c.file << " level " << level;
    }
}

// The mip chain's box filter, texel for texel as gluBuild2DMipmaps halves
// unsigned bytes: 2 x 2 means rounded to nearest, and once one side is 1
// the means of pairs rounded down.
TEST(MipChain, HalvesAsGluDoes) {
    // 4 x 2, two bytes a texel: two 2 x 2 blocks.
    const unsigned char square[] = {0, 10, 1, 20, 2,   30, 3,   40,  //
                                    1, 11, 1, 21, 255, 31, 254, 41};
    unsigned char half[4] = {};
    halveImage(square, 4, 2, 2, half);
    // (0 + 1 + 1 + 1 + 2) / 4 = 1, (10 + 20 + 11 + 21 + 2) / 4 = 16,
    // (2 + 3 + 255 + 254 + 2) / 4 = 129, (30 + 40 + 31 + 41 + 2) / 4 = 36.
    EXPECT_EQ(std::vector<unsigned char>(half, half + 4), (std::vector<unsigned char>{1, 16, 129, 36}));

    // A row and a column of one-byte texels: pairs, rounded down.
    const unsigned char line[] = {1, 2, 255, 254, 7, 7, 0, 1};
    unsigned char row[4] = {}, column[4] = {};
    halveImage(line, 8, 1, 1, row);
    halveImage(line, 1, 8, 1, column);
    EXPECT_EQ(std::vector<unsigned char>(row, row + 4), (std::vector<unsigned char>{1, 254, 7, 0}));
    EXPECT_EQ(std::vector<unsigned char>(column, column + 4), (std::vector<unsigned char>{1, 254, 7, 0}));

    // Three bytes a texel, 2 x 2 to 1 x 1.
    const unsigned char rgb[] = {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33};
    unsigned char one[3] = {};
    halveImage(rgb, 2, 2, 3, one);
    EXPECT_EQ(std::vector<unsigned char>(one, one + 3), (std::vector<unsigned char>{12, 22, 32}));

    EXPECT_TRUE(isPowerOfTwo(1));
    EXPECT_TRUE(isPowerOfTwo(16384));
    EXPECT_FALSE(isPowerOfTwo(0));
    EXPECT_FALSE(isPowerOfTwo(1000));
}

namespace {

// Every level of the bound 2D texture as tightly packed bytes of `format`.
std::vector<Rgba> levelsOf(GLuint texture, GLenum format, int components) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<Rgba> levels;
    for (int level = 0;; ++level) {
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        if (w == 0 || h == 0) break;
        Rgba texels(size_t(w) * size_t(h) * size_t(components));
        glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, texels.data());
        levels.push_back(texels);
    }
    glBindTexture(GL_TEXTURE_2D, MaterialManager::boundTextures()[0]);
    return levels;
}

}  // namespace

// A mipmapped texture's chain is halved by our own box filter; it must hold
// the very texels gluBuild2DMipmaps built before, at every level, for every
// depth and for sides that reach 1 one before the other.
TEST_F(Textures, OwnMipChainIsGlusTexelForTexel) {
    test::ScopedWorkDir dir("tex");
    std::mt19937 random(29012);
    struct Case {
        const char* file;
        unsigned width, height, bits;
        GLenum format;
    } cases[] = {
        {"rgb.tga", 64, 16, 24, GL_RGB},   {"rgba.tga", 8, 32, 32, GL_RGBA},
        {"l.tga", 32, 4, 8, GL_LUMINANCE}, {"la.tga", 2, 64, 16, GL_LUMINANCE_ALPHA},
        {"line.tga", 16, 1, 24, GL_RGB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const int components = int(c.bits / 8);
        std::string filePixels(size_t(c.width) * c.height * size_t(components), '\0');
        for (char& b : filePixels) b = char(random() & 0xff);
        test::writeFile(c.file, tga(c.width, c.height, c.bits, filePixels));
        const GLuint ours = MaterialManager::LoadTexture(c.file, true, GL_REPEAT);
        ASSERT_NE(ours, 0u);

        // The reference: the same image as the reader hands it over, through GLU.
        TgaImage image;
        {
            File file(c.file);
            ASSERT_EQ(readTga(file.f, image), TgaResult::Ok);
        }
        GLuint reference = 0;
        glGenTextures(1, &reference);
        glBindTexture(GL_TEXTURE_2D, reference);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        ASSERT_EQ(gluBuild2DMipmaps(GL_TEXTURE_2D, components, int(c.width), int(c.height), c.format,
                                    GL_UNSIGNED_BYTE, image.pixels.data()),
                  0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        const std::vector<Rgba> got = levelsOf(ours, c.format, components);
        const std::vector<Rgba> want = levelsOf(reference, c.format, components);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
        glDeleteTextures(1, &reference);
        MaterialManager::UnloadTexture(ours);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A texture loaded without mipmaps (the base map) holds level 0 alone, read
// straight from the file into the texture, rows in the same order as before.
TEST_F(Textures, WithoutMipmapsOnlyLevelZeroIsMade) {
    test::ScopedWorkDir dir("tex");
    std::mt19937 random(16384);
    // Taller than one block of the reader (1 MB of rows), so that rows cross
    // blocks.
    const unsigned width = 2048, height = 256;
    std::string filePixels(size_t(width) * height * 3, '\0');
    for (char& b : filePixels) b = char(random() & 0xff);
    test::writeFile("base.tga", tga(width, height, 24, filePixels));
    const GLuint texture = MaterialManager::LoadTexture("base.tga", false, GL_CLAMP_TO_EDGE);
    ASSERT_NE(texture, 0u);
    const std::vector<Rgba> levels = levelsOf(texture, GL_RGB, 3);
    ASSERT_EQ(levels.size(), 1u);
    TgaImage image;
    {
        File file("base.tga");
        ASSERT_EQ(readTga(file.f, image), TgaResult::Ok);
    }
    EXPECT_TRUE(levels[0] == image.pixels);
    // The first file row is the texture's last, blue and red exchanged.
    const size_t last = size_t(height - 1) * width * 3;
    EXPECT_EQ(levels[0][last], static_cast<unsigned char>(filePixels[2]));
    EXPECT_EQ(levels[0][last + 2], static_cast<unsigned char>(filePixels[0]));
    MaterialManager::UnloadTexture(texture);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A TGA file loaded without mipmaps is streamed into its texture: the
// check counts the driver's copy alone, so a base map that fits that way
// loads where the whole decoded path (with GLU's chain) would not fit.
TEST_F(Textures, AStreamedTgaIsCheckedForTheDriversCopyAlone) {
    test::ScopedWorkDir dir("tex");
    const unsigned side = 2048;
    test::writeFile("base.tga", tga(side, side, 24, std::string(size_t(side) * side * 3, 'x')));
    const double streamed = streamedTextureBytes(side, side);
    const double whole = textureLoadBytes(side, side, false, 3);
    ASSERT_LT(2 * streamed, whole);
    const MemoryFiles saved = memoryFiles();
    memoryFiles().meminfo = dir.path() / "meminfo";
    memoryFiles().ownCgroups = dir.path() / "no-cgroup";
    test::writeFile(memoryFiles().meminfo,
                    "MemAvailable: " + std::to_string((long long)((streamed + whole) / 2 / 1024)) + " kB\n");
    test::markLog();
    const GLuint streamedTexture = MaterialManager::LoadTexture("base.tga", false, GL_CLAMP_TO_EDGE);
    EXPECT_NE(streamedTexture, 0u);
    EXPECT_TRUE(test::linesSinceMark().empty());
    MaterialManager::UnloadTexture(streamedTexture);
    test::markLog();
    EXPECT_EQ(MaterialManager::LoadTexture("base.tga", true, GL_CLAMP_TO_EDGE), 0u);
    memoryFiles() = saved;
    EXPECT_EQ(test::linesSinceMark(),
              (std::vector<std::string>{"ERROR: Not enough memory to load base.tga (2048 x 2048)!",
                                        "ERROR: Loading Texture base.tga failed"}));
}
