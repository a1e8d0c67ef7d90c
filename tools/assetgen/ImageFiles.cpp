/*
 * Serialises images and compressed texture data into complete byte buffers, then hands each buffer
 * to writeBytes, the one place here that touches the disk. For DDS output, makeDds2D or
 * makeDdsCube first compresses the images into a DdsContent, from which ddsHeader derives the 128
 * bytes that writeDds puts in front of the data.
 */
#include "ImageFiles.h"

#include <cstdio>

#include "base/SafeFile.h"

namespace assetgen {

// Every run remakes the whole set, so an older file of the set is replaced;
// a folder, FIFO or device under the name is not, and a failed write leaves
// the older file.
bool writeBytes(const std::vector<uint8_t>& bytes, const std::string& path) {
    // The message is dropped here; callers learn only success or failure from the result.
    std::string error;
    return writeFileSafely(
        path, ExistingFile::Replace,
        [&](std::FILE* file, std::string&) { return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(); },
        error);
}

namespace {

// Writes byte by byte, low byte first, so the result does not depend on the host's byte order. The
// buffer must already reach past the written field.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

bool writeTga(const Image& img, const std::string& path) {
    const std::vector<uint8_t> bytes = tgaBytes(img);
    // An unsupported channel count yields no bytes and returns false before any file is opened.
    return !bytes.empty() && writeBytes(bytes, path);
}

std::vector<uint8_t> tgaBytes(const Image& img) {
    const int bpp = img.channels * 8;
    if (img.channels != 1 && img.channels != 3 && img.channels != 4) return {};
    std::vector<uint8_t> out(18 + img.pixels.size());
    out[2] = img.channels == 1 ? 3 : 2;
    put16(out, 12, uint32_t(img.width));
    put16(out, 14, uint32_t(img.height));
    out[16] = uint8_t(bpp);
    out[17] = img.channels == 4 ? 8 : 0;  // alpha bits; origin bits 0 = bottom-left
    size_t o = 18;
    // Starting at the last image row gives the bottom-up order that the zero origin bits in byte
    // 17 declare.
    for (int y = img.height - 1; y >= 0; --y) {
        for (int x = 0; x < img.width; ++x) {
            const uint8_t* p = img.at(x, y);
            if (img.channels == 1) {
                out[o++] = p[0];
                continue;
            }
            out[o++] = p[2];  // TGA keeps blue first
            out[o++] = p[1];
            out[o++] = p[0];
            if (img.channels == 4) out[o++] = p[3];
        }
    }
    return out;
}

// Needs at least one level, with the largest first, since the front image supplies the size stored
// in the header.
DdsContent makeDds2D(const std::vector<Image>& levels, DxtFormat format) {
    DdsContent d;
    d.format = format;
    d.width = levels.front().width;
    d.height = levels.front().height;
    d.mipCount = int(levels.size());
    // Levels are joined without offsets or padding, so a reader has to work out each start from
    // the dimensions and format.
    for (const Image& l : levels) {
        std::vector<uint8_t> c = compressDxt(l, format);
        d.data.insert(d.data.end(), c.begin(), c.end());
    }
    return d;
}

DdsContent makeDdsCube(const std::vector<Image>& faces, DxtFormat format) {
    DdsContent d = makeDds2D(faces, format);
    // makeDds2D counted the six faces as mip levels; without this reset the header would announce
    // a mip chain of 6.
    d.mipCount = 1;
    d.cube = true;
    return d;
}

std::vector<uint8_t> ddsHeader(const DdsContent& dds) {
    enum : uint32_t {
        CAPS = 0x1, HEIGHT = 0x2, WIDTH = 0x4, PIXELFORMAT = 0x1000, MIPMAPCOUNT = 0x20000, LINEARSIZE = 0x80000,
        CAPS_COMPLEX = 0x8, CAPS_TEXTURE = 0x1000, CAPS_MIPMAP = 0x400000,
        CAPS2_CUBEMAP_ALLFACES = 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x8000,
        PF_FOURCC = 0x4
    };
    std::vector<uint8_t> h(128, 0);
    h[0] = 'D'; h[1] = 'D'; h[2] = 'S'; h[3] = ' ';
    // The header size field leaves out the 4-byte magic, hence 124 of the 128 bytes.
    put32(h, 4, 124);
    uint32_t flags = CAPS | HEIGHT | WIDTH | PIXELFORMAT | LINEARSIZE;
    if (dds.mipCount > 1) flags |= MIPMAPCOUNT;
    put32(h, 8, flags);
    put32(h, 12, uint32_t(dds.height));
    put32(h, 16, uint32_t(dds.width));
    // The size of level 0 (of one face for a cube map); the viewer derives
    // how much to read from this field.
    put32(h, 20, uint32_t(dxtLevelBytes(dds.width, dds.height, dds.format)));
    put32(h, 28, uint32_t(dds.mipCount));
    put32(h, 76, 32);  // pixel format size
    put32(h, 80, PF_FOURCC);
    const char* fourcc = dds.format == DxtFormat::DXT1 ? "DXT1" : "DXT5";
    for (int i = 0; i < 4; ++i) h[84 + i] = uint8_t(fourcc[i]);
    uint32_t caps = CAPS_TEXTURE;
    // The complex flag marks a file with more than one surface, so both a mip chain and a cube map
    // set it, while a plain single-level texture has neither flag.
    if (dds.mipCount > 1) caps |= CAPS_COMPLEX | CAPS_MIPMAP;
    if (dds.cube) caps |= CAPS_COMPLEX;
    put32(h, 108, caps);
    put32(h, 112, dds.cube ? uint32_t(CAPS2_CUBEMAP_ALLFACES) : 0u);
    return h;
}

bool writeDds(const DdsContent& dds, const std::string& path) {
    std::vector<uint8_t> bytes = ddsHeader(dds);
    bytes.insert(bytes.end(), dds.data.begin(), dds.data.end());
    return writeBytes(bytes, path);
}

}  // namespace assetgen
