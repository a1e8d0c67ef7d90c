#include "render/ImageFormats.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/RegularFile.h"

std::vector<unsigned char> readUpTo(FILE* file, uint64_t want) {
    constexpr size_t chunk = 1 << 20;
    std::vector<unsigned char> data;
    // Room for what the file can give, at once: grown chunk by chunk the
    // vector would double its capacity and copy itself on the way, holding
    // up to twice a large image at its peak.
    long long left = file ? bytesLeft(file) : 0;
    if (left > 0) data.reserve(static_cast<size_t>(std::min<uint64_t>(want, static_cast<uint64_t>(left))));
    while (data.size() < want) {
        size_t step = static_cast<size_t>(std::min<uint64_t>(chunk, want - data.size()));
        size_t old = data.size();
        data.resize(old + step);
        size_t got = std::fread(data.data() + old, 1, step, file);
        data.resize(old + got);
        if (got < step) break;
    }
    return data;
}

namespace {

unsigned le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
unsigned le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned>(p[3]) << 24);
}

GLenum tgaFormat(int bits) {
    switch (bits) {
        case 24: return GL_RGB;
        case 16: return GL_LUMINANCE_ALPHA;
        case 8: return GL_LUMINANCE;
        default: return GL_RGBA;
    }
}

// Copies `rows` rows of the file, starting at file row `first`, from `in`
// to their places in `pixels`: a TGA file starts at the bottom row, so the
// last row of the file comes first, and the blue and red bytes of 24- and
// 32-bit texels are exchanged on the way.
void placeTgaRows(const unsigned char* in, int first, int rows, unsigned char* pixels, size_t rowBytes, int height,
                  int bytesPerPixel) {
    for (int r = 0; r < rows; ++r, in += rowBytes) {
        unsigned char* out = pixels + size_t(height - 1 - (first + r)) * rowBytes;
        if (bytesPerPixel == 3) {
            for (size_t i = 0; i < rowBytes; i += 3) {
                out[i] = in[i + 2];
                out[i + 1] = in[i + 1];
                out[i + 2] = in[i];
            }
        } else if (bytesPerPixel == 4) {
            for (size_t i = 0; i < rowBytes; i += 4) {
                out[i] = in[i + 2];
                out[i + 1] = in[i + 1];
                out[i + 2] = in[i];
                out[i + 3] = in[i + 3];
            }
        } else {
            std::memcpy(out, in, rowBytes);
        }
    }
}

}  // namespace

// Discards `count` bytes at the file's position; false when it ends first.
bool skipBytes(FILE* file, size_t count, bool sizeKnown) {
    if (count == 0) return true;
    if (sizeKnown) {
        const long long left = bytesLeft(file);
        return left >= 0 && static_cast<uint64_t>(left) >= count && std::fseek(file, long(count), SEEK_CUR) == 0;
    }
    unsigned char sink[256];
    while (count > 0) {
        const size_t step = std::min(count, sizeof sink);
        if (std::fread(sink, 1, step, file) != step) return false;
        count -= step;
    }
    return true;
}

TgaResult readTgaHeader(FILE* file, TgaLayout& layout) {
    unsigned char header[18];
    if (std::fread(header, 1, sizeof header, file) != sizeof header) return TgaResult::ShortHeader;
    layout = TgaLayout{};
    const unsigned idLength = header[0], mapType = header[1], mapLength = le16(header + 5),
                   mapEntryBits = header[7];
    layout.imageType = header[2];
    layout.width = static_cast<int>(le16(header + 12));
    layout.height = static_cast<int>(le16(header + 14));
    const int bits = header[16];
    layout.bitsPerPixel = bits;
    // The pixels of these would be taken for texels: noise, or a grey
    // picture of palette indices.
    if (layout.imageType >= 9 && layout.imageType <= 11) return TgaResult::RunLength;
    if (layout.imageType == 1) return mapType == 0 || mapLength == 0 ? TgaResult::NoColourMap : TgaResult::ColourMapped;
    if (layout.imageType != 2 && layout.imageType != 3) return TgaResult::BadImageType;
    if (layout.width == 0 || layout.height == 0) return TgaResult::ZeroSize;
    // Any other depth would make the upload size differ from the data read.
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return TgaResult::BadDepth;
    layout.components = bits / 8;
    layout.format = tgaFormat(bits);
    layout.rowBytes = static_cast<size_t>(layout.width) * size_t(layout.components);
    // A regular file shorter than its image is refused before anything is
    // allocated; of any other only what arrives is known.
    layout.sizeKnown = isRegularOpenFile(file);
    // The image follows the ID field and a colour map, which a true-colour
    // image may carry too.
    if (!skipBytes(file, idLength, layout.sizeKnown)) return TgaResult::LongId;
    if (mapType != 0 && !skipBytes(file, size_t(mapLength) * ((mapEntryBits + 7) / 8), layout.sizeKnown))
        return TgaResult::ShortData;
    const long long left = layout.sizeKnown ? bytesLeft(file) : -1;
    if (layout.sizeKnown && (left < 0 || static_cast<uint64_t>(left) < layout.rowBytes * size_t(layout.height)))
        return TgaResult::ShortData;
    return TgaResult::Ok;
}

