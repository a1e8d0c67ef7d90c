// The GL side of the TGA and DDS loaders: ImageFormats has already checked
// the files and holds every byte an upload reads.
#include "render/GL.h"

#include <GL/glu.h>

#include <algorithm>
#include <new>
#include <vector>

#include "base/Log.h"
#include "render/ImageFormats.h"
#include "render/MaterialManager.h"

namespace {

// Rows of odd-width RGB or luminance images are not 4-byte aligned; with the
// default alignment GL would read past the end of the buffer.
class TightUnpack {
public:
    TightUnpack() {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &saved_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~TightUnpack() { glPixelStorei(GL_UNPACK_ALIGNMENT, saved_); }

private:
    GLint saved_ = 4;
};

const char* ddsFailure(DdsResult result) {
    switch (result) {
        case DdsResult::ShortHeader: return "ERROR: DDS file too short for its header\n";
        case DdsResult::BadMagic: return "ERROR: Not a DDS file\n";
        case DdsResult::BadSize: return "ERROR: DDS image size out of range\n";
        case DdsResult::BadCubeFaces: return "ERROR: DDS cube map faces are not six equal squares\n";
        default: return "ERROR: DDS file too short for its image\n";
    }
}

// One level or face as the file holds it, or decoded to RGBA bytes when the
// caller asked for four-byte texels.
void uploadLevel(const DdsImage& image, const DdsUpload& u, MaterialManager::TexelStorage storage) {
    const unsigned char* data = image.data.data() + u.offset;
    if (!image.compressed) {
        glTexImage2D(u.target, u.level, GL_RGBA, u.width, u.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, data);
    } else if (storage == MaterialManager::TexelStorage::FourBytes) {
        std::vector<uint8_t> rgba(size_t(u.width) * size_t(u.height) * 4);
        decodeDxt(data, u.width, u.height, ddsDxtKind(image), rgba.data());
        glTexImage2D(u.target, u.level, GL_RGBA8, u.width, u.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    } else {
        glCompressedTexImage2DARB(u.target, u.level, image.format, u.width, u.height, 0, GLsizei(u.size), data);
    }
}

void uploadCube(GLuint name, const DdsImage& image, MaterialManager::TexelStorage storage) {
    glEnable(GL_TEXTURE_CUBE_MAP_ARB);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, name);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    for (const DdsUpload& u : image.uploads) uploadLevel(image, u, storage);
    glDisable(GL_TEXTURE_CUBE_MAP_ARB);
}

// A load that runs out of memory gives the texture's name back and is
// thrown as any allocation that fails.
[[noreturn]] void abandonUpload(GLuint name) {
    MaterialManager::ForgetBinding(name);
    glDeleteTextures(1, &name);
    throw std::bad_alloc();
}

// GLU scales and halves the image in memory of its own and says so when that
// runs out; the texture is then incomplete.
void buildMipmaps(GLuint name, GLint internalFormat, GLsizei width, GLsizei height, GLenum format,
                  const void* pixels) {
    if (gluBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, width, height, format, GL_UNSIGNED_BYTE, pixels) !=
        GLU_OUT_OF_MEMORY)
        return;
    abandonUpload(name);
}

// The image as the texture's level 0 and, when `mipmaps`, every smaller
// level, halved here with the texels GLU computes (halveImage). Sides that
// are not powers of two still go through gluBuild2DMipmaps, which scales
// them to powers of two first. Without mipmaps the texture holds level 0
// alone (it is sampled with GL_LINEAR): GLU's chain was about three
// quarters of a large base map's load, for levels never sampled.
void uploadImage(GLuint name, GLint internalFormat, GLsizei width, GLsizei height, GLenum format, int components,
                 const unsigned char* pixels, bool mipmaps) {
    if (!isPowerOfTwo(unsigned(width)) || !isPowerOfTwo(unsigned(height))) {
        buildMipmaps(name, internalFormat, width, height, format, pixels);
        return;
    }
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
    if (!mipmaps) return;
    std::vector<unsigned char> levels[2];
    try {
        levels[0].resize(size_t(std::max(width / 2, 1)) * size_t(std::max(height / 2, 1)) * size_t(components));
        levels[1].resize(levels[0].size() / 2 + size_t(components));
    } catch (const std::bad_alloc&) {
        abandonUpload(name);
    }
    const unsigned char* in = pixels;
    for (int level = 1; width > 1 || height > 1; ++level) {
        unsigned char* out = levels[(level - 1) % 2].data();
        halveImage(in, width, height, components, out);
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
        glTexImage2D(GL_TEXTURE_2D, level, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE, out);
        in = out;
    }
}

void upload2D(GLuint name, const DdsImage& image, MaterialManager::TexelStorage storage, bool mipmaps) {
    if (image.uploads.empty()) return;
    if (!image.compressed) {
        uploadImage(name, 4, GLsizei(image.width), GLsizei(image.height), GL_BGRA, 4, image.data.data(), mipmaps);
        return;
    }
    for (const DdsUpload& u : image.uploads) uploadLevel(image, u, storage);
    // A chain cut short by the file stays usable with the levels it has.
    if (image.missingLevels) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, int(image.uploads.size()) - 1);
}

