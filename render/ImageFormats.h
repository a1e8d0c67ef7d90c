#pragma once
// Reading and checking TGA and DDS files without any GL call, so that every
// size rule can be exercised without a window. The GL side (TextureLoaders)
// only uploads what these readers have proved to be in memory.
#include <cstdint>
#include <cstdio>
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

enum class TgaResult { Ok, ShortHeader, ZeroSize, BadDepth, ShortData };

// Uncompressed TGA from the start of `file`.
TgaResult readTga(FILE* file, TgaImage& image);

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
