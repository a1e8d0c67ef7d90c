#pragma once
// Reading and checking TGA and DDS files without any GL call, so that every
// size rule can be exercised without a window. The GL side (TextureLoaders)
// only uploads what these readers have proved to be in memory.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/Dxt.h"
#include "render/GL.h"

// Reads up to `want` bytes from the current position, in chunks, so that an
// absurd size announced by a header never allocates more than the file holds.
std::vector<unsigned char> readUpTo(FILE* file, uint64_t want);

struct TgaImage {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    GLenum format = 0;   // GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB or GL_RGBA
    int components = 0;  // bytes per pixel
    // RGB(A) order, rows in reverse file order.
    std::vector<unsigned char> pixels;
};

// Why a TGA file is refused. Only uncompressed true-colour (type 2) and grey
// (type 3) images are read; their ID field and any colour map are skipped.
enum class TgaResult {
    Ok,
    ShortHeader,
    ZeroSize,
    BadDepth,
    ShortData,
    RunLength,     // types 9, 10, 11
    NoColourMap,   // type 1 whose header announces no colour map
    ColourMapped,  // type 1 with its colour map
    BadImageType,  // 0 (no image) or any other
    LongId,        // the ID field runs past the end of the file
};

// Uncompressed TGA from the start of `file`.
TgaResult readTga(FILE* file, TgaImage& image);

// What a TGA header says, checked: the sizes, the depth and, for a regular
// file, that the file holds the whole image.
struct TgaLayout {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    GLenum format = 0;
    int components = 0;
    size_t rowBytes = 0;
    bool sizeKnown = false;  // a regular file, whose length was checked
    int imageType = 0;       // as the header says, also when refused
};

// The "ERROR: " line naming why a TGA file was refused (not for Ok);
// `layout` is what readTgaHeader filled in.
std::string tgaFailure(TgaResult result, const TgaLayout& layout);

// The header from the start of `file`; the file is left at the image.
TgaResult readTgaHeader(FILE* file, TgaLayout& layout);

// Hears a block of `rows` image rows starting at image row `firstRow`, in
// the order TgaImage::pixels holds them (RGB(A), first row first).
using TgaBlockSink = std::function<void(int firstRow, int rows, const unsigned char* block)>;

// The image after the header, read once in blocks of about 1 MB and handed
// to `sink` block by block, from the last image rows to the first (a TGA
// file starts at the bottom). False when the file ends early; the whole
// image is never held, so a large base map goes straight to its texture.
bool readTgaBlocks(FILE* file, const TgaLayout& layout, const TgaBlockSink& sink);

// One texture upload: a mip level of a 2D texture or level 0 of a cube face.
struct DdsUpload {
    GLenum target = 0;
    int level = 0;
    int width = 0;
    int height = 0;
    size_t offset = 0;
    size_t size = 0;
};

struct DdsImage {
    unsigned width = 0;
    unsigned height = 0;
    unsigned mipCount = 0;  // as declared (0 taken as 1)
    unsigned fourCC = 0;
    bool cube = false;
    bool compressed = false;     // DXT1/3/5
    bool unknownFormat = false;  // a FourCC we cannot upload
    GLenum format = 0;           // S3TC enum, GL_BGRA when uncompressed
    unsigned blockSize = 16;
    // Levels that the header announced but the file does not hold.
    unsigned missingLevels = 0;
    std::vector<unsigned char> data;
    // Only uploads whose bytes lie wholly inside `data`.
    std::vector<DdsUpload> uploads;
};

enum class DdsResult { Ok, ShortHeader, BadMagic, BadSize, BadCubeFaces, ShortData };

// Face order of the slices in a cube-map file.
extern const GLenum ddsCubeFaceTargets[6];

DdsResult readDds(FILE* file, DdsImage& image);

// The block kind of a compressed DDS image (DXT1, DXT3 or DXT5).
DxtKind ddsDxtKind(const DdsImage& image);

// What the header of a TGA or DDS file says, read without consuming it.
struct TextureHeader {
    unsigned width = 0;
    unsigned height = 0;
    bool cube = false;
    // Memory the load will take at its peak (see textureLoadBytes).
    double loadBytes = 0;
};

// False when the header cannot be read (the loader then says why).
bool peekTextureHeader(FILE* file, bool dds, TextureHeader& header);

// Peak memory of loading an image of this size: the decoded pixels, what
// GLU builds the mipmaps in and the driver's copy. bytesPerPixel 0 means
// DXT-compressed data uploaded as it is.
double textureLoadBytes(unsigned width, unsigned height, bool cube, int bytesPerPixel);

// Memory a TGA file streamed into a texture without mipmaps takes at its
// peak: the driver's copy (4 bytes a texel, RGB kept as RGBA) and one block
// of rows in passing. A 4096 x 4096 base map grew the viewer by 60 MB.
double streamedTextureBytes(unsigned width, unsigned height);

// True for 1, 2, 4, 8, ...
bool isPowerOfTwo(unsigned side);

// The next level of a mip chain of an image of `width` x `height` texels of
// `components` bytes, rows tightly packed, into `out` (max(width / 2, 1) x
// max(height / 2, 1) texels): each texel the mean of the 2 x 2 texels it
// covers, rounded to nearest (sum + 2) / 4; where one side is already 1,
// the mean of 2 rounded down. This is what gluBuild2DMipmaps computes for
// unsigned bytes when both sides are powers of two, texel for texel.
void halveImage(const unsigned char* in, int width, int height, int components, unsigned char* out);