std::string tgaFailure(TgaResult result, const TgaLayout& layout) {
    switch (result) {
        case TgaResult::ShortHeader: return "ERROR: TGA file too short for its header\n";
        case TgaResult::ZeroSize:
            return "ERROR: TGA image is " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                   " pixels: no image\n";
        case TgaResult::BadDepth:
            return "ERROR: TGA depth of " + std::to_string(layout.bitsPerPixel) +
                   " bits per pixel not supported (8, 16, 24 or 32)\n";
        case TgaResult::RunLength: return "ERROR: TGA image is run-length encoded (RLE), which is not supported\n";
        case TgaResult::NoColourMap: return "ERROR: TGA image is colour-mapped but holds no colour map\n";
        case TgaResult::ColourMapped: return "ERROR: TGA colour-mapped images are not supported\n";
        case TgaResult::BadImageType:
            return "ERROR: TGA image type " + std::to_string(layout.imageType) +
                   " not supported (2, true colour, or 3, grey, uncompressed)\n";
        case TgaResult::LongId: return "ERROR: TGA image ID field runs past the end of the file\n";
        case TgaResult::ShortData: return "ERROR: TGA file too short for its image\n";
        default: return "";
    }
}

bool readTgaBlocks(FILE* file, const TgaLayout& layout, const TgaBlockSink& sink) {
    const size_t blockRows = std::max<size_t>(1, (size_t(1) << 20) / layout.rowBytes);
    std::vector<unsigned char> in(blockRows * layout.rowBytes), out(in.size());
    for (int row = 0; row < layout.height;) {
        const int rows = static_cast<int>(std::min<size_t>(blockRows, size_t(layout.height - row)));
        if (std::fread(in.data(), layout.rowBytes, size_t(rows), file) != size_t(rows)) return false;
        // File rows row .. row + rows - 1 are image rows height - row - 1
        // down to height - row - rows: placed as the block's rows in reverse.
        placeTgaRows(in.data(), 0, rows, out.data(), layout.rowBytes, rows, layout.components);
        sink(layout.height - row - rows, rows, out.data());
        row += rows;
    }
    return true;
}

TgaResult readTga(FILE* file, TgaImage& image) {
    TgaLayout layout;
    const TgaResult header = readTgaHeader(file, layout);
    if (header != TgaResult::Ok) return header;
    const size_t imageSize = layout.rowBytes * size_t(layout.height);
    if (layout.sizeKnown) {
        image.pixels.clear();
        image.pixels.shrink_to_fit();
        image.pixels.resize(imageSize);
        unsigned char* pixels = image.pixels.data();
        const size_t rowBytes = layout.rowBytes;
        if (!readTgaBlocks(file, layout, [pixels, rowBytes](int firstRow, int rows, const unsigned char* block) {
                std::memcpy(pixels + size_t(firstRow) * rowBytes, block, size_t(rows) * rowBytes);
            }))
            return TgaResult::ShortData;
    } else {
        // Not a regular file: no size to trust, so read what comes, bounded.
        std::vector<unsigned char> raw = readUpTo(file, imageSize);
        if (raw.size() < imageSize) return TgaResult::ShortData;
        image.pixels.resize(imageSize);
        placeTgaRows(raw.data(), 0, layout.height, image.pixels.data(), layout.rowBytes, layout.height,
                     layout.components);
    }
    image.width = layout.width;
    image.height = layout.height;
    image.bitsPerPixel = layout.bitsPerPixel;
    image.format = layout.format;
    image.components = layout.components;
    return TgaResult::Ok;
}

const GLenum ddsCubeFaceTargets[6] = {
    GL_TEXTURE_CUBE_MAP_NEGATIVE_X_ARB, GL_TEXTURE_CUBE_MAP_POSITIVE_Z_ARB,
    GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB,
    GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB, GL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB,
};

