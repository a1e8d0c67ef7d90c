#include "render/ImageFormats.h"

#include <algorithm>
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

}  // namespace

TgaResult readTga(FILE* file, TgaImage& image) {
    unsigned char skipped[12], header[6];
    if (std::fread(skipped, 1, 12, file) != 12 || std::fread(header, 1, 6, file) != 6)
        return TgaResult::ShortHeader;
    int width = static_cast<int>(le16(header));
    int height = static_cast<int>(le16(header + 2));
    int bits = header[4];
    if (width == 0 || height == 0) return TgaResult::ZeroSize;
    // Any other depth would make the upload size differ from the data read.
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return TgaResult::BadDepth;

    int bytesPerPixel = bits / 8;
    size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
    size_t imageSize = rowBytes * height;
    image.pixels = readUpTo(file, imageSize);
    if (image.pixels.size() < imageSize) return TgaResult::ShortData;

    // In place, so that a large image is held once.
    unsigned char* pixels = image.pixels.data();
    if (bits > 16)
        for (size_t i = 0; i < imageSize; i += bytesPerPixel) std::swap(pixels[i], pixels[i + 2]);
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(pixels + rowBytes * top, pixels + rowBytes * (top + 1), pixels + rowBytes * bottom);
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bits;
    image.format = tgaFormat(bits);
    image.components = bytesPerPixel;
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
    // llvmpipe, peak resident size): 12 leaves some room.
    return texels * (bytesPerPixel + 12.0);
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