// A texture of level 0 alone, filled block by block as the file is read:
// the image is never held whole by us, so the file is read once and each
// texel copied once, into the driver's storage. The texture is allocated
// first; without room for it the load fails before a byte is read.
GLuint streamTga(FILE* file, const TgaLayout& layout, GLint internalFormat) {
    MaterialManager::reportLoadProgress(0.5f);
    GLuint name = 0;
    glGenTextures(1, &name);
    MaterialManager::BindTexture(0, name);
    TightUnpack tight;
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, layout.width, layout.height, 0, layout.format, GL_UNSIGNED_BYTE,
                 nullptr);
    const GLenum error = glGetError();
    if (error == GL_OUT_OF_MEMORY) abandonUpload(name);
    const bool read =
        error == GL_NO_ERROR && readTgaBlocks(file, layout, [&](int firstRow, int rows, const unsigned char* block) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, firstRow, layout.width, rows, layout.format, GL_UNSIGNED_BYTE,
                            block);
        });
    if (read) return name;
    if (error == GL_NO_ERROR) Log::Print(tgaFailure(TgaResult::ShortData, layout));
    MaterialManager::ForgetBinding(name);
    glDeleteTextures(1, &name);
    return 0;
}

}  // namespace

namespace MaterialManager {

GLuint LoadTGA(FILE* file, TexelStorage storage, bool mipmaps) {
    TgaLayout layout;
    const long start = std::ftell(file);
    const TgaResult header = readTgaHeader(file, layout);
    if (header != TgaResult::Ok) {
        Log::Print(tgaFailure(header, layout));
        return 0;
    }
    const GLint internalFormat = storage == TexelStorage::FourBytes ? GL_RGBA8 : layout.components;
    if (!mipmaps && layout.sizeKnown && isPowerOfTwo(unsigned(layout.width)) && isPowerOfTwo(unsigned(layout.height)))
        return streamTga(file, layout, internalFormat);
    if (start < 0 || std::fseek(file, start, SEEK_SET) != 0) return 0;
    TgaImage image;
    if (const TgaResult result = readTga(file, image); result != TgaResult::Ok) {
        Log::Print(tgaFailure(result, layout));
        return 0;
    }
    reportLoadProgress(0.5f);
    GLuint name = 0;
    glGenTextures(1, &name);
    BindTexture(0, name);
    TightUnpack tight;
    uploadImage(name, internalFormat, image.width, image.height, image.format, image.components, image.pixels.data(),
                mipmaps);
    return name;
}

GLuint LoadDDS(FILE* file, bool* cubeMap, TextureKind kind, const char* fileName, TexelStorage storage,
               bool mipmaps) {
    DdsImage image;
    DdsResult result = readDds(file, image);
    if (cubeMap) *cubeMap = image.cube;
    if (result != DdsResult::Ok) {
        Log::Print(ddsFailure(result));
        return 0;
    }
    if (image.unknownFormat) Log::Print("ERROR: Unknown format!\n");
    std::string refusal = KindMismatch(fileName, image.cube, kind);
    if (!refusal.empty()) {
        Log::Print(refusal);
        return 0;
    }
    if (image.missingLevels && !image.cube) Log::Print("ERROR: DDS file too short for its mip levels\n");

    reportLoadProgress(0.5f);
    GLuint name = 0;
    glGenTextures(1, &name);
    if (image.cube) {
        uploadCube(name, image, storage);
    } else {
        BindTexture(0, name);
        upload2D(name, image, storage, mipmaps);
    }
    return name;
}

GLuint LoadDDS(FILE* file) { return LoadDDS(file, nullptr); }

}  // namespace MaterialManager