namespace {

constexpr unsigned fourCC(char a, char b, char c, char d) {
    return static_cast<unsigned>(a) | (static_cast<unsigned>(b) << 8) | (static_cast<unsigned>(c) << 16) |
           (static_cast<unsigned>(d) << 24);
}

void chooseFormat(DdsImage& image) {
    image.blockSize = 16;
    image.format = 0;
    switch (image.fourCC) {
        case fourCC('D', 'X', 'T', '1'):
            image.format = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
            image.blockSize = 8;
            break;
        case fourCC('D', 'X', 'T', '3'): image.format = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT; break;
        case fourCC('D', 'X', 'T', '5'): image.format = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT; break;
        case 0: image.format = GL_BGRA; break;
        default: image.unknownFormat = true; break;
    }
    image.compressed = image.format != 0 && image.format != GL_BGRA;
}

uint64_t levelSize(const DdsImage& image, uint64_t w, uint64_t h) {
    if (image.compressed) return ((w + 3) / 4) * ((h + 3) / 4) * image.blockSize;
    return w * h * 4;
}

// More levels than the larger side allows would only be refused by GL.
unsigned usableLevels(unsigned declared, unsigned width, unsigned height) {
    unsigned most = 1;
    for (unsigned side = std::max(width, height); side > 1; side >>= 1) most++;
    return std::min(declared, most);
}

// Every upload the header asks for, with offsets into the file's data.
std::vector<DdsUpload> planUploads(const DdsImage& image) {
    std::vector<DdsUpload> plan;
    if (image.unknownFormat) return plan;
    unsigned levels = usableLevels(image.mipCount, image.width, image.height);
    uint64_t w = image.width, h = image.height;
    if (image.cube) {
        // A face holds its whole mip chain; only level 0 of each is uploaded.
        uint64_t chain = 0;
        for (unsigned level = 0; level < levels; level++) {
            chain += levelSize(image, w, h);
            if (w > 1) w /= 2;
            if (h > 1) h /= 2;
        }
        uint64_t first = levelSize(image, image.width, image.height);
        for (int face = 0; face < 6; face++)
            plan.push_back({ddsCubeFaceTargets[face], 0, int(image.width), int(image.height), size_t(face * chain),
                            size_t(first)});
        return plan;
    }
    if (!image.compressed) {
        plan.push_back({GL_TEXTURE_2D, 0, int(image.width), int(image.height), 0, size_t(levelSize(image, w, h))});
        return plan;
    }
    uint64_t offset = 0;
    for (unsigned level = 0; level < levels; level++) {
        uint64_t size = levelSize(image, w, h);
        plan.push_back({GL_TEXTURE_2D, int(level), int(w), int(h), size_t(offset), size_t(size)});
        offset += size;
        if (w > 1) w /= 2;
        if (h > 1) h /= 2;
    }
    return plan;
}

// GL takes only square cube faces, all six of one size. A file that names
// its faces must name all six: the slices of the others are not there.
bool cubeFacesUsable(unsigned caps2, unsigned width, unsigned height) {
    constexpr unsigned allFaces = 0xFC00;  // DDSCAPS2_CUBEMAP_POSITIVEX .. NEGATIVEZ
    unsigned faces = caps2 & allFaces;
    return width == height && (faces == 0 || faces == allFaces);
}

}  // namespace

bool peekTextureHeader(FILE* file, bool dds, TextureHeader& header) {
    long start = std::ftell(file);
    unsigned char bytes[128];
    size_t want = dds ? 128 : 18;
    bool read = start >= 0 && std::fread(bytes, 1, want, file) == want;
    if (start >= 0) std::fseek(file, start, SEEK_SET);
    if (!read) return false;
    header = TextureHeader{};
    if (dds) {
        if (le32(bytes) != fourCC('D', 'D', 'S', ' ')) return false;
        header.height = le32(bytes + 12);
        header.width = le32(bytes + 16);
        // Sizes the reader refuses are left to it, with its own line.
        if (header.width == 0 || header.height == 0 || header.width > 65536 || header.height > 65536) return false;
        header.cube = le32(bytes + 112) != 0;
        unsigned format = le32(bytes + 84);
        bool compressed = format == fourCC('D', 'X', 'T', '1') || format == fourCC('D', 'X', 'T', '3') ||
                          format == fourCC('D', 'X', 'T', '5');
        header.loadBytes = textureLoadBytes(header.width, header.height, header.cube, compressed ? 0 : 4);
    } else {
        header.width = le16(bytes + 12);
        header.height = le16(bytes + 14);
        header.loadBytes = textureLoadBytes(header.width, header.height, false, bytes[16] / 8);
    }
    return true;
}

double textureLoadBytes(unsigned width, unsigned height, bool cube, int bytesPerPixel) {
    double texels = double(width) * double(height) * (cube ? 6 : 1);
    // DXT data is at most one byte a texel, held once by us and once, with
    // its mip levels, by the driver.
    if (bytesPerPixel == 0) return texels * 2.5;
    // gluBuild2DMipmaps and the driver together took 9.8 bytes a texel
    // beyond the image for RGB and 10.1 for RGBA (8192 x 8192, Mesa
    // llvmpipe, peak resident size): 12 leaves some room. A TGA loaded
    // without mipmaps now takes the driver's 4 bytes a texel alone; the
    // estimate stays the larger one, for every path.
    return texels * (bytesPerPixel + 12.0);
}

double streamedTextureBytes(unsigned width, unsigned height) {
    return double(width) * double(height) * 4.0 + 1024.0 * 1024;
}

DdsResult readDds(FILE* file, DdsImage& image) {
    unsigned char header[128];
    if (std::fread(header, 1, sizeof header, file) != sizeof header) return DdsResult::ShortHeader;
    if (le32(header) != fourCC('D', 'D', 'S', ' ')) return DdsResult::BadMagic;
    image.height = le32(header + 12);
    image.width = le32(header + 16);
    image.mipCount = std::max(1u, le32(header + 28));
    image.fourCC = le32(header + 84);
    image.cube = le32(header + 112) != 0;
    // Sizes beyond 65536 cannot be textures and would overflow the plan.
    if (image.width == 0 || image.height == 0 || image.width > 65536 || image.height > 65536)
        return DdsResult::BadSize;
    if (image.cube && !cubeFacesUsable(le32(header + 112), image.width, image.height)) return DdsResult::BadCubeFaces;
    chooseFormat(image);

    // The header's linear size is not trusted: uncompressed files keep the
    // row pitch there, and tiny mip levels need more than it covers. The
    // amount read is what the uploads need, bounded by what the file holds.
    std::vector<DdsUpload> plan = planUploads(image);
    uint64_t needed = 0;
    for (const DdsUpload& u : plan) needed = std::max<uint64_t>(needed, u.offset + uint64_t(u.size));
    image.data = readUpTo(file, needed);

    for (const DdsUpload& u : plan) {
        if (u.offset + u.size > image.data.size()) break;
        image.uploads.push_back(u);
    }
    image.missingLevels = static_cast<unsigned>(plan.size() - image.uploads.size());
    // A 2D texture can do with the levels that arrived; a cube map needs all
    // six faces and an uncompressed image its one upload.
    bool usable = image.missingLevels == 0 || (image.compressed && !image.cube && !image.uploads.empty());
    return usable ? DdsResult::Ok : DdsResult::ShortData;
}

DxtKind ddsDxtKind(const DdsImage& image) {
    if (image.format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT) return DxtKind::Dxt1;
    return image.format == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT ? DxtKind::Dxt3 : DxtKind::Dxt5;
}

bool isPowerOfTwo(unsigned side) { return side != 0 && (side & (side - 1)) == 0; }

void halveImage(const unsigned char* in, int width, int height, int components, unsigned char* out) {
    const size_t rowBytes = size_t(width) * size_t(components);
    if (width == 1 || height == 1) {
        // One row or one column: pairs along it, the mean rounded down.
        const size_t pairs = size_t(std::max(width, height) / 2);
        const size_t step = size_t(components);
        for (size_t p = 0; p < pairs; ++p)
            for (size_t k = 0; k < step; ++k)
                out[p * step + k] =
                    static_cast<unsigned char>((in[2 * p * step + k] + in[(2 * p + 1) * step + k]) / 2);
        return;
    }
    const int halfWidth = width / 2, halfHeight = height / 2;
    for (int y = 0; y < halfHeight; ++y) {
        const unsigned char* top = in + size_t(2 * y) * rowBytes;
        const unsigned char* bottom = top + rowBytes;
        unsigned char* o = out + size_t(y) * size_t(halfWidth) * size_t(components);
        for (int x = 0; x < halfWidth; ++x) {
            const size_t at = size_t(2 * x) * size_t(components);
            for (int k = 0; k < components; ++k) {
                const unsigned sum =
                    unsigned(top[at + k]) + top[at + components + k] + bottom[at + k] + bottom[at + components + k];
                o[size_t(x) * size_t(components) + k] = static_cast<unsigned char>((sum + 2) / 4);
            }
        }
    }
}
